// Bringing the former product's data over, on old trees the tests build: what is copied, the
// marker and the notice, interrupted copies, injected failures and two instances at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "projects/migration.hpp"
#include "store_fixture.hpp"
#include "tl-base/json.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::StartsWith;

// The files of a tree by relative path, links and folders left out.
std::map<std::string, std::string> tree_files(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code error;
    // A root that was never made gives an empty map, so callers can compare trees without checking
    // for the folder first.
    if (!fs::exists(root, error)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // `is_regular_file` looks through a link to its target, so links to files need the second
        // check. Links to folders aren't descended into, which is the iterator's default.
        if (it->is_regular_file() && !it->is_symlink()) {
            out[fs::relative(it->path(), root).string()] = file_text(it->path());
        }
    }
    return out;
}

// Fails `open` of any file whose name is `name`.
struct RefusesToOpen : FileLayer {
    // Compared with the last part of the path only, so a file of this name is refused in whichever
    // folder it lies.
    std::string name;
    int open(const char* path, int flags, mode_t mode) const override {
        if (fs::path(path).filename() == name) {
            // Set as a failing system call would set it, since the caller builds its message from
            // `errno`; tests expect `system_message(EIO)`.
            errno = EIO;
            return -1;
        }
        return FileLayer::open(path, flags, mode);
    }
};

// Fails renames onto the marker file.
struct RefusesMarker : FileLayer {
    int rename(const char* from, const char* to) const override {
        // Every other rename goes through, so by the time this one fails the copied projects are
        // already in their final places.
        if (fs::path(to).filename() == marker_file_name) {
            errno = EIO;
            return -1;
        }
        return FileLayer::rename(from, to);
    }
};

// Each test gets its own folder with an old tree and a new one side by side. `old_data` and `data`
// start out matching the two override variables; a test that changes one must change the other,
// because the migration sees only `variables`. Neither folder is created here: their absence is
// itself a case under test.
struct Migration : ::testing::Test {
    fs::path base = fresh_folder("migration");
    fs::path old_data = base / "old";
    fs::path data = base / "data";
    std::map<std::string, std::string, std::less<>> variables{
        {"QUILLMERE_DATA_DIR", (base / "data").string()},
        {"QUILLMERE_LEGACY_DATA_DIR", (base / "old").string()}};
    // Gathers lines over all runs of a test, so a test that checks a later run on its own clears
    // it first.
    std::vector<std::string> warnings;

