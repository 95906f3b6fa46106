// The page's three photo commands, each as the one function its command calls: `save_photo`
// saves a picture where the user chooses, `set_photo_thumbnail` stores one as a revision's
// photo, `clear_photo_thumbnail` removes it. The two picture commands receive the PNG bytes as
// the raw body of the request, with their parameters in request headers.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/file_dialogs.hpp"
#include "projects/store.hpp"
#include "records/replies.hpp"
#include "tl-runtime/blocking.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::photo {

// ---- requests ------------------------------------------------------------------------------

// A request's headers as the shell received them. Names are matched without regard to ASCII
// case, as HTTP header names are.
using RequestHeaders = std::map<std::string, std::string>;

// The header's value when it is present and holds only visible ASCII characters and tabs (an
// empty value is allowed); otherwise "The request has no {name}.".
std::expected<std::string, std::string> request_header(const RequestHeaders& headers,
                                                       std::string_view name);

// What a picture command receives: the raw body, none when the page sent JSON instead, and
// the request's headers.
struct PictureRequest {
    std::optional<std::vector<std::uint8_t>> body;
    RequestHeaders headers;
};

// ---- what save_photo needs of the desktop ---------------------------------------------------

// The busy-job registry as a photo save uses it: a save is registered while its file is
// written, so that installing an update refuses meanwhile. `begin_photo_save` registers one and
// answers its number, or the sentence it is refused with (an installation is under way); `end`
// removes that one.
class PhotoSaveJobs {
  public:
    virtual ~PhotoSaveJobs() = default;
    virtual std::expected<std::uint64_t, std::string> begin_photo_save() = 0;
    virtual void end(std::uint64_t job) = 0;
};

// ---- the commands --------------------------------------------------------------------------

// `save_photo`: checks the body (at most 536,870,912 bytes, a PNG by its header), suggests
// "{name}.png" from the percent-decoded header `photo-name` ("Photo" when missing or empty)
// in the dialog "Save the photo" with the one type "PNG image" (png), and writes the bytes
// atomically on the blocking pool. Answers the saved path, or none when the dialog was
// cancelled. Failures: the picture's sentences, "Use the .png extension.", "Choose a destination
// folder.", `save_file_atomically`'s, or the blocking job's own text when it ended abnormally.
// Takes no store lock; the busy job spans the write alone. `pool`, `dialog` and `busy` must
// outlive the task.
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> save_photo(
    tl::runtime::BlockingPool& pool, tl::platform::SaveDialog& dialog, PhotoSaveJobs& busy,
    PictureRequest request);

// `set_photo_thumbnail`: checks the body (at most 4,000,000 bytes, a PNG of 16 to 2048 pixels a
// side), reads the headers `photo-project` and `photo-revision`, then stores the photo with
// `set_revision_photo` under the store lock, file writes included, and answers the project's
// summary. Blocks the calling thread for the writes.
std::expected<records::ProjectSummary, std::string> set_photo_thumbnail(
    tl::runtime::Mutex<projects::ProjectStore>& store, PictureRequest request);

// `clear_photo_thumbnail` with its JSON arguments `id` and `revision`: removes the photo with
// `set_revision_photo` under the store lock and answers the project's summary.
std::expected<records::ProjectSummary, std::string> clear_photo_thumbnail(
    tl::runtime::Mutex<projects::ProjectStore>& store, std::string_view id,
    std::string_view revision);

}  // namespace quillmere::photo
