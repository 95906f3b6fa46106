// The photo commands as the dispatcher calls them: raw bodies with headers, the save dialog
// (a fake here), the busy job and the store lock.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>

#include "photo/commands.hpp"
#include "photo/revision_photo.hpp"
#include "commit_fixture.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::photo {
namespace {

using namespace projects;
using namespace projects::testing;

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/src/photo/tests/data/photos/" + name,
                     std::ios::binary);
    // Does not stop the test: a missing fixture file is reported by name and an empty vector is
    // returned, so failures that follow may only be a consequence.
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- request headers -------------------------------------------------------------------------

struct HeaderRow {
    const char* name;
    RequestHeaders headers;
    // A header that is absent and one with forbidden characters give the same sentence, so a row
    // needs no text of its own for a refusal.
    std::optional<std::string> value;  // none: "The request has no photo-project."
};
void PrintTo(const HeaderRow& row, std::ostream* os) {
    *os << row.name;
}

class Headers : public ::testing::TestWithParam<HeaderRow> {};
TEST_P(Headers, AreVisibleAsciiText) {
    const auto value = request_header(GetParam().headers, "photo-project");
    if (GetParam().value) {
        ASSERT_TRUE(value) << value.error();
        EXPECT_EQ(*value, *GetParam().value);
    } else {
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), "The request has no photo-project.");
    }
}
// The rows mark the edges of the accepted range: "~" is the highest visible ASCII character, a tab
// passes, yet a space does not. A value with spaces or accents therefore has to be percent-encoded
// by the sender.
INSTANTIATE_TEST_SUITE_P(
    Rows, Headers,
    ::testing::Values(HeaderRow{"present", {{"photo-project", "abc"}}, "abc"},
                      HeaderRow{"name in another case", {{"Photo-Project", "abc"}}, "abc"},
                      HeaderRow{"empty value", {{"photo-project", ""}}, ""},
                      HeaderRow{"tab and punctuation", {{"photo-project", "a\tb~!"}}, "a\tb~!"},
                      HeaderRow{"missing", {{"photo-revision", "abc"}}, std::nullopt},
                      HeaderRow{"space is not visible", {{"photo-project", "a b"}}, std::nullopt},
                      HeaderRow{"line break", {{"photo-project", "a\nb"}}, std::nullopt},
                      HeaderRow{"non-ASCII", {{"photo-project", "caf\xC3\xA9"}}, std::nullopt}));

// ---- set and clear -------------------------------------------------------------------------

struct PhotoCommands : CommitFixture {
    Project project;
    std::string revision;
    // Holds the store while a test runs, since the commands take it behind its lock. The inherited
    // `store` is moved from during that time, so a test must reach the store through `locked`.
    tl::runtime::Mutex<ProjectStore> locked;

    // The project and its one committed revision are made before the store is moved behind the
    // lock; the fixture's own `store` must not be used after that.
    PhotoCommands() {
        project = make_project("Desk lamp");
        project = commit(project.id, "Desk lamp").value();
        revision = project.revisions.back();
        *locked.lock() = std::move(store);
    }
    // Runs before the base fixture is destroyed, so the base gets its store back for its own
    // teardown.
    ~PhotoCommands() override { store = std::move(*locked.lock()); }

    PictureRequest request(std::optional<std::vector<std::uint8_t>> body) const {
        return {std::move(body), {{"photo-project", project.id}, {"photo-revision", revision}}};
    }
    fs::path photo() const { return revisions_folder(project) / revision / "photo.png"; }
};

struct SetRow {
    const char* name;
    // A function rather than a finished request: the rows are built before a fixture exists, while
    // the request needs the project and revision ids that the fixture creates.
    PictureRequest (*make)(const PhotoCommands&);
    std::string sentence;  // empty: accepted
};
void PrintTo(const SetRow& row, std::ostream* os) {
    *os << row.name;
}

class SetPhoto : public PhotoCommands, public ::testing::WithParamInterface<SetRow> {};

TEST_P(SetPhoto, ChecksThePictureThenTheHeaders) {
    PictureRequest sent = GetParam().make(*this);
    // Copied first, because the request is moved into the command and the stored photo is compared
    // with these bytes afterwards.
    const auto body = sent.body;
    const auto answer = set_photo_thumbnail(locked, std::move(sent));
    if (GetParam().sentence.empty()) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->id, project.id);
        // Compares the whole file with the body, so the row of 4,000,000 bytes also shows that the
        // read cap includes that size. The lock taken here lasts until the end of the statement.
        EXPECT_EQ(read_photo(*locked.lock(), project.id, revision), body);
    } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), GetParam().sentence);
        // Looks at the fixture's own revision, also in the row that sends another revision id: a
        // refused picture must not land there either.
        EXPECT_FALSE(fs::exists(photo()));
    }
}

