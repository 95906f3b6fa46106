// A design folder's contents are outside input (another computer, a sync tool, an archive): a
// link in it must never lead a read, write or delete outside the data folder, and a FIFO or
// device in it must never block the program. A sentinel folder outside the store is checked
// byte for byte after every trap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include <fmt/format.h>

#include "commit_fixture.hpp"
#include "projects/lifecycle.hpp"
#include "projects/listing.hpp"
#include "projects/opening.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::ValuesIn;
using ::testing::WithParamInterface;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = file_text(entry.path());
    }
    return files;
}

enum class Trap { LinkOut, LinkInside, Fifo, Socket, DevZero };

const char* trap_name(Trap trap) {
    switch (trap) {
        case Trap::LinkOut: return "a link out of the data folder";
        case Trap::LinkInside: return "a link inside the data folder";
        case Trap::Fifo: return "a FIFO";
        case Trap::Socket: return "a socket";
        case Trap::DevZero: return "a link to /dev/zero";
    }
    return "?";
}

struct TrapFixture : CommitFixture {
    fs::path outside = base / "outside";
    std::map<std::string, std::string> before;
    Project project;
    std::string revision;

    void SetUp() override {
        fs::create_directories(outside / "revision");
        write_text(outside / "secret.txt", "not for the page");
        project = make_project("Trapped");
        auto committed = commit(project.id, "First");
        ASSERT_TRUE(committed.has_value()) << committed.error();
        project = *committed;
        revision = project.revisions.back();
        // A whole revision outside, so that a followed link would find something readable.
        fs::copy(revisions_folder(project) / revision, outside / "revision", fs::copy_options::recursive);
        write_text(outside / "revision" / "thumbnail.png", "\x89PNG\r\n\x1a\n-outside");
        fs::copy_file(store.project_folder(project.id) / "project.json", outside / "revision" / "project.json");
        before = snapshot(outside);
    }

    fs::path revision_folder() const { return revisions_folder(project) / revision; }

    // Puts the trap where `target` is, replacing it.
    void lay(Trap trap, const fs::path& target) {
        fs::remove_all(target);
        switch (trap) {
            case Trap::LinkOut:
                fs::create_symlink(outside / "revision" / target.filename(), target);
                break;
            case Trap::LinkInside:
                fs::create_symlink(store.project_folder(project.id) / "project.json", target);
                break;
            case Trap::Fifo:
                ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
                break;
            case Trap::Socket: {
                // The folder's path is longer than a socket address holds: bind by its name alone.
                const fs::path was = fs::current_path();
                fs::current_path(target.parent_path());
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strcpy(address.sun_path, target.filename().c_str());
                const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                ::close(fd);
                fs::current_path(was);
                ASSERT_EQ(bound, 0);
                break;
            }
            case Trap::DevZero:
                fs::create_symlink("/dev/zero", target);
                break;
        }
    }
};

// ---- reads -----------------------------------------------------------------------------------

struct ReadRow {
    std::string file;  // in the revision folder, or "project.json" in the design's folder
    Trap trap;
};

void PrintTo(const ReadRow& row, std::ostream* out) {
    *out << row.file << " as " << trap_name(row.trap);
}

struct ReadTraps : TrapFixture, WithParamInterface<ReadRow> {};

