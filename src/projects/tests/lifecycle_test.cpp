// Whole projects: the name rules, create, duplicate, rename and delete, with failures injected
// into the file layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "commit_fixture.hpp"
#include "projects/lifecycle.hpp"
#include "projects/listing.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

// Runs whole-project operations against a real store on disk and checks both the returned value
// and what the folder then holds. Tests swap store.files for a layer that counts or fails calls,
// run one operation, and put real_files() back before they look at the result, since the swapped
// layer is a local object and would disturb the checks. The fixture takes the only change permit
// when it is built, so the create, duplicate, rename and delete calls can all borrow it. Table
// tests further down reuse the fixture for crash leftovers and for disk errors.
struct Lifecycle : CommitFixture {
    tl::runtime::Semaphore change_lock{1};
    // Initialised from change_lock, so it must stay declared after it. Members are also destroyed
    // in reverse order, which ends the permit before its semaphore.
    std::optional<ChangePermit> permit = change_lock.try_acquire();
    // Dereferences without a check: the semaphore starts at one and this fixture is the first to
    // ask, so the permit is there for the whole test.
    const ChangePermit& held() { return *permit; }

    std::vector<std::string> listed_names() {
        std::vector<std::string> names;
        // value() throws when the listing fails, so a broken listing fails the test and cannot
        // pass for an empty one. The order of the listing is kept, which the rename test relies
        // on.
        const auto listed = list_projects_in_store(store).value();
        for (const auto& summary : listed) names.push_back(summary.name);
        return names;
    }
    // Every entry of the root, hidden ones too.
    std::set<std::string> root_entries() {
        // A set, because directory order is unspecified: two snapshots taken before and after an
        // operation compare equal exactly when the same entries are there.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(store.root)) names.insert(entry.path().filename().string());
        return names;
    }
    // A project with two committed revisions ("Box" current after an undo of "Box v2"), three
    // asset files, a sub-folder and a link in its assets, and a conversation line.
    Project box_with_history() {
        Project project = make_project("Box");
        EXPECT_TRUE(commit(project.id, "Box").has_value());
        EXPECT_TRUE(commit(project.id, "Box v2").has_value());
        // Loads after the commits, since the project from make_project does not have the two
        // revisions they wrote. The cursor counts the revisions in force, so 1 of 2 leaves the
        // second stored but undone.
        Project loaded = load_history(store, project.id).value();
        loaded.cursor = 1;  // "Box v2" undone
        loaded.name = "Box";
        append_line(loaded, {"user", "make it a box", {}});
        EXPECT_TRUE(save_project(store, loaded).has_value());
        const fs::path assets = store.project_folder(project.id) / "assets";
        fs::create_directories(assets / "sub");
        // Much bigger than the other two assets, so a copy cut short shows up when the duplicate
        // tests compare the bytes.
        write_text(assets / "m0123456789.model", std::string(300'000, 'm'));
        write_text(assets / "m0123456789.json", "{\"id\":\"m0123456789\"}");
        write_text(assets / "p0123456789.profile", "outline");
        write_text(assets / "sub" / "inner.txt", "not copied");
        // The link points at a real asset, so a copy that followed links would produce a fourth
        // file and break the exact list of names in the duplicate test.
        fs::create_symlink(assets / "p0123456789.profile", assets / "link.profile");
        // Read back from disk, so that callers get the undone state as it was saved.
        return load_history(store, project.id).value();
    }
};

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// ---- names ---------------------------------------------------------------------------------

TEST_F(Lifecycle, CleaningANameCollapsesWhiteSpaceAndCountsScalars) {
    // One letter over the limit of 90 that the accepted rows reach exactly.
    const std::string too_long = repeat("a", 91);
    // The limit applies after trimming: two spaces, 90 letters and two spaces are 94 characters
    // and still pass. White space inside a name shrinks to one space whatever its kind, while a
    // name with nothing else in it is refused for its length.
    const struct {
        std::string text;
        std::optional<std::string> cleaned;  // none: refused with `refusal`
        // Rows that give two values take this default, so only the refusals for forbidden
        // characters name a sentence. Accepted rows carry it unused.
        std::string_view refusal = name_length_sentence;
    } rows[] = {
        {"  Box  ", "Box"},
        {" Box\t\tLid ", "Box Lid"},
        {"\u3000Box\u2028\u00A0Lid\u0085", "Box Lid"},
        {"Box\u200BLid", "Box\u200BLid"},  // zero width space is not white space
        {repeat("\u00E9", 90), repeat("\u00E9", 90)},
        {"  " + repeat("b", 90) + "  ", repeat("b", 90)},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {too_long, std::nullopt},
        // Characters that hide or reorder what a name shows; a line break is white space.
        {std::string("Box\0Lid", 7), std::nullopt, name_characters_sentence},
        {"Box\aLid", std::nullopt, name_characters_sentence},
        {"Box\x1b[31mLid", std::nullopt, name_characters_sentence},
        {"Box\u0080Lid", std::nullopt, name_characters_sentence},
        {"Box\u202Edil", std::nullopt, name_characters_sentence},
        {"\u2067Box", std::nullopt, name_characters_sentence},
        {"Box\u200FLid", std::nullopt, name_characters_sentence},
        {"Box\nLid", "Box Lid"},
        {"Box\r\nLid\n", "Box Lid"},
        {"Box \u05D0\u05D1", "Box \u05D0\u05D1"},  // right-to-left letters themselves are fine
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto cleaned = clean_project_name(row.text);
        // The optional chooses the branch: a row with a cleaned text must succeed with exactly
        // that text, a row without one must fail with its own sentence.
        if (row.cleaned) {
            ASSERT_TRUE(cleaned.has_value()) << cleaned.error();
            EXPECT_EQ(*cleaned, *row.cleaned);
        } else {
            EXPECT_EQ(cleaned.error(), row.refusal);
        }
    }
}

// A rename refuses what the cleaning refuses and leaves the design as it was.
TEST_F(Lifecycle, ARenameToANameWithADirectionMarkChangesNothing) {
    const Project project = make_project("Box");
    auto renamed = rename_project_in_store(store, held(), project.id, "Box\u202Edil");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error(), name_characters_sentence);
    // Loaded from disk again, because the refusal alone would not show that nothing had been
    // written before it.
    EXPECT_EQ(load_history(store, project.id)->name, "Box");
}

TEST_F(Lifecycle, UniqueNamesCompareFullLowerCaseAndContinueNumbering) {
    const std::string ninety = repeat("n", 90);
    // 87 letters, a space, two letters: cut to 88 it ends in the space, which goes.
    const std::string spaced = repeat("a", 87) + " bb";
    // A trailing number is continued only when the name before it is taken too: with "Box" and
    // "Box 2" there, "Box 2" becomes "Box 3", but with "Box 2" alone it becomes "Box 2 2". A 1
    // does not count as numbering, so "Box 1" gives "Box 1 2", while "+5" and "05" both read as 5
    // and give "Box 6". Numbers already taken in another case are skipped, as "box 3" is on the
    // way to "Box 4". A long name is cut to make room: 88 letters and " 2" make 90.
    const struct {
        std::vector<std::string> existing;
        std::string wanted;
        bool except_first;
        std::string expected;
    } rows[] = {
        {{}, "Box", false, "Box"},
        {{"Box"}, "box", false, "box 2"},
        {{"Box"}, "Box", true, "Box"},
        {{"  Box "}, "Box", false, "Box 2"},
        {{"Box", "Box 2"}, "Box 2", false, "Box 3"},
        {{"Box 2"}, "Box 2", false, "Box 2 2"},
        {{"Box 1000"}, "Box 1000", false, "Box 1000 2"},
        {{"Box", "Box 999"}, "Box 999", false, "Box 1000"},
        {{"Box", "Box 1"}, "Box 1", false, "Box 1 2"},
        {{"Box", "Box +5"}, "Box +5", false, "Box 6"},
        {{"Box", "Box 05"}, "Box 05", false, "Box 6"},
        {{"Box", "Box 2", "box 3"}, "Box", false, "Box 4"},
        {{"Box", "Box 2"}, "  Box   2 ", false, "Box 3"},
        {{ninety}, ninety, false, repeat("n", 88) + " 2"},
        {{spaced}, spaced, false, repeat("a", 87) + " 2"},
        {{"\u00C9T\u00C9"}, "\u00E9t\u00E9", false, "\u00E9t\u00E9 2"},
        {{"\u03A3\u0391\u03A3"}, "\u03C3\u03B1\u03C3", false, "\u03C3\u03B1\u03C3 2"},
        // The full mapping of U+0130 is "i" and a combining dot, so it does not clash with "i".
        {{"\u0130stanbul"}, "istanbul", false, "istanbul"},
        {{"\u0130stanbul"}, "i\u0307stanbul", false, "i\u0307stanbul 2"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wanted);
        // Each row gets a store of its own, since names left by an earlier row would clash with
        // the next one's.
        ProjectStore local = ProjectStore::open(base / ("names-" + std::to_string(index++))).value();
        std::optional<std::string> first_id;
        for (const std::string& name : row.existing) {
            // Written straight to disk and not through create_project_folder, which would trim the
            // name: the row with "  Box " needs the padding to reach the stored file. The folder
            // has to exist before save_project writes into it.
            Project p{};
            p.id = new_identifier();
            p.sessionId = new_identifier();
            p.name = name;
            fs::create_directories(local.project_folder(p.id));
            ASSERT_TRUE(save_project(local, p).has_value());
            // Keeps the first project's id only, the one a row can exempt.
            if (!first_id) first_id = p.id;
        }
        // The exempted project does not clash with its own name, so "Box" stays "Box" for the
        // project that already has it. With no id, every stored name counts.
        auto unique = unique_project_name(local, row.wanted,
                                          row.except_first ? first_id : std::optional<std::string>());
        ASSERT_TRUE(unique.has_value()) << unique.error();
        EXPECT_EQ(*unique, row.expected);
    }
    // White space alone is refused here as in clean_project_name, and not replaced by a default
    // name as creating does.
    EXPECT_EQ(unique_project_name(store, "   ").error(), name_length_sentence);
}

// ---- creating --------------------------------------------------------------------------------

TEST_F(Lifecycle, CreatingMakesAnEmptyProjectUnderTheTrimmedName) {
    // Creating is more lenient than renaming: it trims the ends but keeps inner white space,
    // replaces a blank name by "Untitled model", and cuts a long name to 90 characters where a
    // rename refuses it. The row with 95 accented letters shows that the cut counts characters, as
    // 90 bytes would leave 45 of them.
    const struct {
        std::string given;
        std::string name;
    } rows[] = {
        {"   ", "Untitled model"},
        {"", "Untitled model"},
        {"  Box  \t Lid ", "Box  \t Lid"},
        {repeat("x", 100), repeat("x", 90)},
        {repeat("\u00E9", 95), repeat("\u00E9", 90)},
        {"Untitled model", "Untitled model"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        auto created = create_project_folder(store, held(), row.given);
        ASSERT_TRUE(created.has_value()) << created.error();
        EXPECT_EQ(created->name, row.name);
        auto loaded = load_history(store, created->id);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(loaded->name, row.name);
        EXPECT_NE(loaded->sessionId, loaded->id);
        EXPECT_EQ(loaded->cursor, 0u);
        EXPECT_EQ(loaded->epoch, 0u);
        EXPECT_TRUE(loaded->revisions.empty());
        EXPECT_TRUE(loaded->messages.empty());
        EXPECT_TRUE(loaded->history.empty());
        // The revisions folder is made at once, while an assets folder is absent until something
        // needs it.
        EXPECT_TRUE(fs::is_empty(store.project_folder(created->id) / "revisions"));
        EXPECT_FALSE(fs::exists(store.project_folder(created->id) / "assets"));
    }
    // Names are not made unique by creating.
    const auto names = listed_names();
    // Three rows end up with this name: the one of spaces, the empty one and the one that asks for
    // it outright. None of them gets a number.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Untitled model"), 3);
}

TEST_F(Lifecycle, ACreateThatFailsAnywhereLeavesNoListedProject) {
    // Each round fails a different call of the create. Once fail_at passes the number of calls a
    // create makes, no fault is met and the create succeeds, so both branches below are needed.
    for (int fail_at = 1; fail_at <= 40; ++fail_at) {
        SCOPED_TRACE(fail_at);
        FaultyFiles faulty;
        faulty.fail_at = fail_at;
        store.files = &faulty;
        auto created = create_project_folder(store, held(), "Box");
        store.files = &real_files();
        const auto names = listed_names();
        if (created) {
            EXPECT_THAT(names, ElementsAre("Box"));
            // Empties the list again, so that the next round's check for exactly one name or none
            // still holds.
            ASSERT_TRUE(delete_project_folder(store, held(), created->id).has_value());
        } else {
            EXPECT_THAT(names, IsEmpty());
        }
    }
}

// ---- duplicating -----------------------------------------------------------------------------

TEST_F(Lifecycle, ADuplicateCopiesTheCurrentRevisionAndTheAssetFilesOnly) {
    const Project source = box_with_history();
    // The raw text is kept because equal text at the end shows that duplicating did not rewrite
    // the source, not even with the same values.
    const std::string source_json = file_text(store.project_folder(source.id) / "project.json");
    auto copy = duplicate_project_folder(store, held(), source.id);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_NE(copy->id, source.id);
    EXPECT_NE(copy->sessionId, source.sessionId);
    EXPECT_EQ(copy->name, "Box 2");
    auto loaded = load_history(store, copy->id).value();
    ASSERT_EQ(loaded.revisions.size(), 1u);
    // The copy starts a history of its own: one revision, so cursor and epoch are both 1 whatever
    // the source had reached.
    EXPECT_EQ(loaded.cursor, 1u);
    EXPECT_EQ(loaded.epoch, 1u);
    EXPECT_TRUE(loaded.messages.empty());
    ASSERT_EQ(loaded.history.size(), 1u);
    EXPECT_EQ(loaded.history[0].label, "Copy of \"Box\"");
    EXPECT_EQ(loaded.history[0].source, RevisionSource::Editor);
    // The current revision is the first one, "Box", not the undone "Box v2".
    EXPECT_EQ(load_recipe(store, copy->id, loaded.revisions[0])->title, "Box 2");
    EXPECT_TRUE(load_revision_model(store, copy->id, loaded.revisions[0]).has_value());

    const fs::path from = store.project_folder(source.id) / "assets";
    const fs::path to = store.project_folder(copy->id) / "assets";
    // The set sorts the names, so the ordered match below does not depend on directory order. The
    // sub-folder and the link of box_with_history must be missing from it.
    std::set<std::string> copied;
    for (const auto& entry : fs::directory_iterator(to)) copied.insert(entry.path().filename().string());
    EXPECT_THAT(copied, ElementsAre("m0123456789.json", "m0123456789.model", "p0123456789.profile"));
    for (const std::string& name : copied) EXPECT_EQ(file_text(to / name), file_text(from / name)) << name;

    EXPECT_EQ(file_text(store.project_folder(source.id) / "project.json"), source_json);
    // The list of projects does not show hidden entries, so the root itself is searched for a
    // working folder left behind.
    EXPECT_THAT(names_starting(store.root, ".building-"), IsEmpty());

    // Duplicating again numbers on; duplicating the copy continues the numbering of "Box".
    EXPECT_EQ(duplicate_project_folder(store, held(), source.id)->name, "Box 3");
    // The copy is named "Box 2". As "Box" exists too, its number is continued, past the "Box 3"
    // made just before, and does not become "Box 2 2".
    EXPECT_EQ(duplicate_project_folder(store, held(), copy->id)->name, "Box 4");
}

TEST_F(Lifecycle, ATitleWithCharactersThatDoNotShowNamesTheDesignWithoutThem) {
    // A title from a file or a peer may hold them; the design's name, which lists, dialogs and
    // copies show, never does.
    Project project = make_project("Lamp");
    // Each hidden character turns into white space and is not merely dropped: U+202E stands
    // between "for" and "the" with no space around it, yet the name reads "for the". The bell
    // before a space adds no second one, because runs collapse. A name typed for a rename with the
    // same characters is refused instead.
    ASSERT_TRUE(commit(project.id, "Lamp\u0007 for\u202ethe\thall").has_value());
    EXPECT_EQ(load_history(store, project.id)->name, "Lamp for the hall");
    auto copy = duplicate_project_folder(store, held(), project.id);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_EQ(copy->name, "Lamp for the hall 2");
}

TEST_F(Lifecycle, ADuplicateOfAProjectWithoutRevisionsHasNone) {
    const Project source = make_project("Empty");
    auto copy = duplicate_project_folder(store, held(), source.id);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    auto loaded = load_history(store, copy->id).value();
    EXPECT_EQ(loaded.name, "Empty 2");
    EXPECT_TRUE(loaded.revisions.empty());
    EXPECT_TRUE(loaded.history.empty());
    EXPECT_EQ(loaded.cursor, 0u);
    // With no revision to copy, the epoch stays at 0 where a copy with one starts at 1.
    EXPECT_EQ(loaded.epoch, 0u);
    EXPECT_FALSE(fs::exists(store.project_folder(copy->id) / "assets"));
}

TEST_F(Lifecycle, ADuplicateThatFailsAtAnyCallLeavesNothingBehind) {
    const Project source = box_with_history();
    // Hidden entries are part of this snapshot, so a half-built copy left in the root shows up as
    // a difference.
    const std::set<std::string> before = root_entries();
    const std::string source_json = file_text(store.project_folder(source.id) / "project.json");
    // A run with no fault set, made only to learn how many file calls a duplicate takes. The loop
    // below can then fail each of them once.
    FaultyFiles counting;
    store.files = &counting;
    auto clean = duplicate_project_folder(store, held(), source.id);
    store.files = &real_files();
    ASSERT_TRUE(clean.has_value());
    // Removed directly on disk, so the root matches the snapshot again before the failing runs
    // start.
    fs::remove_all(store.project_folder(clean->id));
    const int calls = counting.calls;
    int failures = 0;
    for (int fail_at = 1; fail_at <= calls; ++fail_at) {
        SCOPED_TRACE(fail_at);
        FaultyFiles faulty;
        faulty.fail_at = fail_at;
        store.files = &faulty;
        auto copy = duplicate_project_folder(store, held(), source.id);
        store.files = &real_files();
        if (!copy) {
            ++failures;
            // The whole root is compared, not the list of projects: a failed duplicate has to
            // clear away its own partial folder, hidden or not.
            EXPECT_EQ(root_entries(), before);
            continue;
        }
        // Some calls may fail without harm (an optional file of the revision); the copy is
        // then whole all the same.
        const fs::path assets = store.project_folder(copy->id) / "assets";
        // A run that reports success in spite of the fault must have a complete copy, so the
        // largest asset is compared byte for byte.
        EXPECT_EQ(file_text(assets / "m0123456789.model"),
                  file_text(store.project_folder(source.id) / "assets" / "m0123456789.model"));
        EXPECT_TRUE(load_recipe(store, copy->id, load_history(store, copy->id)->revisions.at(0)).has_value());
        // Takes the finished copy away, otherwise the next failing run would be compared with a
        // snapshot that lacks it.
        fs::remove_all(store.project_folder(copy->id));
    }
    // Guards against a test that passes because the faults never bite. If a duplicate took 41
    // calls, at least 21 of them would have to make it fail.
    EXPECT_GT(failures, calls / 2);
    EXPECT_EQ(file_text(store.project_folder(source.id) / "project.json"), source_json);
}

// ---- renaming --------------------------------------------------------------------------------

TEST_F(Lifecycle, RenamingAddsARevisionAndRaisesTheEpochUnlessTheNameIsTheSame) {
    const Project project = make_project("Box");
    ASSERT_TRUE(commit(project.id, "Box").has_value());
    const Project other = make_project("Other");
    // Sets both file times by hand, one second apart, because two projects made in quick
    // succession could carry the same time and the order of the listing, newest first, would be
    // left to chance.
    for (const auto& [p, seconds] : {std::pair{project, 1'700'000'000}, std::pair{other, 1'700'000'001}}) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (store.project_folder(p.id) / "project.json").c_str(), times, 0), 0);
    }
    const std::string before = file_text(store.project_folder(project.id) / "project.json");

    // Cleans to "Box", the name it already has, so nothing is written: the epoch stays at the 1
    // that the commit gave it and project.json keeps its text.
    auto same = rename_project_in_store(store, held(), project.id, "  Box ");
    ASSERT_TRUE(same.has_value()) << same.error();
    EXPECT_EQ(same->epoch, 1u);
    EXPECT_EQ(file_text(store.project_folder(project.id) / "project.json"), before);
    // Other is newer until the rename rewrites Box's project.json.
    EXPECT_THAT(listed_names(), ElementsAre("Other", "Box"));

    // A change of case alone is a real rename. It adds a second revision, raises the epoch from 1
    // to 2 and gives project.json a new time, which moves the project to the front of the list.
    auto renamed = rename_project_in_store(store, held(), project.id, "box");
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    EXPECT_EQ(renamed->name, "box");
    EXPECT_EQ(renamed->epoch, 2u);
    ASSERT_EQ(renamed->revisions.size(), 2u);
    EXPECT_EQ(renamed->cursor, 2u);
    EXPECT_EQ(renamed->history.back().label, "Rename the model to \"box\"");
    EXPECT_EQ(renamed->history.back().source, RevisionSource::Editor);
    EXPECT_EQ(load_recipe(store, project.id, renamed->revisions.back())->title, "box");
    EXPECT_EQ(load_history(store, project.id)->name, "box");
    // Empty after the rename, although a commit on the same project came before it.
    EXPECT_FALSE(store.last_commit.has_value());
    EXPECT_THAT(listed_names(), ElementsAre("box", "Other"));

    // Names need not be unique.
    EXPECT_EQ(rename_project_in_store(store, held(), other.id, "BOX")->name, "BOX");
}