// Gives an exact body size without a large fixture file. The header walk stops at the first
// image-data chunk, so the zeros after the picture do not make it invalid.
std::vector<std::uint8_t> padded(std::vector<std::uint8_t> png, std::size_t size) {
    png.resize(size, 0);  // nothing after the first image data is read
    return png;
}

// Limits are tested on both sides: 16 and 2048 pixels pass where 15 and 2049 fail, and 4,000,000
// bytes pass where one more fails. The last rows fix the order of the checks, because a request
// with several faults must name the earliest: picture, project header, revision header, then the
// revision itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetPhoto,
    ::testing::Values(
        SetRow{"16 x 16",
               [](const PhotoCommands& t) { return t.request(fixture("rgb-16x16.png")); }, ""},
        SetRow{"2048 x 2048",
               [](const PhotoCommands& t) { return t.request(fixture("rgb-2048x2048.png")); }, ""},
        SetRow{"a body of 4,000,000 bytes",
               [](const PhotoCommands& t) {
                   return t.request(padded(fixture("rgb-16x16.png"), 4'000'000));
               },
               ""},
        SetRow{"a body of 4,000,001 bytes",
               [](const PhotoCommands& t) {
                   return t.request(padded(fixture("rgb-16x16.png"), 4'000'001));
               },
               "The picture is too large."},
        SetRow{"a JSON body", [](const PhotoCommands& t) { return t.request(std::nullopt); },
               "Send the picture as PNG bytes."},
        SetRow{"a JPEG", [](const PhotoCommands& t) { return t.request(fixture("photo.jpg")); },
               "That isn't a PNG picture."},
        SetRow{"15 x 100",
               [](const PhotoCommands& t) { return t.request(fixture("rgb-15x100.png")); },
               "A thumbnail is 16 to 2048 pixels a side."},
        SetRow{"2049 x 100",
               [](const PhotoCommands& t) { return t.request(fixture("rgb-2049x100.png")); },
               "A thumbnail is 16 to 2048 pixels a side."},
        SetRow{"no project header",
               [](const PhotoCommands& t) {
                   auto r = t.request(fixture("rgb-16x16.png"));
                   r.headers.erase("photo-project");
                   return r;
               },
               "The request has no photo-project."},
        SetRow{"no revision header",
               [](const PhotoCommands& t) {
                   auto r = t.request(fixture("rgb-16x16.png"));
                   r.headers.erase("photo-revision");
                   return r;
               },
               "The request has no photo-revision."},
        SetRow{"neither header: the project is named first",
               [](const PhotoCommands&) {
                   return PictureRequest{fixture("rgb-16x16.png"), {}};
               },
               "The request has no photo-project."},
        SetRow{"a picture is checked before the headers",
               [](const PhotoCommands&) {
                   // Both faults at once: the picture is too narrow and the headers are absent.
                   // The size sentence shows that the headers had not been read yet.
                   return PictureRequest{fixture("rgb-15x100.png"), {}};
               },
               "A thumbnail is 16 to 2048 pixels a side."},
        SetRow{"a revision deleted meanwhile",
               [](const PhotoCommands& t) {
                   auto r = t.request(fixture("rgb-16x16.png"));
                   // A fresh identifier that the project does not list, as the page would send if
                   // the revision went away after it was loaded.
                   r.headers["photo-revision"] = new_identifier();
                   return r;
               },
               "That revision no longer exists."}));

TEST_F(PhotoCommands, ClearingARevisionWithoutAPhotoAnswersTheSummary) {
    // No photo has been stored yet, so the unlink finds no file; that counts as removed and the
    // summary is answered as usual.
    auto cleared = clear_photo_thumbnail(locked, project.id, revision);
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(cleared->name, "Desk lamp");

    ASSERT_TRUE(set_photo_thumbnail(locked, request(fixture("rgb-16x16.png"))));
    cleared = clear_photo_thumbnail(locked, project.id, revision);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(fs::exists(photo()));
    // The project id is refused while loading the history, before the revision is looked up, so
    // the valid revision does not matter.
    EXPECT_EQ(clear_photo_thumbnail(locked, "x", revision).error(),
              "Invalid project or revision ID.");
}

// ---- save_photo ----------------------------------------------------------------------------

