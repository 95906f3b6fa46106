// Capped reads, atomic writes, the rename retry and identifiers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the helpers that read, save and name the store's files, mostly on real files in a fresh
// folder, by comparing the returned error sentence and what is left on disk. Most groups are
// tables: a row struct holds the input and the expected outcome, and one parameterized test runs
// each row. System calls go through a FileLayer that a test can replace, which is how reads are
// counted and how a chosen call or rename is made to fail. Saving is judged by one rule
// throughout: the target holds either its old bytes or the new ones, and no name starting with a
// dot stays beside it.
struct CapRow {
    const char* name;
    std::size_t cap;
    std::size_t size;
    bool accepted;
};
// googletest finds this by argument-dependent lookup and prints the row's name for the parameter
// of a failed test; without it the struct would appear as raw bytes.
void PrintTo(const CapRow& row, std::ostream* os) { *os << row.name; }

class CapTest : public ::testing::TestWithParam<CapRow> {};

// The file is exactly row.size bytes long, so a pair of rows one byte apart fixes where the cap
// lies. Being exactly at the cap is still accepted.
TEST_P(CapTest, ReadsUpToTheCapAndRefusesOneByteMore) {
    const CapRow& row = GetParam();
    const fs::path folder = fresh_folder("cap");
    const fs::path path = folder / "file";
    write_text(path, std::string(row.size, 'x'));
    auto bytes = read_file_limited(path, row.cap);
    if (row.accepted) {
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(bytes->size(), row.size);
    } else {
        ASSERT_FALSE(bytes.has_value());
        // The sentence is the same for each cap, JSON and pictures included.
        EXPECT_EQ(bytes.error(), "File exceeds the model limit.");
    }
    fs::remove_all(folder);
}

// Sizes are written as numbers, not as cap + 1, so changing a cap constant fails here. The two
// rows with cap 0 separate an empty file, which fits, from a single byte, which does not. The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Caps, CapTest,
    ::testing::Values(CapRow{"json_exactly_cap", json_file_cap, 8'000'000, true},
                      CapRow{"json_one_more", json_file_cap, 8'000'001, false},
                      CapRow{"model_exactly_cap", model_file_cap, 27'056'780, true},
                      CapRow{"model_one_more", model_file_cap, 27'056'781, false},
                      CapRow{"picture_one_more", picture_file_cap, 4'000'001, false},
                      CapRow{"empty_file", 0, 0, true},
                      CapRow{"zero_cap_one_byte", 0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader that only ever gets limit + 1 bytes, however long the file.
TEST(CappedRead, NeverReadsPastTheCapPlusOne) {
    const fs::path folder = fresh_folder("cap-read");
    write_text(folder / "long", std::string(1'000'000, 'y'));
    // Forwards to the real read and adds up what it returned. The counter is mutable because read
    // is const in the layer.
    struct CountingFiles : FileLayer {
        mutable std::size_t bytes = 0;
        ssize_t read(int fd, void* b, std::size_t n) const override {
            const ssize_t got = FileLayer::read(fd, b, n);
            // A failed read returns -1, which would become a huge number once cast to size_t; 0 is
            // the end of the file.
            if (got > 0) bytes += static_cast<std::size_t>(got);
            return got;
        }
    } files;
    EXPECT_FALSE(read_file_limited(folder / "long", 1000, files).has_value());
    // 1000 bytes allowed plus the one that shows the file is longer. The other 998,999 bytes are
    // never fetched.
    EXPECT_EQ(files.bytes, 1001u);
    fs::remove_all(folder);
}

// A read reports the bare system message, without the file's name; the save functions below put
// the name in front.
TEST(CappedRead, MissingFileGivesTheSystemMessage) {
    auto bytes = read_file_limited(fresh_folder("missing") / "nothing.json", json_file_cap);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), "No such file or directory");
}

// ---- atomic writes -----------------------------------------------------------------------------

struct AtomicWrite : ::testing::Test {
    // googletest builds a new fixture object for each test, so no test sees another's files.
    // Cleaning up in the destructor also covers a test that an ASSERT ended early.
    fs::path folder = fresh_folder("atomic");
    ~AtomicWrite() override { fs::remove_all(folder); }
};

