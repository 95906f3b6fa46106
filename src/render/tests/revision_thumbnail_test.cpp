// Revision thumbnails in the store: the background job's two checks around a drawing made with
// the lock released, and the rebuilt model stored with its picture.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <ostream>
#include <string>

#include "commit_fixture.hpp"
#include "render/revision_thumbnail.hpp"
#include "render/thumbnail.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::render {
namespace {

using namespace projects;
using namespace projects::testing;

// The store behind its lock as the application keeps it, over the fixture's folder.
struct ThumbnailStore : CommitFixture {
    // Drawings run on the threads that ask for them (pictures are the same on any count), so
    // no oneTBB worker, whose synchronisation ThreadSanitizer cannot see, touches them.
    tbb::global_control callers_only{tbb::global_control::max_allowed_parallelism, 1};
    // Starts with an empty store of its own; with_shared puts the fixture's store into it while a
    // job runs.
    SharedStore shared = std::make_shared<tl::runtime::Mutex<ProjectStore>>();
    Project project;
    std::string revision;

    // Each test starts with a project of one committed revision. The commit returns the updated
    // project, which has to replace the old value, because its list is where the new revision's
    // identifier is found.
    ThumbnailStore() {
        project = make_project();
        project = commit(project.id, "Bracket").value();
        revision = project.revisions.back();
    }

    // Moves the fixture's store behind the lock for a job, and back afterwards.
    template <class F>
    void with_shared(F run) {
        *shared->lock() = std::move(store);
        // Neither move keeps the lock, as each guard is a temporary that ends with its statement,
        // so the job can take the lock itself. While this runs the fixture's own store is moved
        // from, so code inside must reach the store through shared.
        run();
        store = std::move(*shared->lock());
    }

    // Built from the current project and revision, so a test that changes either one also changes
    // the path it checks.
    fs::path folder() const { return revisions_folder(project) / revision; }
    fs::path thumbnail() const { return folder() / "thumbnail.png"; }
};

// Stored pictures count only when they start with the PNG signature.
const std::string png_signature = "\x89PNG\r\n\x1a\n";
// The signature and three more bytes: enough to count as a stored picture, and easily told from a
// real drawing.
const std::vector<std::uint8_t> fake_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};

// The drawing is passed in as a callback, which lets the test look at the state of the lock at the
// moment of drawing and count how often it is asked for.
TEST_F(ThumbnailStore, TheJobDrawsWithTheLockReleasedAndStoresThePicture) {
    int drawn = 0;
    with_shared([&] {
        render_revision_thumbnail(shared, project.id, revision, small_model(),
                                  [&](const tl::model::ModelDoc& model) {
                                      ++drawn;
                                      // No lock may be held during the slow part, or other users
                                      // of the store would wait for the whole drawing.
                                      EXPECT_EQ(tl::runtime::detail::held_locks(), 0);
                                      return draw_revision_thumbnail(model);
                                  });
    });
    EXPECT_EQ(drawn, 1);
    // The stored file must equal a second, separate rendering at 320 x 240 byte for byte, which
    // relies on the same model giving the same bytes each time.
    EXPECT_EQ(file_text(thumbnail()), [] {
        const auto png = render_thumbnail(small_model(), 320, 240);
        return std::string(png.begin(), png.end());
    }());
}

// What the store does while the job draws, and what the job leaves behind.
struct MeanwhileRow {
    const char* name;
    // A plain function pointer, so the rows use lambdas without captures and get all they need as
    // arguments.
    void (*meanwhile)(ProjectStore&, Project&, const std::string& revision);
    bool folder_after;      // the revision folder exists afterwards
    const char* thumbnail;  // thumbnail.png afterwards: "drawn", "theirs" or "" (none)
};
void PrintTo(const MeanwhileRow& row, std::ostream* os) {
    *os << row.name;
}

class ThumbnailJobMeanwhile : public ThumbnailStore,
                              public ::testing::WithParamInterface<MeanwhileRow> {};

