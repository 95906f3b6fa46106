// The Bambu Studio commands: the detection with its background refresh, a printer's choices,
// the colour list and choosing the program.

#include <chrono>
#include <system_error>

#include "handlers.hpp"
#include "jobs.hpp"
#include "bambu/color_list.hpp"
#include "bambu/detect.hpp"
#include "bambu/printer_profiles.hpp"
#include "tl-formats/bambu/install.hpp"

namespace quillmere::app::handlers {

namespace {

// The refresh waits this long after a detection, so the page's first requests go first.
constexpr auto refresh_delay = std::chrono::seconds(3);

// This coroutine is spawned and not awaited, so it outlives the command that started it. The cache
// and the path are therefore taken by value; references would dangle after the delay. The runtime
// is a plain pointer and must outlive the refresh.
boost::asio::awaitable<void> background_refresh(tl::runtime::Runtime* runtime,
                                                bambu::BambuCacheHandle cache, fs::path program) {
    co_await tl::runtime::sleep_for(refresh_delay);
    std::size_t threads = bambu::refresh_thread_count();
    auto job = runtime->spawn_blocking([cache = std::move(cache), program = std::move(program),
                                        threads] {
        bambu::refresh_bambu_install(*cache, program, threads);
        return true;
    });
    auto done = co_await job.result();
    (void)done;  // the refresh reports nothing
}

// Serves both ways out of `choose_tool`: the unchanged settings and the changed ones.
Answer view_answer(const std::expected<records::SettingsView, std::string>& view) {
    if (!view) return failure(view.error());
    auto text = records::SettingsView::to_json(*view);
    if (!text) return failure(text.error());
    return json_answer(std::move(*text));
}

}  // namespace

boost::asio::awaitable<Answer> bambu_install(AppHandle app, arguments::bambu_install) {
    auto program = app->desktop->bambu_studio();
    auto cache = app->desktop->bambu;
    auto job = app->runtime->spawn_blocking(
        [cache, program] { return bambu::detect_bambu_studio(*cache, program); });
    auto done = co_await job.result();
    if (!done) co_return failure(done.error().text);
    // The refresh needs a known program and a detection that reported `projects`. It is spawned
    // rather than awaited, so the answer below leaves at once and the refresh starts three seconds
    // later.
    if (program && done->projects)
        app->runtime->spawn(background_refresh(app->runtime, cache, *program));
    co_return json_answer(records::reply_body(*done));
}

boost::asio::awaitable<Answer> bambu_printer(AppHandle app, arguments::bambu_printer args) {
    std::string name = std::move(args.name);
    auto program = app->desktop->bambu_studio();
    // Without a program there is nothing to read, so no job is started.
    if (!program) co_return failure(bambu::not_installed_sentence());
    auto job = app->runtime->spawn_blocking(
        [cache = app->desktop->bambu, program = *program, name = std::move(name)] {
            return bambu::printer_profiles(*cache, program, name);
        });
    auto done = co_await job.result();
    // `job_value` folds a broken-off job and the error of `printer_profiles` into one result, so a
    // single check covers both. Of the two stars below, the first opens that result and the second
    // what it holds.
    auto profiles = job_value(std::move(done));
    if (!profiles) co_return failure(profiles.error());
    co_return json_answer(bambu::to_json(**profiles));
}

boost::asio::awaitable<Answer> bambu_colors(AppHandle app, arguments::bambu_colors args) {
    // Without a language the colours keep their English names.
    std::string lang = std::move(args.lang).value_or("");
    auto program = app->desktop->bambu_studio();
    if (!program) co_return failure(bambu::not_installed_sentence());
    auto job = app->runtime->spawn_blocking(
        [cache = app->desktop->bambu, program = *program, lang = std::move(lang)] {
            // Runs on the blocking pool with its own copies of the path and the language, and its
            // result is unfolded as in `bambu_printer`.
            return bambu::read_filament_color_codes(*cache, program, lang);
        });
    auto done = co_await job.result();
    auto list = job_value(std::move(done));
    if (!list) co_return failure(list.error());
    co_return json_answer(bambu::to_json(**list));
}

boost::asio::awaitable<Answer> choose_tool(AppHandle app, arguments::choose_tool args) {
    if (args.kind != "bambu") co_return failure("Unknown program.");
    std::optional<std::string> chosen;
    // Without a dialog, or when the user closes it without a choice, `chosen` stays none. The
    // command then answers the settings as they are, which is not a failure.
    if (auto dialog = app->open_dialog) {
        tl::platform::OpenDialogRequest request{"Select the Bambu Studio program",
                                  {{"Program", {"bambu-studio", "bambu-studio.exe", "*.AppImage"}}}};
        auto asking = dialog->choose(std::move(request));
        chosen = co_await std::move(asking);
    }
    if (!chosen) co_return view_answer(app->desktop->settings_view());
    // The return type is spelled out because the branches return different types, an unexpected
    // string and the view, from which none could be deduced.
    auto job = [path = std::move(*chosen)](Desktop& desktop, const ChangePermit&)
        -> std::expected<records::SettingsView, std::string> {
        std::error_code ec;
        // `canonical` needs an existing file and resolves symbolic links, so the name check below
        // sees the real program: a link named bambu-studio that leads to a file of another name is
        // refused. It reads the disk, which is why it belongs in the blocking job.
        fs::path canonical = fs::canonical(path, ec);
        if (ec) return std::unexpected(ec.message());
        if (!tl::formats::bambu::is_program_file_name(canonical.filename().string()))
            return std::unexpected(std::string("Select bambu-studio or its AppImage."));
        // The resolved path is what is stored, so a later change to a link the user picked does
        // not change the program.
        return desktop.set_bambu_path(canonical.string());
    };
    auto locked = run_locked_blocking<records::SettingsView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return view_answer(view);
}

}  // namespace quillmere::app::handlers
