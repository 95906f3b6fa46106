// project.json: the strict reader's refusals, the history repair, the compact writer, labels
// and the conversation limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;

// The ids are well-formed lower-case UUIDs, so a refusal in these tests comes from the fault a row
// plants. The revision ids differ in their last digit only.
constexpr const char* kId = "11111111-1111-4111-8111-111111111111";
constexpr const char* kSession = "22222222-2222-4222-8222-222222222222";
constexpr const char* kRev1 = "33333333-3333-4333-8333-333333333331";
constexpr const char* kRev2 = "33333333-3333-4333-8333-333333333332";
constexpr const char* kRev3 = "33333333-3333-4333-8333-333333333333";

// A document with the given revisions, cursor and history text.
std::string document(std::string revisions, int cursor, std::string tail = "") {
    // Doubled braces print as single ones. tail lands after the messages array and before the
    // closing brace, so extra keys must bring their own leading comma.
    return fmt::format(R"({{"id":"{}","sessionId":"{}","name":"Hook","revisions":[{}],"cursor":{},"epoch":4,"messages":[]{}}})",
                       kId, kSession, revisions, cursor, tail);
}
std::string three() { return fmt::format(R"("{}","{}","{}")", kRev1, kRev2, kRev3); }

// Puts project.json text straight on disk and reads it back through load_history, so tests can
// feed the reader documents the writer would never make.
struct Document : StoreFixture {
    fs::path folder = store.project_folder(kId);
    // Members are initialised before this body runs, so folder is already set. Making the
    // revisions folder makes the project folder as well, which load needs.
    Document() { fs::create_directories(folder / "revisions"); }
    std::expected<Project, std::string> load(std::string_view text) {
        write_text(folder / "project.json", text);
        return load_history(store, kId);
    }
};

// `sentence` is the reader's message; when `anchor` is set, the message is followed by " at
// line 1 column {n}", n the column just past the anchor's first occurrence (the reader stops
// on the last byte it read).
struct RefusalRow {
    const char* name;
    std::string text;
    std::string sentence;
    // Left empty for sentences that carry no position, such as those about an invalid history or a
    // file past the cap.
    std::string anchor = {};
};
// Prints the row's name when a test fails; the default could dump the whole text, which is over 8
// MB in one row.
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

// Takes the folder and load from Document and the row from the parameter interface, so each row
// runs against a store of its own.
struct DocumentRefusal : Document, ::testing::WithParamInterface<RefusalRow> {};

TEST_P(DocumentRefusal, RefusesWithTheReadersSentenceAndLeavesTheFile) {
    auto loaded = load(GetParam().text);
    ASSERT_FALSE(loaded.has_value());
    std::string sentence = GetParam().sentence;
    // The reader's own messages come with the file they are about.
    if (!GetParam().anchor.empty()) sentence = "Couldn't read \u201cproject.json\u201d: " + sentence;
    if (!GetParam().anchor.empty()) {
        // Looks up the anchor in the row's own text, so columns needn't be counted by hand. For
        // the text "{" with anchor "{", at is 0 and the size 1, which gives column 1.
        const std::size_t at = GetParam().text.find(GetParam().anchor);
        ASSERT_NE(at, std::string::npos);
        sentence += fmt::format(" at line 1 column {}", at + GetParam().anchor.size());
    }
    EXPECT_EQ(loaded.error(), sentence);
    // A refused document must stay byte for byte as it was, so that nothing of the design is lost
    // by trying to open it.
    EXPECT_EQ(file_text(folder / "project.json"), GetParam().text);
}

const std::string kLine = R"({"role":"user","text":"hi"})";