TEST_F(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    write_text(folder / "settings.json", "old");
    ASSERT_TRUE(save_file_atomically(folder / "settings.json", "new").has_value());
    EXPECT_EQ(file_text(folder / "settings.json"), "new");
    EXPECT_THAT(names_starting(folder, "."), IsEmpty());
    struct stat info {};
    ASSERT_EQ(::stat((folder / "settings.json").c_str(), &info), 0);
    // The umask can only be read by setting it, so the lambda sets 0 and puts the old value back
    // at once. With a umask of 022 the expected mode is 0644, with 077 it is 0600. The mask 0777
    // on the left drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
}

// Neither path ends in a file name, so there is nothing to replace and no name to put in the
// sentence.
TEST_F(AtomicWrite, RefusesATargetWithoutAFolder) {
    for (const char* path : {"", "/"}) {
        auto saved = save_file_atomically(path, "x");
        ASSERT_FALSE(saved.has_value()) << path;
        EXPECT_EQ(saved.error(), "Invalid save location.");
    }
}

TEST_F(AtomicWrite, MissingFolderNamesTheFileAndTheSystemMessage) {
    auto saved = save_file_atomically(folder / "gone" / "thumbnail.png", "x");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Couldn't save \u201cthumbnail.png\u201d: No such file or directory");
    // Saving does not create the missing folder on its way to the error.
    EXPECT_FALSE(fs::exists(folder / "gone"));
}

// The byte 0xff never occurs in UTF-8, so the sentence shows U+FFFD in its place and stays valid
// text. The missing folder is only there to force a sentence that contains the name.
TEST_F(AtomicWrite, DisplayNameReplacesBytesThatAreNotText) {
    auto saved = save_file_atomically(folder / "gone" / "a\xff.json", "x");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Couldn't save \u201ca\uFFFD.json\u201d: No such file or directory");
}

// ---- files the user chose -----------------------------------------------------------------------

// A chosen file's temporary name says what it becomes and who writes it; a long name is cut
// so the whole stays within a file name's 255 bytes.
TEST(ChosenFile, TheTemporaryNameShowsWhatItIs) {
    // The pattern is a dot, the target's own name, the marker and eight lower-case hex digits.
    // That adds 27 bytes to the name, so the 254-byte name below would come to 281 without the
    // cut.
    const std::string name = chosen_file_temporary_name("/out/victim.obj");
    EXPECT_THAT(name, ::testing::MatchesRegex(R"(\.victim\.obj\.quillmere-saving-[0-9a-f]{8})"));
    EXPECT_LE(chosen_file_temporary_name("/out/" + std::string(250, 'a') + ".obj").size(), 255u);
    // Cut on a character, not inside one.
    const std::string cut = chosen_file_temporary_name("/out/" + std::string(159, 'a') + "\u00e9.obj");
    EXPECT_EQ(cut.substr(0, 161), "." + std::string(159, 'a') + ".");
}

struct ChosenRow {
    const char* name;
    // Runs before the save and puts in place whatever the target should meet: an old file, a link
    // or a folder.
    std::function<void(const fs::path& folder)> prepare;
    const char* target;  // beneath the folder, or an absolute or relative path when it starts with '/' or '.'
    // With replace an existing file is overwritten; with beside a name that is already taken
    // refuses the save.
    ChosenFile mode;
    const char* sentence;  // empty: written
};
void PrintTo(const ChosenRow& row, std::ostream* os) { *os << row.name; }