class FakeDialog : public tl::platform::SaveDialog {
  public:
    // None stands for a cancelled dialog and is the default. It is copied on each call, so one
    // setting serves several saves.
    std::optional<std::string> answer;
    // Keeps the requests in order, so that a test can check the suggested name as well as that no
    // dialog was opened.
    std::vector<tl::platform::SaveDialogRequest> shown;
    boost::asio::awaitable<std::optional<std::string>> choose(tl::platform::SaveDialogRequest request) override {
        shown.push_back(std::move(request));
        co_return answer;
    }
};

class FakeBusy : public PhotoSaveJobs {
  public:
    std::vector<std::uint64_t> running, ended;
    std::optional<std::string> refusal;  // set: every save is refused with it
    std::expected<std::uint64_t, std::string> begin_photo_save() override {
        if (refusal) return std::unexpected(*refusal);
        // Numbers count from 1 and go on after a job ends: the first save gets 0 + 0 + 1 = 1, and
        // once that one has ended the next gets 0 + 1 + 1 = 2. A refused save uses no number.
        running.push_back(running.size() + ended.size() + 1);
        return running.back();
    }
    // Notes each call, even for a number that is not running, so a job ended twice would show up
    // twice in `ended`.
    void end(std::uint64_t job) override {
        std::erase(running, job);
        ended.push_back(job);
    }
};

struct SavePhoto : ::testing::Test {
    fs::path folder = fresh_folder("save-photo");
    tl::runtime::Runtime runtime;
    FakeDialog dialog;
    FakeBusy busy;
    const std::vector<std::uint8_t> png = fixture("rgba-20x20.png");

    // The error code overload keeps a failed clean-up from throwing out of the destructor.
    ~SavePhoto() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::expected<std::optional<std::string>, std::string> save(
        PictureRequest request, tl::runtime::BlockingPool* pool = nullptr) {
        // Waits for the coroutine to finish, so the dialog, the busy jobs and the pool, which it
        // holds by reference, outlive it as `save_photo` requires.
        return runtime.block_on(
            save_photo(pool ? *pool : runtime.blocking_pool(), dialog, busy, std::move(request)));
    }
    // None leaves the header out altogether, which is a different request from one with an empty
    // name.
    PictureRequest named(std::optional<std::string> name) const {
        PictureRequest r{png, {}};
        if (name) r.headers["photo-name"] = *name;
        return r;
    }
};

struct NameRow {
    const char* name;
    std::optional<std::string> header;
    std::string suggested;
};
void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.name;
}

class SuggestedName : public SavePhoto, public ::testing::WithParamInterface<NameRow> {};
TEST_P(SuggestedName, ComesFromTheDecodedHeader) {
    const auto answer = save(named(GetParam().header));  // the fake dialog cancels
    ASSERT_TRUE(answer) << answer.error();
    // Two layers: the save succeeded as a command, and the inner none says that the user
    // cancelled.
    EXPECT_EQ(*answer, std::nullopt);
    ASSERT_EQ(dialog.shown.size(), 1u);
    const tl::platform::SaveDialogRequest& shown = dialog.shown.front();
    EXPECT_EQ(shown.suggested_name, GetParam().suggested);
    EXPECT_EQ(shown.title, "Save the photo");
    ASSERT_EQ(shown.file_types.size(), 1u);
    EXPECT_EQ(shown.file_types[0].name, "PNG image");
    EXPECT_EQ(shown.file_types[0].extensions, std::vector<std::string>{"png"});
    // A cancelled dialog leads to no write, so no job has been started and ended for it.
    EXPECT_TRUE(busy.ended.empty());
}
// In the first row %20 becomes a space, which a name may hold, and %21 an exclamation mark, which
// is dropped. In the third nothing is left after decoding, so the default is used. Raw non-ASCII
// bytes make the header unreadable, which counts as missing. The cut to 80 applies to the stem,
// before ".png" is added.
INSTANTIATE_TEST_SUITE_P(Rows, SuggestedName,
                         ::testing::Values(NameRow{"encoded space kept, encoded mark dropped",
                                                   "Desk%20lamp%21", "Desk lamp.png"},
                                           NameRow{"no header", std::nullopt, "Photo.png"},
                                           NameRow{"only punctuation", "%21%3F...", "Photo.png"},
                                           NameRow{"a header that is not text", "caf\xC3\xA9",
                                                   "Photo.png"},
                                           NameRow{"100 letters cut to 80", std::string(100, 'a'),
                                                   std::string(80, 'a') + ".png"}));