// Some rows swap the messages array by searching for "[]}". That finds the right one because the
// empty revisions array is followed by a comma, not a brace. The empty_file row spells out its
// whole sentence, since an empty text has no anchor to give column 0. The row past the cap pads a
// valid document with spaces, so its size alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DocumentRefusal,
    ::testing::Values(
        RefusalRow{"cursor_past_revisions", document(three(), 4), "Invalid project history."},
        RefusalRow{"another_folders_id",
                   fmt::format(R"({{"id":"{}","sessionId":"{}","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[]}})", kRev1, kSession),
                   "Invalid project history."},
        RefusalRow{"upper_case_revision", document(R"("33333333-3333-4333-8333-33333333333A")", 1),
                   "Invalid project history."},
        RefusalRow{"revision_named_building", document(R"(".building-abc123")", 0), "Invalid project history."},
        RefusalRow{"bad_session_id",
                   fmt::format(R"({{"id":"{}","sessionId":"x","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[]}})", kId),
                   "Invalid project history."},
        RefusalRow{"repeated_key",
                   fmt::format(R"({{"id":"{}","id":"{}","sessionId":"{}","name":"n","revisions":[],"cursor":0,"epoch":0,"messages":[]}})", kId, kId, kSession),
                   "duplicate field `id`", fmt::format(R"("id":"{}","id")", kId, kId)},
        RefusalRow{"missing_messages",
                   fmt::format(R"({{"id":"{}","sessionId":"{}","name":"n","revisions":[],"cursor":0,"epoch":0}})", kId, kSession),
                   "missing field `messages`", R"("epoch":0})"},
        RefusalRow{"negative_cursor", document("", -1), "invalid value: integer `-1`, expected usize", R"("cursor":-1)"},
        RefusalRow{"fractional_epoch",
                   fmt::format(R"({{"id":"{}","sessionId":"{}","name":"n","revisions":[],"cursor":0,"epoch":1.5,"messages":[]}})", kId, kSession),
                   "invalid type: floating point `1.5`, expected u64", R"("epoch":1.5)"},
        RefusalRow{"source_outside_the_five", document("", 0, R"(,"history":[{"label":"a","source":"agent"}])"),
                   "unknown variant `agent`, expected one of `chat`, `editor`, `dimensions`, `import`, `sample`", R"("agent")"},
        RefusalRow{"line_without_text", document("", 0, "").replace(document("", 0).find("[]}"), 3, R"([{"role":"user"}]})"),
                   "missing field `text`", R"("user"})"},
        RefusalRow{"repeated_key_in_a_line", document("", 0).replace(document("", 0).find("[]}"), 3, R"([{"role":"user","text":"a","text":"b"}]})"),
                   "duplicate field `text`", R"("a","text")"},
        RefusalRow{"cost_without_balance", document("", 0).replace(document("", 0).find("[]}"), 3, R"([{"role":"user","text":"a","cost":{"chargedMicros":1}}]})"),
                   "missing field `balanceMicros`", R"(1})"},
        RefusalRow{"text_after_the_object", document("", 0) + " x", "trailing characters", " x"},
        RefusalRow{"not_json", "{", "EOF while parsing an object", "{"},
        RefusalRow{"empty_file", "", "Couldn't read \u201cproject.json\u201d: EOF while parsing a value at line 1 column 0"},
        RefusalRow{"larger_than_the_cap", document("", 0) + std::string(8'000'000, ' '),
                   "This design's file is larger than the 8 MB it may hold, so the design can't be opened."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Document, MissingFileAndBadIdsStopBeforeOrAtTheRead) {
    // The first id is malformed and stops before any file is touched; the second is well formed
    // but has no project folder.
    EXPECT_EQ(load_history(store, "not-an-id").error(), "Invalid project or revision ID.");
    EXPECT_EQ(load_history(store, kRev1).error(), "That design is no longer on this computer.");
}

TEST_F(Document, AcceptsWhatTheReaderMayIgnoreOrDefault) {
    // Unknown keys anywhere, white space around the object, a cursor at the end or at 0.
    auto loaded = load(" \r\n" + document(three(), 3, R"(,"later":{"x":[1]})") + "\t\n");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->cursor, 3u);
    loaded = load(document(three(), 0));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // Cursor 0 with three revisions is valid: it stands before the first one, so no revision is
    // current.
    EXPECT_FALSE(current_revision(*loaded).has_value());
}

