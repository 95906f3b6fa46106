// Revision photos in the store: storing and removing photo.png, what it does to project.json
// and the last commit, and the current revision's picture.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ostream>

#include "photo/revision_photo.hpp"
#include "projects/revisions.hpp"
#include "commit_fixture.hpp"

namespace quillmere::photo {
namespace {

using namespace projects;
using namespace projects::testing;

// Stored pictures count only when they start with the PNG signature.
const std::string png_signature = "\x89PNG\r\n\x1a\n";
// The signature followed by the word photo, with no PNG chunks. That is enough here, because these
// tests store the bytes and compare them without decoding a picture.
const std::vector<std::uint8_t> photo_bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'p', 'h', 'o', 't', 'o'};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Each test starts with a project holding one committed revision, whose id is kept in revision.
// project is a copy taken at that commit: changes to it reach the store only through save_project,
// and later commits do not update it.
struct Photos : CommitFixture {
    Project project;
    std::string revision;

    Photos() {
        project = make_project("Desk lamp");
        // The copy is replaced with the commit's answer because the one from make_project does not
        // list the new revision.
        project = commit(project.id, "Desk lamp").value();
        revision = project.revisions.back();
    }

    fs::path folder() const { return revisions_folder(project) / revision; }
    fs::path project_json() const { return store.project_folder(project.id) / "project.json"; }

    // Calls of the file layer that loading project.json makes, so that a test can fail the
    // first call after it.
    int calls_of_loading() {
        // With no failure set, this object only counts. If loading makes 5 calls, a test sets
        // fail_at to 6 to hit the first call after it.
        FaultyFiles counting;
        store.files = &counting;
        EXPECT_TRUE(load_history(store, project.id));
        // The counter is a local object, so the store must stop pointing at it before the return.
        // This also undoes any file layer a test installed earlier, so call this function first
        // and install the faulty one afterwards.
        store.files = &real_files();
        return counting.calls;
    }
};

// Follows the order of choice for the current picture: the photo, then the thumbnail, then none.
TEST_F(Photos, AStoredPhotoStandsInForTheThumbnailUntilCleared) {
    write_text(folder() / "thumbnail.png", png_signature + "thumbnail");
    const auto set = set_revision_photo(store, project.id, revision, photo_bytes);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->id, project.id);
    EXPECT_EQ(set->name, "Desk lamp");
    EXPECT_EQ(file_text(folder() / "photo.png"), text_of(photo_bytes));
    EXPECT_EQ(read_photo(store, project.id, revision), photo_bytes);

    auto current = read_current_picture(store, project.id);
    ASSERT_TRUE(current) << current.error();
    EXPECT_EQ(current->revision_id, revision);
    EXPECT_EQ(current->picture, photo_bytes);

    // nullopt asks for removal. The thumbnail was never touched, so it shows again as soon as the
    // photo is gone.
    ASSERT_TRUE(set_revision_photo(store, project.id, revision, std::nullopt));
    EXPECT_FALSE(fs::exists(folder() / "photo.png"));
    EXPECT_EQ(read_photo(store, project.id, revision), std::nullopt);
    current = read_current_picture(store, project.id);
    ASSERT_TRUE(current);
    EXPECT_EQ(text_of(current->picture.value()), png_signature + "thumbnail");

    // With neither file present the call still succeeds: it names the revision and leaves the
    // picture empty, which differs from the errors for a project without a current revision.
    fs::remove(folder() / "thumbnail.png");
    current = read_current_picture(store, project.id);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->revision_id, revision);
    EXPECT_EQ(current->picture, std::nullopt);
}