struct PathRow {
    const char* name;
    std::string chosen;                // under the test folder
    std::optional<std::string> saved;  // the answer and the file written; none: refused
    std::string sentence;
};
void PrintTo(const PathRow& row, std::ostream* os) {
    *os << row.name;
}

class SavedPath : public SavePhoto, public ::testing::WithParamInterface<PathRow> {};
TEST_P(SavedPath, NeedsThePngExtensionAndAFolder) {
    // The chosen name is joined to the test folder here, because the rows are built before the
    // folder exists.
    dialog.answer = (folder / GetParam().chosen).string();
    const auto answer = save(named("Lamp"));
    if (GetParam().saved) {
        const std::string path = (folder / *GetParam().saved).string();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, path);
        EXPECT_EQ(file_text(path), std::string(png.begin(), png.end()));
        // The first job of a fresh fake is number 1, so this shows one save registered and ended
        // exactly once.
        EXPECT_EQ(busy.ended, std::vector<std::uint64_t>{1});
    } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), GetParam().sentence);
        EXPECT_TRUE(names_starting(folder, "").empty());
    }
    // Holds for refused saves too: a job left running would keep blocking the installation of an
    // update.
    EXPECT_TRUE(busy.running.empty());
}
// The capitals of "lamp.PNG" are kept in the saved path, since the extension is compared without
// case but not rewritten. With "lamp" the answer is the completed path, not the one the dialog
// gave. The last row passes the extension check and fails in the write itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, SavedPath,
    ::testing::Values(PathRow{"png", "lamp.png", "lamp.png", ""},
                      PathRow{"PNG in capitals", "lamp.PNG", "lamp.PNG", ""},
                      PathRow{"no extension", "lamp", "lamp.png", ""},
                      PathRow{"jpg", "lamp.jpg", std::nullopt, "Use the .png extension."},
                      PathRow{"a folder that is not there", "gone/lamp.png", std::nullopt,
                              "Couldn't save “lamp.png”: No such file or directory"}));

TEST_F(SavePhoto, RefusesBeforeTheDialogAndWithoutAFolder) {
    auto answer = save(PictureRequest{std::nullopt, {}});
    EXPECT_EQ(answer.error(), "Send the picture as PNG bytes.");
    answer = save(PictureRequest{fixture("photo.jpg"), {}});
    EXPECT_EQ(answer.error(), "That isn't a PNG picture.");
    // Both pictures were refused before the user was asked for a place to save them.
    EXPECT_TRUE(dialog.shown.empty());

    dialog.answer = "lamp.png";  // a bare name, no folder
    answer = save(named("Lamp"));
    EXPECT_EQ(answer.error(), "Choose a destination folder.");
    // The job was registered and ended although nothing was written: the missing folder is noticed
    // inside the span of the job, not before it.
    EXPECT_EQ(busy.ended.size(), 1u);
    // A bare name would resolve against the working directory, so that is where a stray file would
    // appear.
    EXPECT_FALSE(fs::exists("lamp.png"));
}

TEST_F(SavePhoto, ARefusedBusyJobWritesNothing) {
    busy.refusal = "Quillmere is already updating.";
    dialog.answer = (folder / "lamp.png").string();
    const auto answer = save(named("Lamp"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Quillmere is already updating.");
    // No number was handed out, so there is nothing to end; ending a job here would mean using one
    // that was never registered.
    EXPECT_TRUE(busy.ended.empty());
    EXPECT_FALSE(fs::exists(folder / "lamp.png"));
}

TEST_F(SavePhoto, AJobTheBlockingPoolDropsAnswersItsText) {
    tl::runtime::BlockingPool stopped({});
    // Shut down before the save begins, so the write is dropped without having run and the wait
    // for it ends abnormally.
    stopped.shutdown();
    dialog.answer = (folder / "lamp.png").string();
    const auto answer = save(named("Lamp"), &stopped);
    ASSERT_FALSE(answer);
    // The task number depends on the runtime's own counting, so only the shape of the text is
    // compared.
    EXPECT_TRUE(std::regex_match(answer.error(), std::regex("task [0-9]+ was cancelled")))
        << answer.error();
    // The registration has to be released even when the write never ran; otherwise the dropped job
    // would count as busy from then on.
    EXPECT_EQ(busy.ended.size(), 1u);
    EXPECT_TRUE(busy.running.empty());
    EXPECT_FALSE(fs::exists(folder / "lamp.png"));
}

}  // namespace
}  // namespace quillmere::photo