TEST_F(Lifecycle, RenamingDropsTheRedoBranchAndAProjectWithoutRevisionsGetsNone) {
    const Project project = make_project("Box");
    for (const char* title : {"Box", "Box v2", "Box v3"}) ASSERT_TRUE(commit(project.id, title).has_value());
    Project undone = load_history(store, project.id).value();
    const std::string first = undone.revisions[0];
    // Puts two of the three revisions on the redo branch. The rename keeps the first and adds its
    // own, so two remain where keeping all would give four.
    undone.cursor = 1;
    ASSERT_TRUE(save_project(store, undone).has_value());
    auto renamed = rename_project_in_store(store, held(), project.id, "Crate");
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    ASSERT_EQ(renamed->revisions.size(), 2u);
    EXPECT_EQ(renamed->revisions[0], first);
    EXPECT_EQ(renamed->history.size(), 2u);
    EXPECT_EQ(renamed->cursor, 2u);

    const Project empty = make_project("Empty");
    auto plain = rename_project_in_store(store, held(), empty.id, "Still empty");
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(plain->name, "Still empty");
    // The epoch rises from 0 to 1 although no revision is written, so the epoch counts changes and
    // not revisions.
    EXPECT_EQ(plain->epoch, 1u);
    EXPECT_TRUE(plain->revisions.empty());
    EXPECT_TRUE(fs::is_empty(revisions_folder(empty)));
}