TEST_P(ReadTraps, AreRefusedWithASentenceNamingTheFileAndNeverBlock) {
    const ReadRow& row = GetParam();
    const bool design_file = row.file == "project.json";
    const fs::path target = (design_file ? store.project_folder(project.id) : revision_folder()) / row.file;
    lay(row.trap, target);

    const bool link = row.trap == Trap::LinkOut || row.trap == Trap::LinkInside || row.trap == Trap::DevZero;
    const std::string sentence =
        fmt::format("Couldn't read \u201c{}\u201d: {}", row.file,
                    link ? "it or a folder above it is a symbolic link." : "it isn't a regular file.");
    if (design_file) {
        auto history = load_history(store, project.id);
        ASSERT_FALSE(history.has_value());
        EXPECT_EQ(history.error(), sentence);
        // Still listed, under its folder's name, so that it isn't lost from sight.
        auto listed = list_projects_in_store(store);
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().name, project.id);
    } else if (row.file == "recipe.json") {
        auto recipe = load_recipe(store, project.id, revision);
        ASSERT_FALSE(recipe.has_value());
        EXPECT_EQ(recipe.error(), sentence);
    } else if (row.file == "model.bin") {
        // A model that is not a regular file counts as missing, so that opening builds it again.
        auto model = load_revision_model(store, project.id, revision);
        ASSERT_FALSE(model.has_value());
        EXPECT_EQ(model.error(), pruned_model_sentence);
        EXPECT_FALSE(revision_has_model(store.root, project.id, revision));
    } else {
        EXPECT_FALSE(has_thumbnail(store.root, project.id, revision));
    }
    EXPECT_EQ(snapshot(outside), before);
}

std::vector<ReadRow> read_rows() {
    std::vector<ReadRow> rows;
    for (const char* file : {"project.json", "recipe.json", "model.bin", "thumbnail.png"}) {
        for (Trap trap : {Trap::LinkOut, Trap::LinkInside, Trap::Fifo, Trap::Socket, Trap::DevZero}) {
            rows.push_back({file, trap});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Store, ReadTraps, ValuesIn(read_rows()));

// ---- writes and deletes ----------------------------------------------------------------------

using TrapWrites = TrapFixture;

TEST_F(TrapWrites, ACommitNeverWritesThroughALinkedRevisionsFolder) {
    const fs::path revisions = revisions_folder(project);
    fs::rename(revisions, outside / "revisions");
    fs::create_symlink(outside / "revisions", revisions);
    before = snapshot(outside);

    auto committed = commit(project.id, "Second");
    EXPECT_FALSE(committed.has_value());
    EXPECT_EQ(snapshot(outside), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside / "revisions"), fs::directory_iterator()), 1);
}

TEST_F(TrapWrites, PruningRemovesALinkedRevisionsFilesNeverWhatTheyPointTo) {
    // The oldest revision's folder links out; pruning past the newest forty must leave the
    // outside copy whole.
    const fs::path oldest = revision_folder();
    fs::remove_all(oldest);
    fs::create_symlink(outside / "revision", oldest);
    for (int i = 0; i < 41; ++i) {
        auto committed = commit(project.id, "More " + std::to_string(i));
        ASSERT_TRUE(committed.has_value()) << committed.error();
        project = *committed;
    }
    prune_old_models(store, project);
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(TrapWrites, DeletingADesignRemovesItsLinksNeverWhatTheyPointTo) {
    fs::create_symlink(outside, store.project_folder(project.id) / "assets");
    fs::create_symlink(outside / "secret.txt", revision_folder() / "notes.txt");
    tl::runtime::Semaphore change_lock{1};
    auto permit = change_lock.try_acquire();
    ASSERT_TRUE(delete_project_folder(store, *permit, project.id).has_value());
    EXPECT_FALSE(fs::exists(store.project_folder(project.id)));
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(TrapWrites, TheLeftoversOfACrashAreFoundAndNothingElse) {
    const fs::path building = store.root / ".building-abcdef";
    const fs::path deleted = store.root / ".deleted-0a3c1e55-6d5c-4c1e-9c88-0f6b3c1d2e4f";
    const fs::path half_revision = revisions_folder(project) / ".building-ghijkl";
    for (const fs::path& folder : {building, deleted, half_revision}) fs::create_directories(folder / "x");
    // A linked ".building-" folder is not ours to empty.
    fs::create_symlink(outside, store.root / ".building-linked");
    EXPECT_THAT(leftover_folders(store.root), UnorderedElementsAre(building, deleted, half_revision));
}

}  // namespace
}  // namespace quillmere::projects