TEST_F(Document, AMissingHistoryIsFilledFromTheRevisionFolders) {
    const std::int64_t stamps[] = {1'600'000'000, 1'700'000'000};
    const char* revisions[] = {kRev1, kRev2};
    for (int i = 0; i < 2; ++i) {
        const fs::path revision = folder / "revisions" / revisions[i];
        fs::create_directories(revision);
        // The pair is access time, then modification time. The modification time gets an extra
        // half second, which the expected whole-second value below shows is dropped.
        const timespec times[2] = {{stamps[i], 0}, {stamps[i], 500'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, revision.c_str(), times, 0), 0);
    }
    // The third revision's folder is missing: its time is 0.
    auto loaded = load(document(three(), 2, R"(,"history":[{"label":"First","source":"editor"}])"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // One entry was given for three revisions; the reader keeps it and adds one for each revision
    // that lacks one.
    ASSERT_EQ(loaded->history.size(), 3u);
    EXPECT_EQ(loaded->history[0].label, "First");
    // The entry that was there isn't repaired from its folder, although that folder carries the
    // 1'600'000'000 stamp.
    EXPECT_EQ(loaded->history[0].time, 0u);  // a missing `time` reads as 0
    // Filled entries are labelled by position counted from 1, and their source is set to Chat.
    EXPECT_EQ(loaded->history[1].label, "Revision 2");
    EXPECT_EQ(loaded->history[1].source, RevisionSource::Chat);
    EXPECT_EQ(loaded->history[1].time, 1'700'000'000u);
    EXPECT_EQ(loaded->history[2].label, "Revision 3");
    EXPECT_EQ(loaded->history[2].time, 0u);
    // The repair stays in memory.
    EXPECT_THAT(file_text(folder / "project.json"), ::testing::Not(::testing::HasSubstr("Revision 2")));
}

TEST_F(Document, ASurplusHistoryIsCut) {
    std::string history = R"(,"history":[)";
    // Labels the entries e0 to e4; the comma goes before each one but the first, to keep the array
    // valid JSON.
    for (int i = 0; i < 5; ++i) history += fmt::format(R"({}{{"label":"e{}","source":"chat","time":{}}})", i ? "," : "", i, i);
    auto loaded = load(document(three(), 1, history + "]"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_EQ(loaded->history.size(), 3u);
    // Five entries meet three revisions, so e3 and e4 are cut from the end. The cursor of 1 plays
    // no part in the length.
    EXPECT_EQ(loaded->history[2].label, "e2");
}

TEST_F(Document, SavesCompactlyAndLeavesOutEmptyAndAbsentLineKeys) {
    // The text is already in the writer's form, so loading and saving must give back the same
    // bytes. The first message has no attachments, failure or cost and must not gain those keys;
    // the second has all three, with a negative charge that must survive.
    const std::string text = fmt::format(
        R"({{"id":"{}","sessionId":"{}","name":"Hook","revisions":["{}"],"cursor":1,"epoch":4,"messages":[{{"role":"user","text":"hi"}},{{"role":"assistant","text":"ok","attachments":["a.png"],"failure":{{"reason":"quota"}},"cost":{{"chargedMicros":-5,"balanceMicros":9}}}}],"history":[{{"label":"L","source":"sample","time":7}}]}})",
        kId, kSession, kRev1);
    auto loaded = load(text);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_TRUE(save_project(store, *loaded).has_value());
    EXPECT_EQ(file_text(folder / "project.json"), text);
    // No temporary file may stay beside the document after a successful save.
    EXPECT_THAT(names_starting(folder, ".saving"), ::testing::IsEmpty());
}

TEST_F(Document, SaveRefusesABadIdBeforeWriting) {
    Project project{};
    // Joined to the store's root, this id would name a folder outside it, so the id has to be
    // checked before a path is built from it.
    project.id = "../elsewhere";
    EXPECT_EQ(save_project(store, project).error(), "Invalid project or revision ID.");
}

// ---- labels ------------------------------------------------------------------------------------

struct LabelRow {
    const char* name;
    std::string label;
    std::string cleaned;
};
// Shows the row's name on failure in place of its fields, as for RefusalRow.
void PrintTo(const LabelRow& row, std::ostream* os) { *os << row.name; }
class LabelTest : public ::testing::TestWithParam<LabelRow> {};

TEST_P(LabelTest, CollapsesWhiteSpaceAndCutsAtEightyCharacters) {
    EXPECT_EQ(clean_revision_label(GetParam().label), GetParam().cleaned);
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The limit counts characters, not bytes, and the ellipsis is one of the 80: 81 letters become 79
// and the ellipsis. In cut_after_collapsing, 90 characters lose their last space, and the first 79
// of the remaining 89 are 26 times "ab " (78) and one "a". The stray byte's literal is split in
// two because "b" would otherwise be read as a further hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelTest,
    ::testing::Values(
        LabelRow{"eighty_kept", repeat("a", 80), repeat("a", 80)},
        LabelRow{"eighty_one_cut", repeat("a", 81), repeat("a", 79) + "\u2026"},
        LabelRow{"eighty_one_accented_cut_by_characters", repeat("\u00e9", 81), repeat("\u00e9", 79) + "\u2026"},
        LabelRow{"eighty_accented_kept", repeat("\u00e9", 80), repeat("\u00e9", 80)},
        LabelRow{"astral_characters_count_once", repeat("\U0001F600", 81), repeat("\U0001F600", 79) + "\u2026"},
        LabelRow{"only_spaces", "    ", "Edit"},
        LabelRow{"empty", "", "Edit"},
        LabelRow{"ends_and_inner_runs", "  Taller \t\n  walls  ", "Taller walls"},
        LabelRow{"unicode_white_space", "\u3000Lid\u00a0\u2028hinge\u0085\u2009", "Lid hinge"},
        LabelRow{"not_white_space", "a\u200bb\u180ec", "a\u200bb\u180ec"},  // ZWSP and MVS are not White_Space
        LabelRow{"cut_after_collapsing", repeat("ab ", 30), repeat("ab ", 26) + "a\u2026"},
        LabelRow{"stray_byte_replaced", "a\xff" "b", "a\uFFFDb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RevisionInfoNew, StampsTheGivenTimeAndNeverBefore1970) {
    EXPECT_EQ(new_revision_info(RevisionSource::Import, " x ", 1234).time, 1234u);
    // The time is unsigned, so a clock set before 1970 is held at 0; converting -5 directly would
    // give a huge number.
    EXPECT_EQ(new_revision_info(RevisionSource::Import, "x", -5).time, 0u);
    // Without a time argument the current clock is used, so the test can only check for a
    // plausible lower bound. The empty label goes through the same cleaning and becomes "Edit".
    const auto info = new_revision_info(RevisionSource::Dimensions, "");
    EXPECT_EQ(info.label, "Edit");
    EXPECT_EQ(info.source, RevisionSource::Dimensions);
    EXPECT_GT(info.time, 1'700'000'000u);
}

// ---- the conversation -------------------------------------------------------------------------

TEST(AppendLine, KeepsAtMostThreeHundredLinesDroppingTheOldest) {
    Project project{};
    // Appends "0" to "300", one line more than fits, so "0" is dropped and "1" becomes the oldest.
    for (int i = 0; i < 301; ++i) append_line(project, {"user", std::to_string(i), {}});
    ASSERT_EQ(project.messages.size(), 300u);
    EXPECT_EQ(project.messages.front().text, "1");
    EXPECT_EQ(project.messages.back().text, "300");
    // The list is already full, so one more line pushes out exactly one and the size stays at 300.
    append_line(project, {"assistant", "next", {"a.png"}});
    EXPECT_EQ(project.messages.size(), 300u);
    EXPECT_EQ(project.messages.front().text, "2");
    EXPECT_EQ(project.messages.back().attachments, std::vector<std::string>{"a.png"});
}

TEST(AppendLine, CutsTextToEightThousandCharacters) {
    Project project{};
    // This letter takes two bytes in UTF-8: a limit counted in bytes would keep only 4000 of them,
    // or could split one in half. Unlike a label, the cut text gets no ellipsis.
    append_line(project, {"user", repeat("\u00e9", 8001), {}});
    append_line(project, {"user", repeat("x", 8000), {}});
    EXPECT_EQ(project.messages[0].text, repeat("\u00e9", 8000));
    EXPECT_EQ(project.messages[1].text, repeat("x", 8000));
    EXPECT_FALSE(project.messages[0].failure.has_value());
    EXPECT_FALSE(project.messages[0].cost.has_value());
}

}  // namespace
}  // namespace quillmere::projects
