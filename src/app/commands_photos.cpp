// The photo commands of the page: saving a photo where the user chooses, and setting or
// clearing a revision's photo.
#include "handlers.hpp"

namespace quillmere::app::handlers {

namespace {

// A photo save as the busy-job registry lists it.
class PhotoSaves final : public photo::PhotoSaveJobs {
  public:
    explicit PhotoSaves(BusyJobs& jobs) : jobs_(jobs) {}
    // Refused once an installation has closed the registry, as every other busy kind is.
    std::expected<std::uint64_t, std::string> begin_photo_save() override {
        auto started = jobs_.start(BusyKind::photo_save);
        if (!started) return std::unexpected(started.error());
        guard_.emplace(std::move(*started));
        return guard_->number();
    }
    void end(std::uint64_t job) override {
        if (guard_ && guard_->number() == job) guard_.reset();
    }

  private:
    BusyJobs& jobs_;
    std::optional<BusyJobGuard> guard_;  // one save per instance
};

photo::PictureRequest picture_request(std::optional<RawBody>& body) {
    photo::PictureRequest request;
    if (body) {
        request.body = std::move(body->bytes);
        request.headers = std::move(body->headers);
    }
    return request;
}

Answer summary_answer(const std::expected<records::ProjectSummary, std::string>& summary) {
    if (!summary) return failure(summary.error());
    return json_answer(records::reply_body(*summary));
}

}  // namespace

boost::asio::awaitable<Answer> save_photo(AppHandle app, arguments::save_photo args) {
    std::shared_ptr<tl::platform::SaveDialog> dialog = app->save_dialog;
    if (!dialog) dialog = std::make_shared<tl::platform::NoWindowDialog>();
    PhotoSaves busy(*app->busy);
    // Named before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
    auto saving = photo::save_photo(app->runtime->blocking_pool(), *dialog, busy,
                                    picture_request(args.body));
    auto saved = co_await std::move(saving);
    if (!saved) co_return failure(saved.error());
    if (!*saved) co_return null_answer();
    std::string path;
    tl::json::write_string(path, **saved);
    co_return json_answer(std::move(path));
}

// The store lock is held across the photo's file writes on this task's thread, so that no
// commit, undo, rename or delete of the store interleaves with them.
boost::asio::awaitable<Answer> set_photo_thumbnail(AppHandle app, arguments::set_photo_thumbnail args) {
    co_return summary_answer(
        photo::set_photo_thumbnail(app->desktop->designs.store(), picture_request(args.body)));
}

boost::asio::awaitable<Answer> clear_photo_thumbnail(AppHandle app, arguments::clear_photo_thumbnail args) {
    co_return summary_answer(photo::clear_photo_thumbnail(app->desktop->designs.store(), args.id,
                                                          args.revision));
}

}  // namespace quillmere::app::handlers