// The dangling link matters because fs::exists follows links and would call that name free. Over a
// folder the final rename fails, hence the system's own message. The last two rows have no
// absolute folder, so they are refused before anything is written to the working directory.
const ChosenRow chosen_rows[] = {
    {"a new file", [](const fs::path&) {}, "part.stl", ChosenFile::replace, ""},
    {"over the chosen file", [](const fs::path& f) { write_text(f / "part.stl", "old"); }, "part.stl",
     ChosenFile::replace, ""},
    {"beside, on a free name", [](const fs::path&) {}, "part.mtl", ChosenFile::beside, ""},
    {"beside, on a taken name", [](const fs::path& f) { write_text(f / "part.mtl", "mine"); }, "part.mtl",
     ChosenFile::beside, "Couldn't save \u201cpart.mtl\u201d: a file of that name is already there."},
    {"beside, on a dangling link", [](const fs::path& f) { fs::create_symlink(f / "nowhere", f / "part.mtl"); },
     "part.mtl", ChosenFile::beside, "Couldn't save \u201cpart.mtl\u201d: a file of that name is already there."},
    {"into a missing folder", [](const fs::path&) {}, "gone/part.stl", ChosenFile::replace,
     "Couldn't save \u201cpart.stl\u201d: No such file or directory"},
    {"over a folder", [](const fs::path& f) { fs::create_directories(f / "part.stl" / "inside"); }, "part.stl",
     ChosenFile::replace, "Couldn't save \u201cpart.stl\u201d: Is a directory"},
    {"a relative answer", [](const fs::path&) {}, "./part.stl", ChosenFile::replace, "Choose a destination folder."},
    {"a bare name", [](const fs::path&) {}, ".part.stl", ChosenFile::replace, "Choose a destination folder."},
};

// AtomicWrite already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
struct ChosenFiles : AtomicWrite, ::testing::WithParamInterface<ChosenRow> {};

// Written, or refused with its sentence; either way no temporary file stays, and a file that
// was there keeps its bytes unless it was the chosen one.
TEST_P(ChosenFiles, AreWrittenOrRefusedWithoutLeavingATemporaryFile) {
    const ChosenRow& row = GetParam();
    row.prepare(folder);
    const std::string target = row.target;
    // Targets starting with a dot are passed on untouched, since joining them to the folder would
    // make them absolute and miss the case.
    const fs::path path = target.starts_with('.') ? fs::path(target) : folder / target;
    // Empty when no regular file is there, which includes the folder row and the dangling link.
    const std::string before = fs::is_regular_file(folder / target) ? file_text(folder / target) : "";
    auto saved = save_chosen_file(path, "new", row.mode);
    // Success is mapped to an empty string, so one comparison covers both outcomes and prints the
    // unexpected sentence if there is one.
    EXPECT_EQ(saved ? std::string() : saved.error(), row.sentence);
    if (*row.sentence == 0) EXPECT_EQ(file_text(path), "new");
    else if (fs::is_regular_file(folder / target)) EXPECT_EQ(file_text(folder / target), before);
    EXPECT_THAT(names_starting(folder, "."), IsEmpty());
    // Where "./part.stl" would have landed had the relative path been accepted.
    EXPECT_FALSE(fs::exists(fs::current_path() / "part.stl"));
}
// No name generator is given because the row names contain spaces and commas, which test names may
// not; the tests are numbered and PrintTo supplies the name.
INSTANTIATE_TEST_SUITE_P(Table, ChosenFiles, ::testing::ValuesIn(chosen_rows));

// Every system call of one write, failed in turn. Until the rename the target keeps its old
// bytes; once only the folder's sync failed the new bytes are in place and the failure is
// still reported; the folder's close comes after the data is safe and is not. No temporary
// file stays in any case.
struct WriteFaultRow {
    // Counted from 1, in the order in which the save makes its calls.
    int call;
    const char* what;
    bool saved;
    // What the target must hold afterwards, whether or not the save reported success.
    const char* content;
};

// Used by the SCOPED_TRACE in the loop; the sixth row prints as "6 (open the folder)".
void PrintTo(const WriteFaultRow& row, std::ostream* os) {
    *os << row.call << " (" << row.what << ")";
}

