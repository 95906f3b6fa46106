// Start-up: the configuration on its own thread, the update endpoint from the environment, the
// migration hook, then the shell: Desktop and the command dispatcher, and either the main
// window's event loop or, with --ipc-stdio, the line-based host on standard input and output.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "app/stdio_host.hpp"
#include "config/app_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/shell/window.hpp"

namespace {

using namespace quillmere;
namespace shell = tl::platform::shell;

constexpr int failed_start = 101;

int could_not_start(const std::string& error) {
    std::fprintf(stderr, "could not start Quillmere: %s\n", error.c_str());
    return failed_start;
}

app::Call call_of(shell::PageRequest request, std::string& parse_error) {
    app::Call call;
    call.name = std::move(request.name);
    if (request.raw) {
        call.args = app::RawBody{std::move(request.body), std::move(request.headers)};
        return call;
    }
    auto args = tl::json::parse(request.json_args.empty() ? "{}" : request.json_args);
    if (!args)
        parse_error = args.error().with_position();
    else
        call.args = std::move(*args);
    return call;
}

void answer(const shell::Responder& responder, app::Answer result) {
    if (auto* ok = std::get_if<app::JsonAnswer>(&result))
        responder.json(std::move(ok->text));
    else if (auto* bytes = std::get_if<app::BytesAnswer>(&result))
        responder.bytes(std::move(bytes->bytes));
    else
        responder.fail(std::move(std::get<app::FailureAnswer>(result).sentence));
}

int run_window(int argc, char** argv, config::AppContext context, app::MigrationOutcome migration,
               tl::runtime::Runtime& runtime) {
    if (!shell::init_display(argc, argv)) return could_not_start("There is no display to open the window on.");
    // Events sent before the window exists have no page to go to.
    auto window_slot = std::make_shared<std::atomic<shell::PageWindow*>>(nullptr);
    app::EventSink events = [window_slot](std::string_view name, std::string payload) {
        if (auto* window = window_slot->load()) window->emit(std::string(name), std::move(payload));
    };
    auto made = app::setup_app(runtime, app::DesktopOptions{.held_lock = std::move(migration.held_lock)},
                               migration.notice, events, context.config.identity.version.text());
    if (!made) return could_not_start(made.error());
    app::AppHandle handle = *made;

    records::Appearance appearance;
    {
        auto settings = handle->desktop->settings.lock();
        appearance = settings->settings.appearance;
    }
    auto main = config::main_window(context.config);
    if (!main) return could_not_start(main.error());
    const config::WindowConfig& w = **main;
    bool prefers_dark = false;
    if (appearance == records::Appearance::System) {
        tl::platform::PortalColorScheme scheme;
        prefers_dark = scheme.current() == tl::platform::ColorScheme::PreferDark;
    }
    config::Rgba background = app::window_background(appearance, prefers_dark);

    shell::PageWindowOptions options;
    options.title = w.title;
    options.width = static_cast<int>(w.width);
    options.height = static_cast<int>(w.height);
    options.min_width = static_cast<int>(w.min_width.value_or(0));
    options.min_height = static_cast<int>(w.min_height.value_or(0));
    options.center = w.center;
    options.background[0] = background.r;
    options.background[1] = background.g;
    options.background[2] = background.b;
    options.background[3] = background.a;
    options.base_policy = config::policy_text(context.config.csp);
    options.assets = context.assets;
    options.window_label = w.label;
    options.grants = context.config.grants;
    options.on_command = [handle](shell::PageRequest request, shell::Responder responder) {
        std::string parse_error;
        std::string name = request.name;
        app::Call call = call_of(std::move(request), parse_error);
        if (!parse_error.empty()) return responder.fail(std::move(parse_error));
        bool taken = app::dispatch(handle, std::move(call),
                                   [responder](app::Answer result) { answer(responder, std::move(result)); });
        if (!taken) responder.fail(shell::command_not_found(name));
    };
    auto window = shell::open_page_window(std::move(options));
    if (!window) return could_not_start(window.error());
    window_slot->store(window->get());
    (*window)->load("/");
    (*window)->run_until_closed();
    window_slot->store(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool ipc_stdio = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("Quillmere " QM_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--ipc-stdio") == 0) ipc_stdio = true;
    }

    // 1–2. The configuration, built on its own 8 MiB thread.
    auto context = config::build_app_context(config::embedded_assets());
    if (!context) {
        std::fprintf(stderr, "Quillmere: the generated application context failed during creation: %s\n",
                     context.error().c_str());
        return failed_start;
    }
    auto env = tl::platform::process_environment();
    // 3. The update endpoint.
    app::apply_update_endpoint_override(context->config, env);
    // 4. The former product's data.
    auto migration = app::migrate_legacy_data(context->config.identity.identifier, env);

    tl::runtime::Runtime runtime;
    if (!ipc_stdio) return run_window(argc, argv, std::move(*context), std::move(migration), runtime);

    auto output = std::make_shared<app::LineOutput>(stdout);
    auto made = app::setup_app(runtime, app::DesktopOptions{.held_lock = std::move(migration.held_lock)},
                               migration.notice, output->events(), context->config.identity.version.text());
    if (!made) return could_not_start(made.error());
    app::run_stdio_host(*made, std::cin, output);
    return 0;
}