// The drawing callback stands in for another user of the store: it changes the files after the
// first check has passed, then returns a picture that the job may or may not still be allowed to
// save.
TEST_P(ThumbnailJobMeanwhile, TheSecondCheckDecides) {
    with_shared([&] {
        render_revision_thumbnail(shared, project.id, revision, small_model(),
                                  [&](const tl::model::ModelDoc&) {
                                      // The guard lasts until the end of this statement, so the
                                      // change is made under the lock. The job must have released
                                      // it before drawing.
                                      GetParam().meanwhile(*shared->lock(), project, revision);
                                      return fake_png;
                                  });
    });
    EXPECT_EQ(fs::exists(folder()), GetParam().folder_after);
    const std::string expected = GetParam().thumbnail;
    if (expected.empty()) {
        EXPECT_FALSE(fs::exists(thumbnail()));
    } else if (expected == "drawn") {
        EXPECT_EQ(file_text(thumbnail()), std::string(fake_png.begin(), fake_png.end()));
    } else {
        // The text after the signature shows whose picture survived.
        EXPECT_EQ(file_text(thumbnail()), png_signature + "theirs");
    }
    // Whatever the row did, no entry whose name starts with a dot may be left in the store's root.
    EXPECT_TRUE(names_starting(store.root, ".").empty());
}

// The picture is saved if the revision is still listed, its folder still exists and no picture has
// arrived meanwhile. The rows break these conditions one at a time, the deleted project aside,
// which takes the folder and the list together.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThumbnailJobMeanwhile,
    ::testing::Values(MeanwhileRow{"nothing happens",
                                   [](ProjectStore&, Project&, const std::string&) {}, true,
                                   "drawn"},
                      MeanwhileRow{"the project is deleted",
                                   [](ProjectStore& s, Project& p, const std::string&) {
                                       fs::remove_all(s.project_folder(p.id));
                                   },
                                   false, ""},
                      MeanwhileRow{"the revision leaves the project's list",
                                   [](ProjectStore& s, Project& p, const std::string&) {
                                       // The list, the history and the cursor are cleared together
                                       // so that the saved project agrees with itself. The folder
                                       // stays on disk, which shows that being listed matters and
                                       // not just having a folder.
                                       p.revisions.clear();
                                       p.history.clear();
                                       p.cursor = 0;
                                       ASSERT_TRUE(save_project(s, p));
                                   },
                                   true, ""},
                      MeanwhileRow{"the revision folder is removed but still listed",
                                   [](ProjectStore& s, Project& p, const std::string& r) {
                                       // The project still lists the revision here, so saving must
                                       // not bring the removed folder back.
                                       fs::remove_all(s.project_folder(p.id) / "revisions" / r);
                                   },
                                   false, ""},
                      MeanwhileRow{"the page's read stores a thumbnail",
                                   [](ProjectStore& s, Project& p, const std::string& r) {
                                       // A picture that arrived first is kept, and the job drops
                                       // its own.
                                       write_text(s.project_folder(p.id) / "revisions" / r /
                                                      "thumbnail.png",
                                                  png_signature + "theirs");
                                   },
                                   true, "theirs"}));

// Revisions that need no thumbnail at the first check are not drawn at all.
struct NotNeededRow {
    const char* name;
    void (*prepare)(ThumbnailStore&);
};
void PrintTo(const NotNeededRow& row, std::ostream* os) {
    *os << row.name;
}

class ThumbnailJobNotNeeded : public ThumbnailStore,
                              public ::testing::WithParamInterface<NotNeededRow> {};

TEST_P(ThumbnailJobNotNeeded, DrawsNothing) {
    // Runs before with_shared, while the fixture still holds the store, so a row can write through
    // t.store and change the identifiers that the job is given.
    GetParam().prepare(*this);
    int drawn = 0;
    with_shared([&] {
        render_revision_thumbnail(shared, project.id, revision, small_model(),
                                  [&](const tl::model::ModelDoc&) {
                                      ++drawn;
                                      return fake_png;
                                  });
    });
    // The count is what matters: a job that drew and then threw the picture away would leave the
    // same files but waste the work.
    EXPECT_EQ(drawn, 0);
}

