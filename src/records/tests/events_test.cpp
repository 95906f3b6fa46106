// The payloads of the progress events, byte for byte, and the two events of an import step.
#include <gtest/gtest.h>

#include <ostream>

#include "records/events.hpp"
#include "records/replies.hpp"

namespace quillmere::records {
namespace {

// The string views point at string literals, which live for the whole run, so the rows own no
// text.
struct ProgressCase {
    ProgressKind kind;
    std::string_view text;
    std::string_view body;
};
// Google Test finds this overload through the namespace of its argument. Without it a failing row
// would be printed as raw bytes instead of by its kind.
void PrintTo(const ProgressCase& row, std::ostream* os) {
    *os << word_of(row.kind);
}

TEST(ModelProgressPayload, EveryKind) {
    // Numbers such as "10240" travel as quoted strings here, since `text` is a string for every
    // kind. A real newline in the text becomes the two characters `\n` in the body, quotes are
    // escaped, and the ellipsis stays as plain UTF-8. Restart still sends its empty text.
    const ProgressCase rows[] = {
        {ProgressKind::Status, "Reading the file…",
         R"({"projectId":"p","turnId":"t","kind":"status","text":"Reading the file…"})"},
        {ProgressKind::Step, "2", R"({"projectId":"p","turnId":"t","kind":"step","text":"2"})"},
        {ProgressKind::Thinking, "First the base;\nthen the lid.",
         R"({"projectId":"p","turnId":"t","kind":"thinking","text":"First the base;\nthen the lid."})"},
        {ProgressKind::Bytes, "10240",
         R"({"projectId":"p","turnId":"t","kind":"bytes","text":"10240"})"},
        {ProgressKind::Writing, "512",
         R"({"projectId":"p","turnId":"t","kind":"writing","text":"512"})"},
        {ProgressKind::Build, "Built 3 features in 0.4 s.",
         R"({"projectId":"p","turnId":"t","kind":"build","text":"Built 3 features in 0.4 s."})"},
        {ProgressKind::Draft, "1", R"({"projectId":"p","turnId":"t","kind":"draft","text":"1"})"},
        {ProgressKind::Message, "Here is the \"taller\" cup.",
         R"({"projectId":"p","turnId":"t","kind":"message","text":"Here is the \"taller\" cup."})"},
        {ProgressKind::Restart, "", R"({"projectId":"p","turnId":"t","kind":"restart","text":""})"},
        {ProgressKind::Delta, " more",
         R"({"projectId":"p","turnId":"t","kind":"delta","text":" more"})"},
    };
    for (const auto& row : rows) {
        // The conversion is spelled out because a string view does not turn into a std::string
        // implicitly.
        const ModelProgress payload{"p", "t", row.kind, std::string(row.text)};
        EXPECT_EQ(reply_body(payload), row.body) << ::testing::PrintToString(row);
    }
}

TEST(ImportProgressPayload, CountsAreBareWholeNumbers) {
    // Zero counts and empty text are still written, so a receiver finds all four keys.
    EXPECT_EQ(reply_body(ImportProgress{"p", 0, 0, ""}),
              R"({"projectId":"p","done":0,"total":0,"text":""})");
    // The total is 2^64 - 1. Passing through a double would round it to 18446744073709551616, so
    // the digits show that it is written as an integer.
    EXPECT_EQ(
        reply_body(ImportProgress{"p", 3, 18446744073709551615u, "Checking part 3 of 7…"}),
        R"({"projectId":"p","done":3,"total":18446744073709551615,"text":"Checking part 3 of 7…"})");
}

TEST(ImportProgressPayload, AStepSendsTheStatusFirst) {
    const auto events = import_step_events("p1", "import-1", 2, 5, "Repairing part 2…");
    // The extra parentheses around `Event{...}` keep the preprocessor from splitting the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(events[0],
              (Event{"model-progress", R"({"projectId":"p1","turnId":"import-1",)"
                                       R"("kind":"status","text":"Repairing part 2…"})"}));
    // Both events carry the same text, but the turn id goes just with the status and the counts 2
    // and 5 just with this one.
    EXPECT_EQ(events[1], (Event{"import-progress", R"({"projectId":"p1","done":2,"total":5,)"
                                                   R"("text":"Repairing part 2…"})"}));
}

}  // namespace
}  // namespace quillmere::records