TEST_F(AtomicWrite, AFailureAtEachCallHasItsOwnOutcome) {
    const WriteFaultRow rows[] = {
        {1, "open the temporary file", false, "old"},
        {2, "write it", false, "old"},
        {3, "sync it", false, "old"},
        {4, "close it", false, "old"},
        {5, "rename it over the target", false, "old"},
        {6, "open the folder", false, "new"},
        {7, "sync the folder", false, "new"},
        {8, "close the folder", true, "new"},
    };
    // A first run without faults counts the calls. If the save ever gains or loses one, the ASSERT
    // on the count stops the test, so the table has to be brought up to date before its rows are
    // tried.
    FaultyFiles count;
    write_text(folder / "project.json", "old");
    ASSERT_TRUE(save_file_atomically(folder / "project.json", "new", count).has_value());
    ASSERT_EQ(count.calls, static_cast<int>(std::size(rows)));
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        // The counting run and the rows from 6 on leave "new" behind, so the old bytes are put
        // back before each round.
        write_text(folder / "project.json", "old");
        // A new object each time, so that its call count starts again from zero.
        FaultyFiles files;
        files.fail_at = row.call;
        auto saved = save_file_atomically(folder / "project.json", "new", files);
        EXPECT_EQ(saved.has_value(), row.saved);
        if (!saved) {
            EXPECT_EQ(saved.error(), "Couldn't save \u201cproject.json\u201d: Input/output error");
        }
        EXPECT_EQ(file_text(folder / "project.json"), row.content);
        EXPECT_THAT(names_starting(folder, "."), IsEmpty());
    }
}

// ---- the rename retry ----------------------------------------------------------------------------

struct RetryRow {
    const char* name;
    int error;
    int failures;  // renames that fail before one succeeds (99: all)
    // The exact waits asked for, in order, one after each failed attempt that is followed by
    // another. Three failures give 10, 20 and 40, and the fourth attempt succeeds.
    std::vector<long> pauses;
    bool saved;
    const char* sentence;  // after "Couldn't save “a.json”: "
};
void PrintTo(const RetryRow& row, std::ostream* os) { *os << row.name; }

class RetryTest : public ::testing::TestWithParam<RetryRow> {};

// Only EBUSY and ETXTBSY lead to a pause and another attempt. For other errors in the table the
// list of pauses must be empty, so the user hears of them at once.
TEST_P(RetryTest, RetriesOnlyWhileAnotherProgramHoldsTheTarget) {
    const RetryRow& row = GetParam();
    const fs::path folder = fresh_folder("retry");
    write_text(folder / "a.json", "old");
    FaultyFiles files;
    files.renames_failing = row.failures;
    files.rename_error = row.error;
    auto saved = save_file_atomically(folder / "a.json", "new", files);
    EXPECT_EQ(files.pauses, row.pauses);
    EXPECT_EQ(saved.has_value(), row.saved);
    if (!row.saved) {
        // The sentence for a busy file wraps the system message in parentheses and ends with a
        // full stop; the others are the system message alone.
        EXPECT_EQ(saved.error(), std::string("Couldn't save \u201ca.json\u201d: ") + row.sentence);
        EXPECT_EQ(file_text(folder / "a.json"), "old");
    }
    EXPECT_THAT(names_starting(folder, "."), IsEmpty());
    fs::remove_all(folder);
}

// The waits double from 10 to 160 and then stay at 300. Eight failures still end in a save, as the
// ninth attempt is the last one; 99 is simply more than are ever made.
INSTANTIATE_TEST_SUITE_P(
    Retry, RetryTest,
    ::testing::Values(
        RetryRow{"busy_throughout", EBUSY, 99, {10, 20, 40, 80, 160, 300, 300, 300}, false,
                 "another program has it open (Device or resource busy)."},
        RetryRow{"text_busy_throughout", ETXTBSY, 99, {10, 20, 40, 80, 160, 300, 300, 300}, false,
                 "another program has it open (Text file busy)."},
        RetryRow{"let_go_after_three", EBUSY, 3, {10, 20, 40}, true, ""},
        RetryRow{"let_go_at_the_last_attempt", EBUSY, 8, {10, 20, 40, 80, 160, 300, 300, 300}, true, ""},
        RetryRow{"permission_fails_at_once", EACCES, 99, {}, false, "Permission denied"},
        RetryRow{"not_permitted_fails_at_once", EPERM, 99, {}, false, "Operation not permitted"},
        RetryRow{"path_not_found_not_retried", ENOENT, 99, {}, false, "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenameWithRetry, AttemptsNineTimesAtMost) {
    FaultyFiles files;
    files.renames_failing = 99;
    // Neither path exists, so a real rename would give ENOENT. The EBUSY below comes from the
    // fault layer, and the raw error number is returned for the caller to put into words.
    auto moved = rename_with_retry("/nonexistent/a", "/nonexistent/b", files);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), EBUSY);
    EXPECT_EQ(files.rename_calls, 9);
    long total = 0;
    for (long p : files.pauses) total += p;
    // 10 + 20 + 40 + 80 + 160 is 310, and three times 300 makes 1210: the longest a save can be
    // held up by pauses.
    EXPECT_EQ(total, 1210);
}