// The rows cover a picture that already exists, a project file cut off after its first brace, a
// well-formed identifier that is not in the list, and a project id that would lead out of the
// store's folder. Each ends quietly without a drawing.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThumbnailJobNotNeeded,
    ::testing::Values(
        NotNeededRow{"a thumbnail is there",
                     [](ThumbnailStore& t) { write_text(t.thumbnail(), png_signature + "old"); }},
        NotNeededRow{"project.json does not load",
                     [](ThumbnailStore& t) {
                         write_text(t.store.project_folder(t.project.id) / "project.json", "{");
                     }},
        NotNeededRow{"a revision the project does not list",
                     [](ThumbnailStore& t) { t.revision = new_identifier(); }},
        NotNeededRow{"an invalid project id", [](ThumbnailStore& t) { t.project.id = "../x"; }}));

TEST_F(ThumbnailStore, JobsForTwoRevisionsRunOnTheBlockingPool) {
    // The newer project value lists both revisions, while the member revision still names the
    // first one.
    project = commit(project.id, "Bracket 2").value();
    const std::string second = project.revisions.back();
    tl::runtime::Runtime runtime;
    with_shared([&] {
        // Both jobs are started before either is awaited, so they may overlap and share the store
        // through its lock.
        auto one = start_revision_thumbnail(runtime.blocking_pool(), shared, project.id, revision,
                                            small_model());
        auto two = start_revision_thumbnail(runtime.blocking_pool(), shared, project.id, second,
                                            small_model("Other"));
        // The jobs are taken by value, so the coroutine's frame owns them while it is suspended.
        // The lambda captures nothing, so the coroutine does not depend on the lambda object
        // staying alive.
        const auto wait = [](tl::runtime::BlockingJob<void> a,
                             tl::runtime::BlockingJob<void> b) -> boost::asio::awaitable<bool> {
            // Both results are awaited before they are combined. Awaiting inside the && would skip
            // the second job if the first had failed.
            const bool first = (co_await a.result()).has_value();
            const bool other = (co_await b.result()).has_value();
            co_return first&& other;
        };
        // Waiting has to happen inside with_shared, because the store is moved back out as soon as
        // this function returns. A true result says that the jobs ended, and the files are checked
        // below.
        EXPECT_TRUE(runtime.block_on(wait(std::move(one), std::move(two))));
    });
    EXPECT_TRUE(fs::exists(thumbnail()));
    EXPECT_TRUE(fs::exists(revisions_folder(project) / second / "thumbnail.png"));
}

TEST_F(ThumbnailStore, SaveThumbnailWritesAtomicallyAndNeverMakesTheFolder) {
    ASSERT_TRUE(save_thumbnail(store, project.id, revision, fake_png));
    EXPECT_EQ(file_text(thumbnail()), std::string(fake_png.begin(), fake_png.end()));

    // An identifier of the wrong form is refused with its own message, before the file system has
    // a say.
    EXPECT_EQ(save_thumbnail(store, project.id, "x", fake_png).error(),
              "Invalid project or revision ID.");
    // Well formed but without a folder, so this call gets past the identifier check and fails on
    // the write with the system's message.
    const std::string gone = new_identifier();
    const auto missing = save_thumbnail(store, project.id, gone, fake_png);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't save “thumbnail.png”: No such file or directory");
    // Creating the folder on demand would bring a deleted revision half back to life.
    EXPECT_FALSE(fs::exists(revisions_folder(project) / gone));
}

// ---- the rebuilt model -----------------------------------------------------------------------