TEST_F(Lifecycle, RenameAndDeleteAreRefusedOnlyWhileThisProjectIsEdited) {
    const Project edited = make_project("Edited");
    const Project other = make_project("Other");
    // A new project has epoch 0, which is what is passed here. The edit lasts as long as the
    // ticket in start is held, so start has to stay alive through the refusals below.
    auto start = check_edit_allowed(store, edited.id, 0);
    ASSERT_TRUE(start.has_value());
    // The second row fixes the order of the checks: the project is being edited and the name is
    // blank, and the sentence about the name wins. The third shows that an edit blocks its own
    // project only.
    const struct {
        std::string id;
        std::string name;
        std::string sentence;  // empty: allowed
    } renames[] = {
        {edited.id, "New", std::string(rename_while_editing_sentence)},
        {edited.id, "   ", std::string(name_length_sentence)},  // the name is checked first
        {other.id, "New", ""},
        {"not-an-id", "New", std::string(invalid_id_sentence)},
    };
    for (const auto& row : renames) {
        SCOPED_TRACE(row.id + " " + row.name);
        auto renamed = rename_project_in_store(store, held(), row.id, row.name);
        if (row.sentence.empty()) {
            EXPECT_TRUE(renamed.has_value()) << renamed.error();
        } else {
            EXPECT_EQ(renamed.error(), row.sentence);
        }
    }
    EXPECT_EQ(delete_project_folder(store, held(), edited.id).error(), delete_while_editing_sentence);
    EXPECT_TRUE(delete_project_folder(store, held(), other.id).has_value());
    // Ends the edit. The same delete that was refused above now goes through, so the ticket was
    // the only obstacle.
    start->ticket.release();
    EXPECT_TRUE(delete_project_folder(store, held(), edited.id).has_value());
    EXPECT_THAT(listed_names(), IsEmpty());
}