TEST_F(Photos, StoringOrClearingSavesProjectJsonUnchangedWithANewTime) {
    const std::string before = file_text(project_json());
    // A year back is far more than the one-second step of the compared times, so a fresh save
    // always shows as later.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const bool storing : {true, false}) {
        SCOPED_TRACE(storing ? "storing" : "clearing (also without a photo)");
        // Set back in each pass, otherwise the clearing pass would compare against the time just
        // written by the storing pass.
        fs::last_write_time(project_json(), old_time);
        const auto old_seconds = modified_seconds(project_json()).value();
        // The conditional needs the optional span spelled out, since a vector and nullopt have no
        // common type.
        const auto summary = set_revision_photo(
            store, project.id, revision,
            storing ? std::optional<std::span<const std::uint8_t>>(photo_bytes) : std::nullopt);
        ASSERT_TRUE(summary) << summary.error();
        EXPECT_EQ(file_text(project_json()), before);
        EXPECT_GT(summary->updated, static_cast<std::uint64_t>(old_seconds));
        EXPECT_EQ(summary->updated,
                  static_cast<std::uint64_t>(modified_seconds(project_json()).value()));
    }
    ASSERT_TRUE(set_revision_photo(store, project.id, revision, std::nullopt));  // none there
}

// A photographed revision keeps its folder: the next quick commit with the same key does not
// replace it.
TEST_F(Photos, StoringAPhotoEndsCoalescingIntoThatRevision) {
    // The key dimension is what would let the next commit with the same key replace this revision.
    Project keyed = commit(project.id, "Brighter", "dimension").value();
    const std::string photographed = keyed.revisions.back();
    ASSERT_TRUE(store.last_commit);
    ASSERT_TRUE(set_revision_photo(store, project.id, photographed, photo_bytes));
    // Forgetting the last commit is how the photo protects the revision: the next commit has
    // nothing to merge into.
    EXPECT_FALSE(store.last_commit);
    keyed = commit(project.id, "Brighter still", "dimension").value();
    // Three are the fixture's commit, Brighter and Brighter still. Had the last two been merged,
    // there would be two.
    EXPECT_EQ(keyed.revisions.size(), 3u);
    EXPECT_EQ(read_photo(store, project.id, photographed), photo_bytes);
}

struct RefusalRow {
    const char* name;
    // Changes the fixture and answers the (project, revision) to ask for.
    std::pair<std::string, std::string> (*prepare)(Photos&);
    std::string sentence;
};
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}

class PhotoRefusals : public Photos, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(PhotoRefusals, WriteNothing) {
    // Runs before the file's text is taken, so the row's own changes to the project are not
    // mistaken for a write by the refused call.
    const auto [project_id, revision_id] = GetParam().prepare(*this);
    // A deleted project has no project.json and gives an empty text. The same reading at the end
    // then also notices if a refused call wrote the file anew.
    const std::string before = fs::exists(project_json()) ? file_text(project_json()) : "";
    // Storing and clearing must be refused with the same sentence, so clearing an unknown revision
    // is an error and not a silent success.
    for (const bool storing : {true, false}) {
        const auto answer = set_revision_photo(
            store, project_id, revision_id,
            storing ? std::optional<std::span<const std::uint8_t>>(photo_bytes) : std::nullopt);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), GetParam().sentence);
    }
    EXPECT_TRUE(names_starting(base, "photo.png").empty());
    EXPECT_EQ(fs::exists(project_json()) ? file_text(project_json()) : "", before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhotoRefusals,
    ::testing::Values(
        RefusalRow{"a revision the project no longer lists",
                   [](Photos& t) {
                       // The list, the history and the cursor are emptied together, so that the
                       // saved project agrees with itself and the missing revision is the reason
                       // for the refusal.
                       t.project.revisions.clear();
                       t.project.history.clear();
                       t.project.cursor = 0;
                       EXPECT_TRUE(save_project(t.store, t.project));
                       return std::pair(t.project.id, t.revision);
                   },
                   "That revision no longer exists."},
        RefusalRow{"a revision id never seen",
                   [](Photos& t) { return std::pair(t.project.id, new_identifier()); },
                   "That revision no longer exists."},
        RefusalRow{"an invalid project id",
                   [](Photos& t) { return std::pair(std::string("../../etc"), t.revision); },
                   "Invalid project or revision ID."},
        RefusalRow{"a deleted project",
                   [](Photos& t) {
                       fs::remove_all(t.store.project_folder(t.project.id));
                       return std::pair(t.project.id, t.revision);
                   },
                   "That design is no longer on this computer."},
        RefusalRow{"a project.json naming another project",
                   [](Photos& t) {
                       std::string text = file_text(t.project_json());
                       // Puts another well-formed id in place of the first match, so the text
                       // still parses but no longer names the project it was loaded for.
                       text.replace(text.find(t.project.id), t.project.id.size(), new_identifier());
                       write_text(t.project_json(), text);
                       return std::pair(t.project.id, t.revision);
                   },
                   "Invalid project history."}));

