/*
 * Carries out the photo commands: saving a picture to a file the user picks, and setting or
 * clearing the thumbnail of a project's revision. Both commands that bring a picture check the
 * request's body first, each against its own size limit, and take their text values from the
 * request's headers. Saving is a coroutine that waits for the dialog, registers itself as busy and
 * then writes on the blocking pool. The thumbnail commands run straight through and meet in
 * set_revision_photo under the store's lock. Failures come back as text for the caller.
 */
#include "photo/commands.hpp"

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "photo/picture.hpp"
#include "photo/revision_photo.hpp"
#include "projects/files.hpp"

namespace quillmere::photo {

namespace {

// Folds only the ASCII letters, independent of the locale, because HTTP header names are compared
// without regard to case.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool visible_text(std::string_view value) {
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x21 || b > 0x7E)) return false;
    }
    return true;
}

// Ends a registered busy job on every way out of the save, the coroutine's destruction too.
class BusyGuard {
  public:
    // Keeps a reference, so the jobs object must outlive the guard. Copying is disabled because a
    // second guard would end the same job twice.
    BusyGuard(PhotoSaveJobs& busy, std::uint64_t job) : busy_(busy), job_(job) {}
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard() { busy_.end(job_); }

  private:
    PhotoSaveJobs& busy_;
    std::uint64_t job_;
};

// The blocking half of save_photo.
[[nodiscard]] std::expected<void, std::string> photo_file_job(
    const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The view only borrows the bytes, so the caller's vector must stay alive until the file is
    // written.
    return projects::save_chosen_file(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// The first header with the name decides: if its value is refused, a later one of the same name
// isn't tried. A refused value and an absent header give the same message.
std::expected<std::string, std::string> request_header(const RequestHeaders& headers,
                                                       std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (!same_name(key, name)) continue;
        if (visible_text(value)) return value;
        break;
    }
    return std::unexpected(fmt::format("The request has no {}.", name));
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> save_photo(
    tl::runtime::BlockingPool& pool, tl::platform::SaveDialog& dialog, PhotoSaveJobs& busy,
    PictureRequest request) {
    auto bytes = read_png_picture(std::move(request.body), saved_photo_limit);
    if (!bytes) co_return std::unexpected(bytes.error());
    // A missing name is no error here: photo_name gets an empty text instead. Only the body was
    // moved out of the request above, so its headers are still intact.
    const std::string name =
        photo_name(percent_decode(request_header(request.headers, "photo-name").value_or("")));

    tl::platform::SaveDialogRequest shown;
    shown.title = "Save the photo";
    shown.suggested_name = fmt::format("{}.png", name);
    shown.file_types.push_back({std::string("PNG image"), {std::string("png")}});
    auto chosen = co_await dialog.choose(std::move(shown));
    // A dismissed dialog is a success without a path, which the caller can tell from a failure.
    if (!chosen) co_return std::optional<std::string>();
    auto path = photo_save_path(*chosen);
    if (!path) co_return std::unexpected(path.error());

    // Refused while an update installs: the file is not written behind its back.
    auto job_number = busy.begin_photo_save();
    if (!job_number) co_return std::unexpected(job_number.error());
    // Registered only after the dialog has closed, so a dialog left open doesn't count as a
    // running save.
    const BusyGuard registered(busy, *job_number);
    // The job owns its data: the bytes are moved in, but the path is copied because it is returned
    // at the end.
    auto job =
        pool.submit([path = *path, bytes = std::move(*bytes)] { return photo_file_job(path, bytes); });
    auto written = co_await job.result();
    // Two layers can fail: the outer result tells whether the job ran, the inner one whether the
    // file was written.
    if (!written) co_return std::unexpected(written.error().text);
    if (!*written) co_return std::unexpected(written->error());
    co_return std::optional<std::string>(std::move(*path));
}

std::expected<records::ProjectSummary, std::string> set_photo_thumbnail(
    tl::runtime::Mutex<projects::ProjectStore>& store, PictureRequest request) {
    auto bytes = read_png_picture(std::move(request.body), photo_thumbnail_limit);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto sized = check_photo_thumbnail_size(decode_png_picture(*bytes).value()); !sized) {
        return std::unexpected(sized.error());
    }
    auto project = request_header(request.headers, "photo-project");
    if (!project) return std::unexpected(project.error());
    auto revision = request_header(request.headers, "photo-revision");
    if (!revision) return std::unexpected(revision.error());
    // Taken only once the picture and both headers have passed, so a refused request never holds
    // up other users of the store. The lock lasts until the function returns.
    auto held = store.lock();
    return set_revision_photo(*held, *project, *revision, std::span<const std::uint8_t>(*bytes));
}

std::expected<records::ProjectSummary, std::string> clear_photo_thumbnail(
    tl::runtime::Mutex<projects::ProjectStore>& store, std::string_view id,
    std::string_view revision) {
    auto held = store.lock();
    // No picture in the last argument is what removes the thumbnail.
    return set_revision_photo(*held, id, revision, std::nullopt);
}

}  // namespace quillmere::photo