tl::model::ModelDoc decoded(const fs::path& path) {
    // The string holds the raw bytes of the file and has to outlive the span that views them. A
    // failed decode throws from value() and fails the test.
    const std::string bytes = file_text(path);
    return tl::model::ModelDoc::decode(
               std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        .value();
}

TEST_F(ThumbnailStore, ARebuiltModelIsStoredWithItsPictureWhileNoneIsThere) {
    // Checking the result of remove proves that a model was there, so the one read back below must
    // come from the rebuild.
    ASSERT_TRUE(fs::remove(folder() / "model.bin"));
    // The object's name tells which rebuild wrote the model, since each call passes a different
    // one.
    ASSERT_TRUE(store_rebuilt_model(store, project.id, revision, small_model("Rebuilt"), fake_png));
    EXPECT_EQ(decoded(folder() / "model.bin").objects.front().name, "Rebuilt");
    EXPECT_EQ(file_text(thumbnail()), std::string(fake_png.begin(), fake_png.end()));

    // Once a thumbnail is there, a later rebuild rewrites the model and leaves the picture.
    write_text(thumbnail(), png_signature + "kept");
    // The model and the picture follow different rules: the model is replaced on each rebuild,
    // while the picture is written if none is there.
    ASSERT_TRUE(store_rebuilt_model(store, project.id, revision, small_model("Again"), fake_png));
    EXPECT_EQ(decoded(folder() / "model.bin").objects.front().name, "Again");
    EXPECT_EQ(file_text(thumbnail()), png_signature + "kept");

    // Without a picture only the model is written.
    fs::remove(thumbnail());
    // The old picture was removed first, so a file found here could only have come from this call.
    ASSERT_TRUE(store_rebuilt_model(store, project.id, revision, small_model(), std::nullopt));
    EXPECT_FALSE(fs::exists(thumbnail()));
}

TEST_F(ThumbnailStore, ARebuiltModelOfARevisionNoLongerListedWritesNothing) {
    // With the model gone beforehand, any model.bin found at the end would have been written by
    // the refused call.
    ASSERT_TRUE(fs::remove(folder() / "model.bin"));
    project.revisions.clear();
    project.history.clear();
    project.cursor = 0;
    // The change has to be saved, as store_rebuilt_model gets just the project's id and reads the
    // list from disk.
    ASSERT_TRUE(save_project(store, project));
    const auto stored = store_rebuilt_model(store, project.id, revision, small_model(), fake_png);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "That revision no longer exists.");
    EXPECT_FALSE(fs::exists(folder() / "model.bin"));
    EXPECT_FALSE(fs::exists(thumbnail()));

    // An unknown project is reported with a different message from that of an unlisted revision,
    // so a caller can tell the two apart.
    const std::string other = new_identifier();
    EXPECT_EQ(store_rebuilt_model(store, other, revision, small_model(), fake_png).error(),
              "That design is no longer on this computer.");
}

TEST_F(ThumbnailStore, AFailedModelWriteWritesNoPicture) {
    // project.json is read through the layer too: count its calls, then fail the next one,
    // the opening of model.bin's temporary file.
    FaultyFiles counting;
    store.files = &counting;
    // Loading the history makes the same file calls that store_rebuilt_model makes before it
    // writes. If that reading changes, this count has to change with it, or the fault will hit
    // another call.
    ASSERT_TRUE(load_history(store, project.id));
    FaultyFiles files;
    // If loading took n calls, call n + 1 is the first one of the write.
    files.fail_at = counting.calls + 1;
    files.error = ENOSPC;
    store.files = &files;
    const auto stored = store_rebuilt_model(store, project.id, revision, small_model(), fake_png);
    // The layer is a pointer to a local object, so the real one is put back before that object
    // goes out of scope and the fixture uses the store again.
    store.files = &real_files();
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Couldn't save “model.bin”: No space left on device");
    // The model is written first and its failure ends the work, so a picture never appears for a
    // model that could not be stored.
    EXPECT_FALSE(fs::exists(thumbnail()));
}

}  // namespace
}  // namespace quillmere::render