// ---- identifiers ---------------------------------------------------------------------------------

struct IdRow {
    const char* name;
    const char* text;
    bool valid;
};
void PrintTo(const IdRow& row, std::ostream* os) { *os << row.name; }
class IdTest : public ::testing::TestWithParam<IdRow> {};

// An accepted text comes back unchanged; nothing is trimmed or lower-cased to make it fit.
TEST_P(IdTest, OnlyTheCanonicalFormIsAccepted) {
    auto checked = validate_id(GetParam().text);
    EXPECT_EQ(checked.has_value(), GetParam().valid);
    if (checked) EXPECT_EQ(*checked, GetParam().text);
    else EXPECT_EQ(checked.error(), "Invalid project or revision ID.");
}

// Only the form counts: 36 characters, lower-case hex, hyphens in their places. The version digit
// is not looked at, so the nil identifier passes too. Refusing "..", and names such as
// ".building-a1B2c3", keeps them from being used as a folder's identifier.
INSTANTIATE_TEST_SUITE_P(
    Ids, IdTest,
    ::testing::Values(IdRow{"canonical_v4", "0b5e6f2a-8c1d-4e3f-9a7b-1c2d3e4f5a6b", true},
                      IdRow{"any_version_digit", "0b5e6f2a-8c1d-1e3f-9a7b-1c2d3e4f5a6b", true},
                      IdRow{"nil", "00000000-0000-0000-0000-000000000000", true},
                      IdRow{"upper_case", "0B5E6F2A-8C1D-4E3F-9A7B-1C2D3E4F5A6B", false},
                      IdRow{"one_upper_digit", "0b5e6f2a-8c1d-4e3f-9a7b-1c2d3e4f5a6B", false},
                      IdRow{"braces", "{0b5e6f2a-8c1d-4e3f-9a7b-1c2d3e4f5a6b}", false},
                      IdRow{"urn", "urn:uuid:0b5e6f2a-8c1d-4e3f-9a7b-1c2d3e4f5a6b", false},
                      IdRow{"no_hyphens", "0b5e6f2a8c1d4e3f9a7b1c2d3e4f5a6b", false},
                      IdRow{"hyphen_moved", "0b5e6f2a8-c1d-4e3f-9a7b-1c2d3e4f5a6b", false},
                      IdRow{"not_hex", "0b5e6f2a-8c1d-4e3f-9a7b-1c2d3e4f5a6g", false},
                      IdRow{"transient_building", ".building-a1B2c3", false},
                      IdRow{"dot_dot", "..", false},
                      IdRow{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Identifiers, NewOnesAreCanonicalVersionFour) {
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_identifier();
        ASSERT_TRUE(validate_id(id).has_value()) << id;
        // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds the version.
        EXPECT_EQ(id[14], '4');
        // Index 19 starts the fourth group. Its top two bits are fixed to 10, which leaves 8, 9, a
        // or b.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    }
}

TEST(Identifiers, RevisionPathChecksBothIdsFirstProjectFirst) {
    const std::string good = new_identifier();
    // One identifier serves for both places, because only the form is checked and not whether such
    // a project exists.
    EXPECT_EQ(revision_path("/r", good, good).value(), fs::path("/r") / good / "revisions" / good);
    EXPECT_EQ(revision_path("/r", "../x", good).error(), "Invalid project or revision ID.");
    EXPECT_EQ(revision_path("/r", good, "../x").error(), "Invalid project or revision ID.");
}

// The result tells whether a file was removed; a second call finds nothing and returns false
// instead of throwing.
TEST(Identifiers, RemoveRevisionFileSwallowsErrors) {
    const fs::path folder = fresh_folder("remove");
    write_text(folder / "model.bin", "x");
    EXPECT_TRUE(remove_revision_file(folder, "model.bin"));
    EXPECT_FALSE(remove_revision_file(folder, "model.bin"));
    EXPECT_FALSE(fs::exists(folder / "model.bin"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillmere::projects
