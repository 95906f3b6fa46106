// The line reader of the line-based host on its own: lines cut at the cap without holding them,
// ids recovered from lines that cannot be read, names cut for echoing.
#include <gtest/gtest.h>

#include <sstream>

#include "app/line_reader.hpp"

namespace quillmere::app {
namespace {

// One input and the lines expected from it. A line given without its second member leaves too_long
// at false.
struct SplitRow {
    const char* what;
    std::string input;
    std::vector<InputLine> lines;
};
// GoogleTest finds this overload by argument type and prints the row's description in failure
// messages.
void PrintTo(const SplitRow& row, std::ostream* out) {
    *out << row.what;
}

class LineSplitting : public ::testing::TestWithParam<SplitRow> {};

// A tiny cap lets short literals reach the limit; it applies to each row below, the 70,000-byte
// ones included.
constexpr std::size_t small_cap = 8;

TEST_P(LineSplitting, GivesEachLineOrItsStartPastTheCap) {
    std::istringstream input(GetParam().input);
    LineReader reader(input, small_cap);
    std::vector<InputLine> lines;
    while (auto line = reader.next()) lines.push_back(*line);
    // Stops on a wrong count, so the loop below never indexes past either vector.
    ASSERT_EQ(lines.size(), GetParam().lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, GetParam().lines[i].text) << "line " << i;
        EXPECT_EQ(lines[i].too_long, GetParam().lines[i].too_long) << "line " << i;
    }
}

const std::string past_chunk(70'000, 'x');  // longer than one read of the stream

// What is kept of a long line is set by kept_prefix, not by the cap: with a cap of 8, the nine
// bytes "123456789" come back whole but flagged, while 70,000 bytes shrink to kept_prefix. The
// reader must also skip the rest of such a line, or "ok" would not follow as a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineSplitting,
    ::testing::Values(
        SplitRow{"no input", "", {}},
        SplitRow{"lines with and without a final line feed", "ab\ncd", {{"ab"}, {"cd"}}},
        SplitRow{"empty lines are lines", "\n\nx\n", {{""}, {""}, {"x"}}},
        SplitRow{"a line of exactly the cap", "12345678\nz", {{"12345678"}, {"z"}}},
        SplitRow{"one byte past the cap, then a line that fits",
                 "123456789\nok",
                 {{"123456789", true}, {"ok"}}},
        SplitRow{"a long line keeps only its start",
                 past_chunk + "\n" + past_chunk,
                 {{past_chunk.substr(0, kept_prefix), true}, {past_chunk.substr(0, kept_prefix), true}}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(LineReader, AllowsLinesUpToTheCapAcrossReads) {
    std::istringstream input(past_chunk + "\nnext\n");
    // The cap equals the line's length exactly, so the line must be accepted even though it is
    // pieced together from several reads.
    LineReader reader(input, past_chunk.size());
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->too_long);
    EXPECT_EQ(first->text, past_chunk);
    EXPECT_EQ(reader.next()->text, "next");
    // The input ends in a line feed, which closes "next" and does not start another, empty line.
    EXPECT_FALSE(reader.next());
}

// An empty id means that none may be recovered from the text.
struct IdRow {
    const char* what;
    std::string text;
    std::optional<std::string> id;
};
void PrintTo(const IdRow& row, std::ostream* out) {
    *out << row.what;
}
class LeadingId : public ::testing::TestWithParam<IdRow> {};

TEST_P(LeadingId, IsReadOnlyWhenTheLineStartsWithAnIntegerId) {
    EXPECT_EQ(leading_id(GetParam().text), GetParam().id);
}

// The number must be followed by a comma or a brace before it is believed: in a cut-off line, 12
// could be the start of 123. The id must also come first, be written without escapes and fit in 64
// bits; 99999999999999999999 is above even the unsigned maximum, about 1.8e19.
INSTANTIATE_TEST_SUITE_P(
    Rows, LeadingId,
    ::testing::Values(IdRow{"followed by a member", R"({"id": 12, "cmd": )", "12"},
                      IdRow{"blanks everywhere", " \t{ \"id\" :\t-3 }", "-3"},
                      IdRow{"after a byte-order mark", "\xEF\xBB\xBF{\"id\":7,", "7"},
                      IdRow{"the id cut off", R"({"id": 12)", std::nullopt},
                      IdRow{"not the first member", R"({"cmd": "x", "id": 1,)", std::nullopt},
                      IdRow{"a text id", R"({"id": "1",)", std::nullopt},
                      IdRow{"a fraction", R"({"id": 1.5,)", std::nullopt},
                      IdRow{"a leading zero", R"({"id": 01,)", std::nullopt},
                      IdRow{"past 64 bits", R"({"id": 99999999999999999999,)", std::nullopt},
                      IdRow{"a key with an escape", R"({"\u0069d": 1,)", std::nullopt},
                      IdRow{"not an object", R"([{"id": 1}])", std::nullopt}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// The id is held as JSON text, either the digits or null, so a refusal can answer the right
// request when its id was readable.
TEST(ReadRequest, RefusesEachUnreadableLineWithItsIdOrNull) {
    struct Row {
        const char* what;
        InputLine line;
        std::string id, sentence;
    };
    // The too-long rows are short texts with the flag set: the flag alone decides the refusal, and
    // the sentence names the fixed limit, 64 × 1024 × 1024 bytes, not this line's length.
    const Row rows[] = {
        {"too long, id readable", {R"({"id": 4, "cmd": "aaaa)", true}, "4",
         "The line is longer than the limit of 67108864 bytes."},
        {"too long, no id", {R"({"cmd": "aaaa)", true}, "null",
         "The line is longer than the limit of 67108864 bytes."},
        {"not JSON", {"what"}, "null",
         "The line is not valid JSON: expected value at line 1 column 1."},
        {"not an object", {"[1]"}, "null", "The line is not a JSON object."},
        {"no id", {R"({"cmd": "get_settings"})"}, "null", "The line has no integer id (`id`)."},
        {"a text id", {R"({"id": "1", "cmd": "get_settings"})"}, "null",
         "The line has no integer id (`id`)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto read = read_request(row.line);
        // error() may only be read when there is no value, hence the assertion rather than an
        // expectation.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().id, row.id);
        EXPECT_EQ(read.error().sentence, row.sentence);
    }
    // A line that parses in full may have its id anywhere, unlike leading_id, which takes it only
    // as the first member.
    auto good = read_request({R"({"cmd": "get_settings", "id": 9})"});
    ASSERT_TRUE(good);
    EXPECT_EQ(good->id, "9");
    EXPECT_EQ(good->line.find("cmd")->as_string(), "get_settings");
}

TEST(EchoedName, CutsLongNamesOnACharacterWithAnEllipsis) {
    EXPECT_EQ(echoed_name("get_settings"), "get_settings");
    EXPECT_EQ(echoed_name(std::string(64, 'a')), std::string(64, 'a'));
    EXPECT_EQ(echoed_name(std::string(65, 'a')), std::string(64, 'a') + "…");
    // "é" is two bytes: the cut never splits it.
    EXPECT_EQ(echoed_name("abcé", 4), "abc…");
    // With é the name's first four characters take five bytes, so they fit a limit of 5 exactly.
    // With a limit of 4 the cut would fall inside é and moves back to three bytes.
    EXPECT_EQ(echoed_name("abcéd", 5), "abcé…");
}

}  // namespace
}  // namespace quillmere::app