// ---- deleting --------------------------------------------------------------------------------

// Removal refuses to take folders away.
struct KeepsFolders : FileLayer {
    // Sets errno as the real call would, because the error text of the delete is made from it. The
    // other calls are inherited, so moving the folder still works and only its removal fails.
    int rmdir(const char*) const override {
        errno = ENOTEMPTY;
        return -1;
    }
};

TEST_F(Lifecycle, DeletingMovesTheFolderToATrashNameAndRemovesIt) {
    const Project project = make_project("Box");
    ASSERT_TRUE(commit(project.id, "Box").has_value());
    ASSERT_TRUE(delete_project_folder(store, held(), project.id).has_value());
    EXPECT_FALSE(fs::exists(store.project_folder(project.id)));
    // Covers the trash name as well as the project's folder, as neither may remain after a
    // complete delete.
    EXPECT_THAT(root_entries(), IsEmpty());

    // When the removal fails after the move, the project has left the list all the same.
    const Project stuck = make_project("Stuck");
    KeepsFolders keeps;
    store.files = &keeps;
    auto deleted = delete_project_folder(store, held(), stuck.id);
    store.files = &real_files();
    EXPECT_EQ(deleted.error(), system_message(ENOTEMPTY));
    EXPECT_THAT(listed_names(), IsEmpty());
    const auto left = root_entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with(".deleted-"));
    // The prefix ".deleted-" is 9 characters long, and what follows has to be a valid id. It is a
    // new one and not the project's own.
    EXPECT_TRUE(validate_id(left.begin()->substr(9)).has_value());
    EXPECT_NE(left.begin()->substr(9), stuck.id);
}