    ~Migration() override {
        // The overload taking an error code keeps a failed clean-up from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // The result owns the instance lock for as long as it lives. A test that runs the migration
    // again first resets `held_lock`, or the next run would find the folder in use and skip.
    LegacyMigration run(const FileLayer& files = real_files()) {
        return migrate_legacy_data("com.quillmere.desktop", tl::platform::fixed_environment(variables), files,
                                   [this](std::string_view line) { warnings.emplace_back(line); });
    }

    // An old project folder: project.json, a revision and an asset, and a LOCK file.
    fs::path old_project(std::string name) {
        // Reads `old_data` at the time of the call, so a test that moves the old folder has to
        // reassign it before building projects.
        const fs::path folder = old_data / "projects" / name;
        fs::create_directories(folder / "revisions" / "r1");
        fs::create_directories(folder / "assets");
        write_text(folder / "project.json", "{\"name\":\"" + name + "\"}");
        write_text(folder / "revisions" / "r1" / "model.bin", std::string(200'000, 'b'));
        // Only a file named exactly `LOCK` is left behind. The two files after it differ in case
        // and in length, and catch a match that is too loose.
        write_text(folder / "revisions" / "r1" / "LOCK", "lock");
        write_text(folder / "assets" / "lock", "kept: other case");
        write_text(folder / "assets" / "LOCK2", "kept: other length");
        return folder;
    }

    // Empty when there is no marker. One that isn't valid JSON makes `value()` throw, which fails
    // the test rather than passing for a missing marker.
    std::optional<tl::json::Value> marker() {
        if (!fs::exists(data / marker_file_name)) return std::nullopt;
        return tl::json::parse(file_text(data / marker_file_name)).value();
    }
    const tl::json::Value& field(const tl::json::Value& value, std::string_view key) {
        // A missing key yields this JSON null, so comparing with `Value()` asserts that a key such
        // as "errors" was not recorded. It is static because the function returns a reference; for
        // a key that is found, the reference points into `value` and lasts no longer than that
        // does.
        static const tl::json::Value null;
        for (const auto& member : value.as_object()) {
            if (member.key == key) return member.value;
        }
        return null;
    }
};

TEST_F(Migration, BringsProjectsAndSettingsOverOnceWithAMarker) {
    const fs::path first = old_project("a1");
    old_project("b2");
    // This folder has no project.json, the next entry is a plain file and the third a link to a
    // real project. Counting any of them would push the marker's number above 2.
    fs::create_directories(old_data / "projects" / "no-project");
    write_text(old_data / "projects" / "no-project" / "notes.txt", "x");
    write_text(old_data / "projects" / "stray.json", "{}");
    fs::create_directory_symlink(first, old_data / "projects" / "linked");
    write_text(old_data / "settings.json", "{\"appearance\":\"dark\"}");
    // With both files present settings.json is the one taken, and tools.json stays behind.
    write_text(old_data / "tools.json", "{}");
    fs::create_directories(old_data / "EBWebView" / "Default" / "Local Storage");
    write_text(old_data / "EBWebView" / "Default" / "Local Storage" / "leveldb", "x");
    // Both web view folders are named and a storage tree exists, yet the marker must still say
    // "storage": false and the target must not appear.
    variables["QUILLMERE_LEGACY_WEBVIEW_DIR"] = old_data.string();
    variables["WEBVIEW2_USER_DATA_FOLDER"] = (base / "webview").string();

    auto result = run();
    EXPECT_EQ(result.notice, std::string(migrated_notice));
    ASSERT_TRUE(result.held_lock.has_value());
    EXPECT_EQ(result.held_lock->first, data);
    EXPECT_THAT(warnings, IsEmpty());

    auto copied = tree_files(data / "projects");
    std::map<std::string, std::string> expected;
    // The expectation is the old tree less its `LOCK` files, keyed as "a1/project.json". Comparing
    // whole maps catches missing files, extra files and changed bytes alike.
    for (const char* name : {"a1", "b2"}) {
        for (auto& [path, bytes] : tree_files(old_data / "projects" / name)) {
            if (fs::path(path).filename() != "LOCK") expected[std::string(name) + "/" + path] = bytes;
        }
    }
    EXPECT_TRUE(copied == expected);
    EXPECT_TRUE(copied.contains("a1/assets/lock"));
    EXPECT_TRUE(copied.contains("a1/assets/LOCK2"));
    EXPECT_FALSE(copied.contains("a1/revisions/r1/LOCK"));
    EXPECT_EQ(file_text(data / "settings.json"), "{\"appearance\":\"dark\"}");
    EXPECT_FALSE(fs::exists(data / "tools.json"));
    EXPECT_FALSE(fs::exists(base / "webview"));  // the web view's storage stays behind

    // Compared as text, which fixes the key order and indentation too. The path goes through the
    // JSON writer so that characters needing escapes match. A clean run writes neither "skipped"
    // nor "errors".
    const std::string expected_marker = "{\n  \"from\": " + [&] {
        std::string quoted;
        tl::json::write_string(quoted, old_data.string());
        return quoted;
    }() + ",\n  \"projects\": 2,\n  \"settings\": true,\n  \"storage\": false\n}";
    EXPECT_EQ(file_text(data / marker_file_name), expected_marker);

    // Once the marker is there nothing is looked at again, whatever it says.
    result.held_lock.reset();
    // The lock was released first, so it can only be the marker that stops the second run. The new
    // project and the deleted settings give that run something it would copy if it looked.
    write_text(data / marker_file_name, "not even JSON");
    old_project("c3");
    fs::remove(data / "settings.json");
    auto again = run();
    EXPECT_EQ(again.notice, std::nullopt);
    EXPECT_FALSE(again.held_lock.has_value());
    EXPECT_FALSE(fs::exists(data / "projects" / "c3"));
    EXPECT_FALSE(fs::exists(data / "settings.json"));
}

TEST_F(Migration, DoesNothingWithoutAnOldFolderOrAnOverrideItCanUse) {
    // Each row lacks one thing the migration needs. With `make_old` set an old tree does exist, so
    // the row's variables alone must be what stops it.
    const struct {
        std::string what;
        std::map<std::string, std::string, std::less<>> variables;
        bool make_old;
    } rows[] = {
        {"no old data folder", {{"QUILLMERE_DATA_DIR", (base / "data").string()},
                                {"QUILLMERE_LEGACY_DATA_DIR", (base / "old").string()}}, false},
        {"no legacy folder named", {{"QUILLMERE_DATA_DIR", (base / "data").string()}}, true},
        {"legacy folder empty", {{"QUILLMERE_DATA_DIR", (base / "data").string()},
                                 {"QUILLMERE_LEGACY_DATA_DIR", ""}}, true},
        {"relative data folder", {{"QUILLMERE_DATA_DIR", "data"},
                                  {"QUILLMERE_LEGACY_DATA_DIR", (base / "old").string()}}, true},
        {"empty data folder", {{"QUILLMERE_DATA_DIR", ""},
                               {"QUILLMERE_LEGACY_DATA_DIR", (base / "old").string()}}, true},
        {"no APPDATA: the Linux default", {}, true},
        {"APPDATA without LOCALAPPDATA", {{"APPDATA", (base / "roaming").string()}}, true},
        {"LOCALAPPDATA empty", {{"APPDATA", (base / "roaming").string()}, {"LOCALAPPDATA", ""}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(old_data);
        // Removes the link itself, not the tree it points to.
        fs::remove_all(base / "roaming" / legacy_folder_name);
        if (row.make_old) {
            old_project("a1");
            fs::create_directories(base / "roaming");
            // Puts the old tree where the APPDATA default would look as well. The rows with
            // APPDATA but no usable LOCALAPPDATA therefore fail on that variable, not for want of
            // an old folder.
            fs::create_directory_symlink(old_data, base / "roaming" / legacy_folder_name);
        }
        variables = row.variables;
        auto result = run();
        EXPECT_EQ(result.notice, std::nullopt);
        EXPECT_FALSE(result.held_lock.has_value());
        EXPECT_THAT(warnings, IsEmpty());
        // Not even the data folder or a lock file may be created when there is nothing to do.
        EXPECT_FALSE(fs::exists(data));
        EXPECT_FALSE(fs::exists(base / "roaming" / "com.quillmere.desktop"));
        fs::remove(base / "roaming" / legacy_folder_name);
    }
}

TEST_F(Migration, TheDefaultFoldersLieUnderAppData) {
    const fs::path roaming = base / "roaming";
    // Reassigned before `old_project`, so the tree is built directly at the default place.
    old_data = roaming / legacy_folder_name;
    old_project("a1");
    // Replaces the overrides altogether. The LOCALAPPDATA folder is never created by the test:
    // naming it is enough for the migration to go ahead.
    variables = {{"APPDATA", roaming.string()}, {"LOCALAPPDATA", (base / "local").string()}};
    auto result = run();
    EXPECT_EQ(result.notice, std::string(migrated_notice));
    const fs::path target = roaming / "com.quillmere.desktop";
    EXPECT_TRUE(fs::exists(target / "projects" / "a1" / "project.json"));
    EXPECT_TRUE(fs::exists(target / marker_file_name));
    ASSERT_TRUE(result.held_lock.has_value());
    EXPECT_EQ(result.held_lock->first, target);
}

TEST_F(Migration, TheDataFolderOverrideRule) {
    const struct {
        std::map<std::string, std::string, std::less<>> variables;
        // Three outcomes: an empty optional when neither variable is set, a path, or an error.
        // QUILLMERE_DATA_DIR wins whenever it is set, even to an empty string, so a bad value
        // there is an error and doesn't fall through to a usable "/t" in the second variable.
        std::expected<std::optional<fs::path>, std::string> expected;
    } rows[] = {
        {{}, std::optional<fs::path>()},
        {{{"QUILLMERE_DATA_DIR", "/q"}, {"TINKERLOOM_DATA_DIR", "/t"}}, std::optional<fs::path>("/q")},
        {{{"TINKERLOOM_DATA_DIR", "/t"}}, std::optional<fs::path>("/t")},
        {{{"QUILLMERE_DATA_DIR", "q"}, {"TINKERLOOM_DATA_DIR", "/t"}},
         std::unexpected(std::string("QUILLMERE_DATA_DIR must be an absolute path."))},
        {{{"QUILLMERE_DATA_DIR", ""}, {"TINKERLOOM_DATA_DIR", "/t"}},
         std::unexpected(std::string("QUILLMERE_DATA_DIR must be an absolute path."))},
        {{{"TINKERLOOM_DATA_DIR", "./t"}},
         std::unexpected(std::string("TINKERLOOM_DATA_DIR must be an absolute path."))},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(data_dir_override(tl::platform::fixed_environment(row.variables)), row.expected);
    }
}

TEST_F(Migration, ExistingDataDecidesWhatIsCopied) {
    // Quillmere has a project already: nothing at all comes over.
    old_project("a1");
    write_text(old_data / "settings.json", "{}");
    fs::create_directories(data / "projects" / "mine");
    write_text(data / "projects" / "mine" / "project.json", "{}");
    auto skipped = run();
    EXPECT_EQ(skipped.notice, std::nullopt);
    // Skipping still writes a marker, with the reason and zero counts, so later starts don't ask
    // the question again.
    auto report = marker().value();
    EXPECT_EQ(field(report, "skipped"), tl::json::Value(already_has_projects));
    EXPECT_EQ(field(report, "projects"), tl::json::Value(0));
    EXPECT_EQ(field(report, "settings"), tl::json::Value(false));
    EXPECT_EQ(field(report, "storage"), tl::json::Value(false));
    EXPECT_FALSE(fs::exists(data / "projects" / "a1"));
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    skipped.held_lock.reset();

    // A destination name that is taken (without a project in it) is passed over silently; only
    // tools.json in the new folder keeps the old settings out.
    fs::remove_all(data);
    // An empty folder doesn't count as an existing project, so the migration goes ahead: b2 is
    // copied, a1 is left as it is, and the marker counts 1 project with no error.
    fs::create_directories(data / "projects" / "a1");
    write_text(data / "tools.json", "{}");
    old_project("b2");
    auto partial = run();
    EXPECT_EQ(partial.notice, std::string(migrated_notice));
    report = marker().value();
    EXPECT_EQ(field(report, "projects"), tl::json::Value(1));
    EXPECT_EQ(field(report, "settings"), tl::json::Value(false));
    EXPECT_EQ(field(report, "errors"), tl::json::Value());
    EXPECT_TRUE(fs::is_empty(data / "projects" / "a1"));
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    partial.held_lock.reset();

    // An old folder with only tools.json gives tools.json.
    fs::remove_all(data);
    // With settings.json gone the migration falls back to tools.json, and the marker's "settings"
    // is true for either file.
    fs::remove(old_data / "settings.json");
    write_text(old_data / "tools.json", "{\"tools\":1}");
    auto tools = run();
    EXPECT_EQ(file_text(data / "tools.json"), "{\"tools\":1}");
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_EQ(field(marker().value(), "settings"), tl::json::Value(true));
}

TEST_F(Migration, FailedItemsAreRecordedAndTheNoticeSaysWhatCameOver) {
    old_project("a1");
    old_project("b2");
    // Settings over the JSON cap cannot be read: the projects still come over.
    write_text(old_data / "settings.json", std::string(json_file_cap + 1, ' '));
    auto result = run();
    // Failed settings alone don't change the notice; the "partly" wording is for projects that
    // stayed behind.
    EXPECT_EQ(result.notice, std::string(migrated_notice));
    auto report = marker().value();
    EXPECT_EQ(field(report, "projects"), tl::json::Value(2));
    EXPECT_EQ(field(report, "settings"), tl::json::Value(false));
    // The same "path: reason" text goes into the marker's "errors" and, with a prefix, into the
    // warning.
    const std::string line = (old_data / "settings.json").string() + ": File exceeds the model limit.";
    EXPECT_EQ(field(report, "errors"), tl::json::Value(tl::json::Array{line}));
    EXPECT_THAT(warnings, ElementsAre("Quillmere: couldn't bring over " + line));
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    result.held_lock.reset();

    // A project that cannot be copied stays out whole, and the notice says so.
    fs::remove_all(data);
    warnings.clear();
    write_text(old_data / "settings.json", "{}");
    // Only b2 holds this file, so a1 copies normally under the same file layer and the settings
    // are still brought over.
    write_text(old_data / "projects" / "b2" / "assets" / "poison.bin", "x");
    RefusesToOpen refuses;
    refuses.name = "poison.bin";
    auto partly = run(refuses);
    EXPECT_EQ(partly.notice, std::string(partly_migrated_notice));
    report = marker().value();
    EXPECT_EQ(field(report, "projects"), tl::json::Value(1));
    EXPECT_EQ(field(report, "settings"), tl::json::Value(true));
    const std::string failed = (old_data / "projects" / "b2").string() + ": " + system_message(EIO);
    EXPECT_EQ(field(report, "errors"), tl::json::Value(tl::json::Array{failed}));
    EXPECT_THAT(warnings, ElementsAre("Quillmere: couldn't bring over " + failed));
    EXPECT_FALSE(fs::exists(data / "projects" / "b2"));
    // The copy is built under this name first; after a failure the work folder must be gone as
    // well as the final one.
    EXPECT_FALSE(fs::exists(data / "projects" / "b2.copying"));
    EXPECT_TRUE(fs::exists(data / "projects" / "a1" / "project.json"));
}

TEST_F(Migration, AMarkerThatCannotBeWrittenMeansTryingAgainNextTime) {
    old_project("a1");
    RefusesMarker refuses;
    auto first = run(refuses);
    // The project was copied, but without a marker the migration counts as stopped and announces
    // nothing.
    EXPECT_EQ(first.notice, std::nullopt);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], StartsWith("Quillmere: couldn't bring Tinkerloom's data over: Couldn't save "));
    EXPECT_FALSE(marker().has_value());
    first.held_lock.reset();
    // The next start finds the projects of the first attempt and copies nothing more.
    auto second = run();
    // a1 is in place from the first run, so this start takes the path for a folder that already
    // has projects and writes the marker with that reason.
    EXPECT_EQ(second.notice, std::nullopt);
    EXPECT_EQ(field(marker().value(), "skipped"), tl::json::Value(already_has_projects));
}

TEST_F(Migration, AnOldFolderPathThatIsNotUnicodeWritesNoMarker) {
    // The byte 0xff never occurs in UTF-8, while Linux accepts it in a file name. The old path is
    // recorded in the marker, and JSON text can't hold it.
    old_data = base / "old\xff";
    // `variables` took its copy of the path when the fixture was built, so it has to be set again.
    variables["QUILLMERE_LEGACY_DATA_DIR"] = old_data.string();
    old_project("a1");
    auto result = run();
    EXPECT_EQ(result.notice, std::nullopt);
    EXPECT_THAT(warnings, ElementsAre("Quillmere: couldn't bring Tinkerloom's data over: path contains "
                                      "invalid UTF-8 characters"));
    EXPECT_FALSE(marker().has_value());
}

TEST_F(Migration, ALeftoverWorkFolderIsRemovedBeforeTheCopy) {
    old_project("a1");
    // The same name the copy of a1 works under, as if an earlier start had been cut off halfway.
    const fs::path work = data / "projects" / "a1.copying";
    fs::create_directories(work / "revisions");
    write_text(work / "revisions" / "half.bin", "half");
    auto result = run();
    EXPECT_EQ(result.notice, std::string(migrated_notice));
    EXPECT_FALSE(fs::exists(work));
    // Had the copy been built on top of the leftover, half.bin would have been renamed into the
    // finished project with the rest.
    EXPECT_EQ(tree_files(data / "projects" / "a1").count("revisions/half.bin"), 0u);
    EXPECT_TRUE(fs::exists(data / "projects" / "a1" / "revisions" / "r1" / "model.bin"));
}

TEST_F(Migration, CopyIntoPlaceNeedsAFolderNameAndSkipsLinks) {
    // The work folder's name is the target's last part plus ".copying", and neither "/" nor a path
    // ending in a slash has one. The source doesn't exist yet at this point, so the name is
    // checked before the source is read.
    EXPECT_EQ(copy_into_place(old_data, fs::path("/")).error(), "no folder name");
    EXPECT_EQ(copy_into_place(old_data, base / "x" / "").error(), "no folder name");
    fs::create_directories(old_data / "deep" / "er");
    write_text(old_data / "deep" / "er" / "file", "f");
    fs::create_symlink(old_data / "deep" / "er" / "file", old_data / "deep" / "link");
    fs::create_directory_symlink(old_data / "deep", old_data / "loop");
    // Opening a pipe for reading normally waits for a writer, so a copy that tried to read this
    // entry would hang instead of failing.
    ASSERT_EQ(::mkfifo((old_data / "pipe").c_str(), 0644), 0);
    ASSERT_TRUE(copy_into_place(old_data, base / "copy").has_value());
    EXPECT_THAT(tree_files(base / "copy"), ElementsAre(Pair("deep/er/file", "f")));
    // `tree_files` leaves out links and pipes, so these two need checks of their own.
    EXPECT_FALSE(fs::exists(base / "copy" / "loop"));
    EXPECT_FALSE(fs::exists(base / "copy" / "pipe"));
    EXPECT_FALSE(fs::exists(base / "copy.copying"));
}

TEST_F(Migration, AFailureAtAnyCallLeavesNoPartialProject) {
    old_project("a1");
    old_project("b2");
    write_text(old_data / "settings.json", "{}");
    // A first run without an injected failure counts the calls that go through the file layer;
    // that number bounds the loop below.
    FaultyFiles counting;
    {
        auto clean = run(counting);
        ASSERT_EQ(clean.notice, std::string(migrated_notice));
    }
    const int calls = counting.calls;
    std::map<std::string, std::map<std::string, std::string>> expected;
    // Taken from the clean copy, not the old tree, so `LOCK` files are already absent. It must be
    // read before the loop first removes `data`.
    for (const char* name : {"a1", "b2"}) expected[name] = tree_files(data / "projects" / name);
    // Call numbers start at 1, and each round starts from an empty target and fails one call.
    // `result` dies at the end of a round, releasing the lock before the next round deletes the
    // folder.
    for (int fail_at = 1; fail_at <= calls; ++fail_at) {
        SCOPED_TRACE(fail_at);
        fs::remove_all(data);
        warnings.clear();
        FaultyFiles faulty;
        faulty.fail_at = fail_at;
        auto result = run(faulty);
        std::size_t whole = 0;
        if (fs::exists(data / "projects")) {
            for (const auto& entry : fs::directory_iterator(data / "projects")) {
                const std::string name = entry.path().filename().string();
                ASSERT_FALSE(name.ends_with(".copying")) << name;
                // Whatever call failed, a project that is present must be complete. A name that
                // isn't expected looks up an empty map, so it fails here if it holds files.
                EXPECT_TRUE(tree_files(entry.path()) == expected[name]) << name;
                ++whole;
            }
        }
        // This wording means the whole migration gave up. A single item that failed is reported as
        // "couldn't bring over" instead, and the run goes on to write its marker.
        const bool stopped = std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
            return line.starts_with("Quillmere: couldn't bring Tinkerloom's data over: ");
        });
        if (stopped) {
            EXPECT_EQ(result.notice, std::nullopt);
            continue;
        }
        auto report = marker();
        ASSERT_TRUE(report.has_value());
        // The marker's count must equal what is really on disk. With one of two projects there,
        // `whole` is 1 and the partial notice is due; with both there the full notice is, even if
        // the failed call cost the settings.
        EXPECT_EQ(field(*report, "projects"), tl::json::Value(whole));
        EXPECT_EQ(result.notice, std::string(whole < 2 ? partly_migrated_notice : migrated_notice));
    }
}

TEST_F(Migration, AnInstanceHoldingTheLockMakesTheOtherSkip) {
    old_project("a1");
    fs::create_directories(data);
    {
        // Stands in for a running instance by holding the lock file in the data folder, which is
        // why that folder is created beforehand.
        auto other = tl::platform::InstanceLock::acquire(data / "instance.lock");
        ASSERT_TRUE(other.has_value());
        auto skipped = run();
        EXPECT_EQ(skipped.notice, std::nullopt);
        EXPECT_FALSE(skipped.held_lock.has_value());
        // Meeting a held lock is an ordinary outcome: no warning, no marker and nothing copied, so
        // a later start can still do the work.
        EXPECT_THAT(warnings, IsEmpty());
        EXPECT_FALSE(marker().has_value());
        EXPECT_FALSE(fs::exists(data / "projects"));
    }
    auto result = run();
    EXPECT_EQ(result.notice, std::string(migrated_notice));
    ASSERT_TRUE(result.held_lock.has_value());
    // The lock is kept: a third start is told Quillmere is open.
    EXPECT_EQ(tl::platform::InstanceLock::acquire(data / "instance.lock").error(),
              tl::platform::already_open_message);
    result.held_lock.reset();
    EXPECT_TRUE(tl::platform::InstanceLock::acquire(data / "instance.lock").has_value());
}

TEST_F(Migration, TwoInstancesStartedTogetherCopyOnce) {
    for (int i = 0; i < 6; ++i) old_project("p" + std::to_string(i));
    write_text(old_data / "settings.json", "{}");
    // A starting gate: both children block on reading it until the parent has forked them both and
    // closed its ends.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            char byte;
            // Reading returns 0 only once every copy of the write end is closed, which is why each
            // child closes its own first. Any other result exits with 9, which the parent's check
            // rejects.
            if (::read(go[0], &byte, 1) != 0) _exit(9);  // both wait for the pipe to close
            // Called directly with warnings discarded, since lines collected in a child's memory
            // would never reach the parent.
            auto result = migrate_legacy_data("com.quillmere.desktop", tl::platform::fixed_environment(variables),
                                              real_files(), [](std::string_view) {});
            // `_exit` runs no destructors, so a child can't delete the shared `base` folder
            // through the fixture while the other still uses it. The status carries the answer: 1
            // for a notice, 0 for none.
            _exit(result.notice ? 1 : 0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    int notices = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Rules out a child killed by a signal, whose exit status would mean nothing.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_LE(WEXITSTATUS(status), 1);
        notices += WEXITSTATUS(status);
    }
    // The statuses add up to 1 only if one child did the copy and announced it while the other
    // stayed silent.
    EXPECT_EQ(notices, 1);
    auto report = marker().value();
    EXPECT_EQ(field(report, "projects"), tl::json::Value(6));
    EXPECT_EQ(field(report, "errors"), tl::json::Value());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data / "projects")) names.push_back(entry.path().filename().string());
    // A directory iterator gives no particular order. The exact list also shows that no ".copying"
    // folder is left.
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("p0", "p1", "p2", "p3", "p4", "p5"));
}

}  // namespace
}  // namespace quillmere::projects