TEST_F(Photos, AFailedPhotoWriteLeavesProjectJsonAlone) {
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(project_json(), old_time);
    FaultyFiles files;
    // Loading has to succeed first, or the answer would be about project.json and not about the
    // photo.
    files.fail_at = calls_of_loading() + 1;  // opening the photo's temporary file
    files.error = ENOSPC;
    store.files = &files;
    const auto answer = set_revision_photo(store, project.id, revision, photo_bytes);
    // The real files come back before the first ASSERT, which leaves the test at once on failure
    // and would otherwise keep the store pointing at a local object.
    store.files = &real_files();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Couldn't save “photo.png”: No space left on device");
    EXPECT_FALSE(fs::exists(folder() / "photo.png"));
    // The time was set 48 hours back, so even a save with identical content would show here. The
    // photo is written first, and project.json only after that succeeds.
    EXPECT_EQ(fs::last_write_time(project_json()), old_time);
}

TEST_F(Photos, AFailedRemovalAnswersTheSystemsText) {
    // Stored through the real files, so that there is a photo whose removal can fail.
    ASSERT_TRUE(set_revision_photo(store, project.id, revision, photo_bytes));
    FaultyFiles files;
    files.fail_at = calls_of_loading() + 1;  // the removal
    files.error = EACCES;
    store.files = &files;
    const auto answer = set_revision_photo(store, project.id, revision, std::nullopt);
    store.files = &real_files();
    ASSERT_FALSE(answer);
    // A failed removal answers the system's text alone, without the words and file name that a
    // failed write puts before it.
    EXPECT_EQ(answer.error(), "Permission denied");
    EXPECT_TRUE(fs::exists(folder() / "photo.png"));
}

TEST_F(Photos, PicturesOverTheCapCountAsAbsent) {
    write_text(folder() / "thumbnail.png", png_signature + "thumbnail");
    write_text(folder() / "photo.png", std::string(4'000'001, 'p'));
    EXPECT_EQ(read_photo(store, project.id, revision), std::nullopt);
    auto current = read_current_picture(store, project.id);
    ASSERT_TRUE(current);
    EXPECT_EQ(text_of(current->picture.value()), png_signature + "thumbnail");

    // The signature's 8 bytes and 3'999'992 more make exactly 4'000'000, the largest size still
    // read. The file above is one byte over.
    write_text(folder() / "photo.png", png_signature + std::string(4'000'000 - png_signature.size(), 'p'));
    EXPECT_EQ(read_photo(store, project.id, revision)->size(), 4'000'000u);
    // A malformed revision id counts as no photo, just like a missing file; read_photo has no
    // error to give.
    EXPECT_EQ(read_photo(store, project.id, "not-an-id"), std::nullopt);
}

TEST_F(Photos, TheCurrentPictureNeedsACurrentRevision) {
    const Project empty = make_project("Empty");
    EXPECT_EQ(read_current_picture(store, empty.id).error(), "This project has no model yet.");
    EXPECT_EQ(read_current_picture(store, new_identifier()).error(), "That design is no longer on this computer.");

    // After an undo to before the first revision there is none either.
    project.cursor = 0;
    // The revision is still listed in the saved project, so it is the cursor at 0 that means there
    // is no current revision.
    ASSERT_TRUE(save_project(store, project));
    EXPECT_EQ(read_current_picture(store, project.id).error(), "This project has no model yet.");
}

}  // namespace
}  // namespace quillmere::photo