TEST_F(Lifecycle, ADeleteThatCannotMoveTheFolderLeavesTheProjectIntact) {
    const Project project = make_project("Box");
    ASSERT_TRUE(commit(project.id, "Box").has_value());
    // A project with a cut-off project.json. It is still listed, under its folder name since no
    // name can be read, and it serves below to show a delete that is refused before anything
    // moves.
    const fs::path broken = store.root / new_identifier();
    fs::create_directories(broken);
    write_text(broken / "project.json", "{\"id\":");
    // Nine failing renames use up the whole retry: nine attempts with eight pauses between them,
    // doubling from 10 to 160 and then held at 300, where another doubling would give 320. The
    // last two rows fail a single rename, so a second attempt would succeed and the delete would
    // go through. Getting an error and no pauses shows that these errors end it at once.
    const struct {
        std::string what;
        int renames_failing;
        int error;
        std::string sentence;
        std::vector<long> pauses;
    } rows[] = {
        {"held for the whole retry", 9, EBUSY,
         "Couldn't delete the project: another program has one of its files open (" +
             system_message(EBUSY) + ").",
         {10, 20, 40, 80, 160, 300, 300, 300}},
        {"held by a running program", 9, ETXTBSY,
         "Couldn't delete the project: another program has one of its files open (" +
             system_message(ETXTBSY) + ").",
         {10, 20, 40, 80, 160, 300, 300, 300}},
        {"access denied is not retried", 1, EACCES, system_message(EACCES), {}},
        {"folder gone is not retried", 1, ENOENT, system_message(ENOENT), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FaultyFiles faulty;
        faulty.renames_failing = row.renames_failing;
        faulty.rename_error = row.error;
        store.files = &faulty;
        auto deleted = delete_project_folder(store, held(), project.id);
        store.files = &real_files();
        EXPECT_EQ(deleted.error(), row.sentence);
        EXPECT_EQ(faulty.pauses, row.pauses);
        EXPECT_THAT(listed_names(), UnorderedElementsAre(broken.filename().string(), "Box"));
        // Loading the model shows that the folder is still in its place with its contents, which
        // the listing alone would not.
        EXPECT_TRUE(load_revision_model(store, project.id, load_history(store, project.id)->revisions[0]));
    }
    // Let go within the retry: the delete goes through.
    FaultyFiles briefly;
    // Three attempts fail and the fourth moves the folder, hence three pauses and no more.
    briefly.renames_failing = 3;
    store.files = &briefly;
    EXPECT_TRUE(delete_project_folder(store, held(), project.id).has_value());
    store.files = &real_files();
    EXPECT_THAT(briefly.pauses, ElementsAre(10, 20, 40));

    // A project.json that does not load cannot be deleted this way.
    auto refused = delete_project_folder(store, held(), broken.filename().string());
    EXPECT_THAT(refused.error(), HasSubstr("EOF while parsing"));
    EXPECT_TRUE(fs::exists(broken / "project.json"));
    // An id in braces is refused as invalid, although the id inside them is well formed.
    EXPECT_EQ(delete_project_folder(store, held(), "{" + new_identifier() + "}").error(), invalid_id_sentence);
}

// ---- what a crash leaves ---------------------------------------------------------------------

// Design folders in the states a killed create can leave, and ones that must stay whatever
// they lack.
struct LeftoverRow {
    const char* name;
    // Called once the folder itself exists, so a row adds only what goes inside it. Doing nothing
    // leaves it empty.
    std::function<void(const fs::path& folder)> fill;
    bool leftover;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const LeftoverRow& row, std::ostream* os) { *os << row.name; }

// The shape of the store's temporary names: a dot, a full id and ".saving". The clean-up goes by
// this shape, as the near misses in the later test show.
const std::string saving_file = "." + std::string("0f0f0f0f-0000-4000-8000-000000000009") + ".saving";

// A folder is a leftover only if it holds nothing beyond an empty revisions folder and temporary
// files. Links count as content without being followed: the project.json link leads nowhere, so a
// test that followed it would find no file and give the folder up for removal, and a linked
// revisions folder must not pass for an empty one.
const LeftoverRow leftover_rows[] = {
    {"an empty folder", [](const fs::path&) {}, true},
    {"only an empty revisions folder", [](const fs::path& f) { fs::create_directories(f / "revisions"); }, true},
    {"revisions and project.json being written",
     [](const fs::path& f) {
         fs::create_directories(f / "revisions");
         write_text(f / saving_file, "{\"id\":");
     },
     true},
    {"a design", [](const fs::path& f) { write_text(f / "project.json", "{}"); }, false},
    {"a design whose project.json is a link", [](const fs::path& f) { fs::create_symlink("/nowhere", f / "project.json"); },
     false},
    {"revisions without project.json",
     [](const fs::path& f) { fs::create_directories(f / "revisions" / "33333333-3333-4333-8333-333333333331"); }, false},
    {"assets without project.json", [](const fs::path& f) { write_text(f / "assets", "x"); }, false},
    {"a file of another name", [](const fs::path& f) { write_text(f / "notes.txt", "mine"); }, false},
    {"revisions that is a link", [](const fs::path& f) { fs::create_directory_symlink("/tmp", f / "revisions"); }, false},
};

struct Leftovers : Lifecycle, ::testing::WithParamInterface<LeftoverRow> {};

TEST_P(Leftovers, AreOnlyTheFoldersACreateLeftUnfinished) {
    const fs::path folder = store.root / "0f0f0f0f-0000-4000-8000-000000000001";
    fs::create_directories(folder);
    GetParam().fill(folder);
    const auto found = leftover_folders(store.root);
    // Looks for this one folder in the result and compares the answer with the row, so one line
    // checks both the folders to be taken and those to be kept.
    EXPECT_EQ(std::find(found.begin(), found.end(), folder) != found.end(), GetParam().leftover);
}
INSTANTIATE_TEST_SUITE_P(Table, Leftovers, ::testing::ValuesIn(leftover_rows));

TEST_F(Lifecycle, LeftoverTemporaryFilesAreTheStoresOwnFromBeforeTheStart) {
    const Project project = make_project("Box");
    const fs::path folder = store.project_folder(project.id);
    // The start is set an hour back, so that files can lie on either side of it: old_file dates
    // its files a minute earlier, while a file written now is newer.
    const auto started = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto old_file = [&](const fs::path& path) {
        write_text(path, "x");
        fs::last_write_time(path, started - std::chrono::minutes(1));
    };
    old_file(base / saving_file);
    old_file(folder / "revisions" / saving_file);
    old_file(folder / ".victim.obj.quillmere-saving-0123abcd");  // not the store's name
    // Ends in ".saving" but has only the first eight digits of an id, so it does not match.
    old_file(folder / ".0f0f0f0f.saving");
    // The name matches in full and only the time keeps it out, as the file may belong to a save
    // still under way.
    write_text(folder / ("." + new_identifier() + ".saving"), "being written now");
    fs::create_directories(base / "elsewhere");
    old_file(base / "elsewhere" / saving_file);
    // Links are not followed: otherwise the file in "elsewhere" would be found a second time under
    // "linked".
    fs::create_directory_symlink(base / "elsewhere", folder / "linked");
    auto found = leftover_saving_files(base, started);
    // The search promises no order, while the match below expects the paths sorted.
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found, ElementsAre(base / saving_file, base / "elsewhere" / saving_file,
                                   folder / "revisions" / saving_file));
}

