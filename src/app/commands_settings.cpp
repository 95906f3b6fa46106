// The settings and application commands.

#include "graphics.hpp"
#include "handlers.hpp"
#include "jobs.hpp"
#include "platform/system_info.hpp"
#include "records/arguments.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::handlers {

namespace {

// Two steps can fail here, building the view and turning it into JSON; either error text becomes
// the answer.
Answer view_answer(const std::expected<records::SettingsView, std::string>& view) {
    if (!view) return failure(view.error());
    auto text = records::SettingsView::to_json(*view);
    if (!text) return failure(text.error());
    return json_answer(std::move(*text));
}

// The enumeration readers take the argument object as the page sent it.
tl::json::Value keyed(std::string_view key, tl::json::Value value) {
    // With key `appearance` and value "dark" the result is {"appearance":"dark"}. The value is
    // wrapped unchecked, so a wrong type is left for the enumeration reader to refuse.
    tl::json::Value object = tl::json::Value::object();
    object.add(std::string(key), std::move(value));
    return object;
}

// An absent text answers null, while an empty one still answers a JSON string. The text goes
// through write_string because json_answer is handed finished JSON, not plain text.
Answer optional_text_answer(const std::optional<std::string>& text) {
    if (!text) return null_answer();
    std::string out;
    tl::json::write_string(out, *text);
    return json_answer(std::move(out));
}

}  // namespace

Answer get_settings(const App& app, const arguments::get_settings&) {
    return view_answer(app.desktop->settings_view());
}

Answer ai_presets(const App&, const arguments::ai_presets&) {
    return json_answer(records::ai_presets().serialize());
}

Answer show_data_folder(const App& app, const arguments::show_data_folder&) {
    auto opened = app.desktop->opener().open_path(app.desktop->data_dir());
    if (!opened) return failure("Could not open the data folder: " + opened.error());
    return null_answer();
}

Answer migration_notice(const App& app, const arguments::migration_notice&) {
    return optional_text_answer(app.notice->take());
}

// Nothing is awaited here, unlike in `check_for_update`: the answer is whatever pending() holds at
// this moment, and null when it holds no release.
Answer pending_update(const App& app, const arguments::pending_update&) {
    auto pending = app.updates->pending();
    return pending ? json_answer(records::reply_body(*pending)) : null_answer();
}

// Every settings change runs its store operation as a blocking job under `change_lock`.

boost::asio::awaitable<Answer> set_appearance(AppHandle app, arguments::set_appearance args) {
    // The argument is read before any job is made, so a refused value never waits for the change
    // lock or touches the stored settings.
    auto appearance = records::appearance_from_arg("set_appearance", "appearance",
                                                   keyed("appearance", std::move(args.appearance)));
    if (!appearance) co_return failure(appearance.error());
    // The value is captured by copy, since the job runs on another thread and must not refer to
    // this coroutine's locals.
    auto job = [value = *appearance](Desktop& desktop, const ChangePermit&) {
        return desktop.store_appearance(value);
    };
    // `store_appearance` returns no settings view, hence the void result and the null answer; the
    // other setters here get a view back.
    auto locked = run_locked_blocking<void>(app, std::move(job));
    auto stored = co_await std::move(locked);
    if (!stored) co_return failure(stored.error());
    co_return null_answer();
}

boost::asio::awaitable<Answer> set_check_for_updates(AppHandle app, arguments::set_check_for_updates args) {
    bool on = args.on;
    auto job = [on](Desktop& desktop, const ChangePermit&) {
        return desktop.set_check_for_updates(on);
    };
    auto locked = run_locked_blocking<records::SettingsView>(app, std::move(job));
    auto view = co_await std::move(locked);
    // Only a setting that was written wakes the check; turning it off sends nothing.
    if (view && on) app->updates->wake.notify_one();
    // A failed write needs no branch of its own: `view_answer` turns the error into the failure
    // answer.
    co_return view_answer(view);
}

namespace {

// The `ams` argument read strictly, then checked as a layout.
std::expected<records::Ams, std::string> ams_argument(const tl::json::Value& value) {
    // Two stages with differently worded errors: a value of the wrong shape is reported through
    // invalid_args with the command and argument names, while a well-formed layout that fails the
    // check returns the check's own text.
    auto ams = records::Ams::from_value(value);
    if (!ams) return std::unexpected(invalid_args("set_ams", "ams", ams.error()));
    return records::Ams::check(*ams);
}

}  // namespace

boost::asio::awaitable<Answer> set_ams(AppHandle app, arguments::set_ams args) {
    auto checked = ams_argument(args.ams);
    if (!checked) co_return failure(checked.error());
    auto job = [layout = std::move(*checked)](Desktop& desktop, const ChangePermit&) {
        return desktop.set_ams(layout);
    };
    auto locked = run_locked_blocking<records::SettingsView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return view_answer(view);
}

// Combines two sources: the adapter snapshot held by the desktop and the preference in the
// settings record, which is a copy taken under the settings lock.
Answer graphics_info(const App& app, const arguments::graphics_info&) {
    return json_answer(records::reply_body(gpu_state(*app.desktop->gpu, app.desktop->settings_record().gpu)));
}

boost::asio::awaitable<Answer> set_gpu_preference(AppHandle app, arguments::set_gpu_preference args) {
    auto preference =
        records::gpu_preference_from_arg("set_gpu_preference", "preference",
                                         keyed("preference", std::move(args.preference)));
    if (!preference) co_return failure(preference.error());
    // The preference is copied into the job, so `preference` itself is still valid for the answer
    // after the wait.
    auto job = [value = *preference](Desktop& desktop, const ChangePermit&) {
        return desktop.set_gpu_preference(value);
    };
    auto locked = run_locked_blocking<records::SettingsView>(app, std::move(job));
    auto stored = co_await std::move(locked);
    if (!stored) co_return failure(stored.error());
    // Takes effect at the next start: the snapshot and this run's web view stay as they are.
    co_return json_answer(records::reply_body(gpu_state(*app->desktop->gpu, *preference)));
}

boost::asio::awaitable<Answer> system_info(AppHandle app, arguments::system_info) {
    records::SystemInfo info;
    // The field names don't match this platform: `windows` carries the operating system's name and
    // `webview2` the WebKit version. Each has a fallback text, so the command has no failure
    // answer.
    info.windows = tl::platform::os_pretty_name().value_or("Linux (version unknown)");
    info.webview2 = tl::platform::webkit_version().value_or("unknown");
    info.version = app->version;
    co_return json_answer(records::reply_body(info));
}

}  // namespace quillmere::app::handlers
