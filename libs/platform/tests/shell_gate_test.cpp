/*
 * Runs requests through gate() and checks three results for each table row: the route, the refusal
 * text and what was written to the notes stream. The rows share one launch key and one grant list,
 * so the request alone decides the outcome. A dropped request leaves a single line in the notes
 * and the other routes leave nothing there. Separate tests cover an empty launch key, the text for
 * an unknown command and the label patterns that grants use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/shell/gate.hpp"

namespace tl::platform::shell {
namespace {

constexpr std::string_view launch_key = "0123456789abcdef0123456789abcdef";

// The first four entries grant by window label and the last by web view pattern. A match in either
// list is enough: "plugin:webview|print" passes from window "other" because its web view
// "preview-3" fits "preview-*".
const std::vector<Grant> grants = {
    {"plugin:event|listen", "core:event:allow-listen", {"main"}, {}},
    {"plugin:event|unlisten", "core:event:allow-unlisten", {"main"}, {}},
    {"plugin:window|theme", "core:window:allow-theme", {"main"}, {}},
    {"plugin:window|set_theme", "core:window:allow-set-theme", {"main"}, {}},
    {"plugin:webview|print", "test:allow-print", {}, {"preview-*"}},
};

struct GateCase {
    const char* what;
    std::string_view key;
    std::string_view name;
    bool from_app_origin;
    std::string_view window;
    std::string_view webview;
    Route route;
    // Compared for every route, so rows that are not refused must hold an empty text here.
    const char* refusal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GateCase; a failing row is then shown by its description.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.what;
}

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, RoutesEachRequest) {
    const auto& c = GetParam();
    std::FILE* notes = std::tmpfile();
    ASSERT_NE(notes, nullptr);
    const auto decision =
        gate(grants, launch_key, {c.key, c.name, c.from_app_origin, c.window, c.webview}, notes);
    EXPECT_EQ(decision.route, c.route);
    EXPECT_EQ(decision.refusal, c.refusal);

    // A stream that was written must be repositioned before it is read; this also goes back to the
    // first byte.
    std::rewind(notes);
    std::string written;
    // The character is kept as an int so that EOF stays distinct from a 0xFF byte.
    for (int ch; (ch = std::fgetc(notes)) != EOF;) written += static_cast<char>(ch);
    std::fclose(notes);
    if (c.route == Route::dropped) {
        // One line, and neither key in it.
        ASSERT_FALSE(written.empty());
        // The first newline is also the last character, which proves one complete line. The
        // emptiness check above has to come first: for an empty text both sides would be npos and
        // the comparison would pass.
        EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
        EXPECT_TRUE(written.starts_with("Quillmere: ")) << written;
        EXPECT_EQ(written.find(launch_key), std::string::npos);
        // An empty key is found at position 0 of every text, so the search makes sense only for a
        // key that was given.
        if (!c.key.empty()) {
            EXPECT_EQ(written.find(c.key), std::string::npos) << written;
        }
    } else {
        EXPECT_EQ(written, "");
    }
}

// As long as the launch key and different in the last character alone, so a comparison that stops
// early or looks at the length would accept it.
constexpr std::string_view wrong_key = "0123456789abcdef0123456789abcdeX";

// Key and origin are decided first: with a wrong key even a granted operation is dropped. After
// that, names beginning with "plugin:" end at the shell or in a refusal depending on the grants,
// and other names go to the dispatcher, known or not.
INSTANTIATE_TEST_SUITE_P(
    Requests, Gate,
    ::testing::Values(
        GateCase{"page command without a grant", launch_key, "preview_edit", true, "main", "main",
                 Route::dispatcher, ""},
        GateCase{"unknown page command still goes to the dispatcher", launch_key, "no_such", true,
                 "main", "main", Route::dispatcher, ""},
        GateCase{"granted listen", launch_key, "plugin:event|listen", true, "main", "main",
                 Route::shell, ""},
        GateCase{"granted unlisten", launch_key, "plugin:event|unlisten", true, "main", "main",
                 Route::shell, ""},
        GateCase{"granted theme", launch_key, "plugin:window|theme", true, "main", "main",
                 Route::shell, ""},
        GateCase{"granted set_theme", launch_key, "plugin:window|set_theme", true, "main", "main",
                 Route::shell, ""},
        GateCase{"emit is not granted", launch_key, "plugin:event|emit", true, "main", "main",
                 Route::refused, "Command plugin:event|emit not allowed by ACL"},
        GateCase{"set_size is not granted", launch_key, "plugin:window|set_size", true, "main",
                 "main", Route::refused, "Command plugin:window|set_size not allowed by ACL"},
        GateCase{"the opener is not granted", launch_key, "plugin:opener|open_url", true, "main",
                 "main", Route::refused, "Command plugin:opener|open_url not allowed by ACL"},
        GateCase{"the updater is not granted", launch_key, "plugin:updater|check", true, "main",
                 "main", Route::refused, "Command plugin:updater|check not allowed by ACL"},
        GateCase{"listen from a window with another label", launch_key, "plugin:event|listen", true,
                 "settings", "settings", Route::refused,
                 "Command plugin:event|listen not allowed by ACL"},
        GateCase{"names match exactly, not by prefix", launch_key, "plugin:event|listen2", true,
                 "main", "main", Route::refused, "Command plugin:event|listen2 not allowed by ACL"},
        GateCase{"a web view pattern grants too", launch_key, "plugin:webview|print", true, "other",
                 "preview-3", Route::shell, ""},
        GateCase{"web view pattern not matched", launch_key, "plugin:webview|print", true, "main",
                 "main", Route::refused, "Command plugin:webview|print not allowed by ACL"},
        GateCase{"wrong key, page command", wrong_key, "preview_edit", true, "main", "main",
                 Route::dropped, ""},
        GateCase{"wrong key, granted operation", wrong_key, "plugin:event|listen", true, "main",
                 "main", Route::dropped, ""},
        GateCase{"no key", "", "preview_edit", true, "main", "main", Route::dropped, ""},
        GateCase{"a prefix of the key", launch_key.substr(0, 16), "preview_edit", true, "main",
                 "main", Route::dropped, ""},
        GateCase{"the right key from another origin", launch_key, "preview_edit", false, "main",
                 "main", Route::dropped, ""}));

// Launch key and request key are equal here, so plain equality would let the request through; the
// gate has to drop it all the same.
TEST(Gate, AnEmptyLaunchKeyMatchesNothing) {
    std::FILE* notes = std::tmpfile();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(gate(grants, "", {"", "preview_edit", true, "main", "main"}, notes).route,
              Route::dropped);
    std::fclose(notes);
}

TEST(Gate, TheDispatchersRefusalOfAnUnknownName) {
    EXPECT_EQ(command_not_found("no_such"), "Command no_such not found");
}

struct PatternCase {
    const char* pattern;
    const char* label;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << '"' << c.pattern << "\" ~ \"" << c.label << '"';
}

class LabelPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(LabelPattern, Matches) {
    EXPECT_EQ(label_matches(GetParam().pattern, GetParam().label), GetParam().matches);
}

// A pattern must cover the whole label, and a star may stand for nothing. In "*-*-x" against
// "a-b-c-x" a second star that takes just "b" runs into "c" where "x" is wanted, so the matcher
// has to go back and widen it. The last row has no "b" to find, however the stars share out the
// letters.
INSTANTIATE_TEST_SUITE_P(
    Patterns, LabelPattern,
    ::testing::Values(PatternCase{"main", "main", true}, PatternCase{"main", "mainx", false},
                      PatternCase{"main", "mai", false}, PatternCase{"main", "", false},
                      PatternCase{"*", "", true}, PatternCase{"*", "anything", true},
                      PatternCase{"m*n", "main", true}, PatternCase{"m*n", "mainx", false},
                      PatternCase{"m?in", "main", true}, PatternCase{"*-*-x", "a-b-c-x", true},
                      PatternCase{"a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false}));

}  // namespace
}  // namespace tl::platform::shell