// A create killed at any point leaves nothing listed and nothing that the next start's
// cleanup would not take.
TEST_F(Lifecycle, ACreateIsAssembledOutOfSight) {
    // Counts the calls of a whole create. The project it makes stays in the root and must still
    // load after every round below.
    FaultyFiles counting;
    store.files = &counting;
    ASSERT_TRUE(create_project_folder(store, held(), "Box").has_value());
    store.files = &real_files();
    for (int stop_at = 1; stop_at <= counting.calls; ++stop_at) {
        SCOPED_TRACE(stop_at);
        // Every call from `stop_at` on fails: the moment a kill would have stopped it.
        struct Stops : FaultyFiles {
            int from = 0;
            // Counts first and compares afterwards, so the call numbered from fails as well: with
            // from at 3, calls 1 and 2 go through and the third and later ones fail. The overrides
            // hand on to FileLayer directly, so that FaultyFiles does not count the same call
            // again.
            bool stopped() const { return ++calls >= from; }
            int mkdir(const char* p, mode_t m) const override { return stopped() ? -1 : FileLayer::mkdir(p, m); }
            int open(const char* p, int f, mode_t m) const override { return stopped() ? -1 : FileLayer::open(p, f, m); }
            ssize_t write(int fd, const void* b, std::size_t n) const override {
                return stopped() ? -1 : FileLayer::write(fd, b, n);
            }
            int fsync(int fd) const override { return stopped() ? -1 : FileLayer::fsync(fd); }
            int rename(const char* a, const char* b) const override { return stopped() ? -1 : FileLayer::rename(a, b); }
            // Removal fails from the first call on, because a killed process tidies nothing up.
            // The create's own clean-up would otherwise hide what a kill leaves behind.
            int unlink(const char*) const override { return -1; }
            int rmdir(const char*) const override { return -1; }
        } stops;
        stops.from = stop_at;
        // The overrides return -1 without setting errno, so a plausible error is put there for the
        // code that reads it.
        errno = EIO;
        store.files = &stops;
        (void)create_project_folder(store, held(), "Cut");
        store.files = &real_files();
        // Stands in for the clean-up at the next start, on real files. Whatever remains after it
        // has to be a project that loads, and an entry of any other kind fails the check below.
        for (const fs::path& left : leftover_folders(store.root)) ASSERT_TRUE(remove_tree(left).has_value());
        for (const auto& entry : fs::directory_iterator(store.root))
            EXPECT_TRUE(load_history(store, entry.path().filename().string()).has_value()) << entry.path();
    }
}

}  // namespace
}  // namespace quillmere::projects

namespace quillmere::projects {
namespace {

// ---- writes on a full or read-only disk --------------------------------------------------------

// The errors of a read-only folder, one out of inodes, one out of bytes and a quota.
struct DiskFault {
    const char* name;
    int error;
};
void PrintTo(const DiskFault& row, std::ostream* os) { *os << row.name; }

class FullOrReadOnly : public Lifecycle, public ::testing::WithParamInterface<DiskFault> {};

// Whichever call of a write fails, the sentence says what was not saved: never the system's
// bare message.
TEST_P(FullOrReadOnly, EveryWriteNamesWhatItCouldNotSave) {
    const int error = GetParam().error;
    // The system's own text for this error, which each sentence has to contain but may not consist
    // of alone.
    const std::string bare = system_message(error);
    const Project source = box_with_history();
    using Write = std::function<std::expected<void, std::string>()>;
    // Each entry runs with the failing layer already in place. Create and duplicate switch to real
    // files before they delete what they made, since a fault not yet met would otherwise strike
    // the clean-up and be taken for an error of the write.
    const std::vector<std::pair<std::string, Write>> writes = {
        {"create", [&]() -> std::expected<void, std::string> {
             auto made = create_project_folder(store, held(), "Box");
             if (!made) return std::unexpected(made.error());
             store.files = &real_files();
             return delete_project_folder(store, held(), made->id);
         }},
        {"duplicate", [&]() -> std::expected<void, std::string> {
             auto copy = duplicate_project_folder(store, held(), source.id);
             if (!copy) return std::unexpected(copy.error());
             store.files = &real_files();
             return delete_project_folder(store, held(), copy->id);
         }},
        {"rename", [&]() -> std::expected<void, std::string> {
             // The name in hand is read on a sound disk; the rename's own calls meet the fault.
             const FileLayer* failing = store.files;
             store.files = &real_files();
             auto current = load_history(store, source.id);
             store.files = failing;
             if (!current) return std::unexpected(current.error());
             // Renaming to the current name writes nothing and could not meet the fault. Earlier
             // rounds may have renamed the project, so the name is switched each time: from "Box"
             // to "Lid", and from anything else to "Box".
             const std::string name = current->name == "Box" ? "Lid" : "Box";
             auto renamed = rename_project_in_store(store, held(), source.id, name);
             if (!renamed) return std::unexpected(renamed.error());
             return {};
         }},
        {"commit", [&]() -> std::expected<void, std::string> {
             // The edit begins on a sound disk; the commit's own writes meet the fault.
             const FileLayer* failing = store.files;
             store.files = &real_files();
             // The epoch is read anew each round, because renames and commits that succeeded in
             // earlier rounds have raised it.
             auto start = check_edit_allowed(store, source.id, load_history(store, source.id)->epoch);
             store.files = failing;
             if (!start) return std::unexpected(start.error());
             auto committed = commit_with(start->ticket, "Box v3");
             if (!committed) return std::unexpected(committed.error());
             return {};
         }},
    };
    for (const auto& [what, write] : writes) {
        int failures = 0;
        // The upper bound may lie past the last call of a write. Such rounds meet no fault and
        // succeed, and so do those where the failed call does no harm. Both are skipped.
        for (int fail_at = 1; fail_at <= 60; ++fail_at) {
            SCOPED_TRACE(what + " failing at call " + std::to_string(fail_at));
            FaultyFiles faulty;
            faulty.fail_at = fail_at;
            faulty.error = error;
            store.files = &faulty;
            auto written = write();
            store.files = &real_files();
            if (written) continue;
            ++failures;
            // Three checks fix the form together: not the bare message, an opening that says what
            // could not be done, and the system's reason somewhere inside it.
            EXPECT_NE(written.error(), bare);
            EXPECT_THAT(written.error(), StartsWith("Couldn't "));
            EXPECT_THAT(written.error(), HasSubstr(bare));
        }
        // Without a single failure the loop would have checked no sentence at all and passed.
        EXPECT_GT(failures, 0) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FullOrReadOnly,
                         ::testing::Values(DiskFault{"read-only", EROFS}, DiskFault{"out of inodes", ENOSPC},
                                           DiskFault{"over quota", EDQUOT}));

}  // namespace
}  // namespace quillmere::projects
