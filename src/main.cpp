// Start-up: the configuration on its own thread, the update endpoint from the environment, the
// migration hook, then the shell: Desktop and the command dispatcher, and either the main
// window's event loop or, with --ipc-stdio, the line-based host on standard input and output
// (test builds also have --loopback-http, the page and its commands over loopback HTTP).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#ifdef QM_AUTOMATION
#include "app/loopback_host.hpp"
#endif
#include "app/scripted_dialogs.hpp"
#include "app/startup.hpp"
#include "app/stdio_host.hpp"
#include "app/window_host.hpp"
#include "config/app_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/instance_lock.hpp"
#include "platform/shell/window.hpp"

namespace {

using namespace quillmere;
namespace shell = tl::platform::shell;

constexpr int failed_start = 101;
// Every other failure of the shell's setup (a data folder that can't be used, no display): a
// script that waits for the other instance must not mistake it for one.
constexpr int failed_setup = 102;

int could_not_start(const std::string& error) {
    std::fprintf(stderr, "could not start Quillmere: %s\n", error.c_str());
    return error == tl::platform::already_open_message ? failed_start : failed_setup;
}

int run_window(int argc, char** argv, config::AppContext context, app::MigrationOutcome migration,
               tl::runtime::Runtime& runtime, bool automation) {
    if (!shell::init_display(argc, argv))
        return could_not_start("There is no display to open the window on.");
    app::WindowEvents events;
    app::WindowDialogs dialogs;
    auto made =
        app::setup_app(runtime, app::DesktopOptions{.held_lock = std::move(migration.held_lock)},
                       migration.notice, events.sink(), context.config.identity.version.text());
    if (!made) return could_not_start(made.error());
    const app::UpdateCheck update_check = app::start_updates(*made, context.config.updater);
    (*made)->save_dialog = dialogs.save_dialog();
    (*made)->open_dialog = dialogs.open_dialog();
    auto window = app::open_main_window(context, *made, automation);
    if (!window) return could_not_start(window.error());
    events.attach(window->get());
    dialogs.attach(window->get());
    (*window)->run_until_closed();
    dialogs.attach(nullptr);
    events.attach(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool ipc_stdio = false;
    bool automation = false;
    std::string loopback_info;  // test builds: serve over loopback HTTP, address and key here
    std::string dialog_answers;  // test builds: the dialogs' scripted answers
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("Quillmere " QM_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--ipc-stdio") == 0) ipc_stdio = true;
#ifdef QM_AUTOMATION
        // Test builds only: WebKitWebDriver starts the program with this to drive its window.
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;
        // Test builds only: the page and its commands over loopback HTTP for a browser.
        if (std::strcmp(argv[i], "--loopback-http") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fputs("--loopback-http needs the file to write the address and key to.\n",
                           stderr);
                return 2;
            }
            loopback_info = argv[++i];
        }
        // Test builds only: every file dialog answers from this file instead of asking.
        if (std::strcmp(argv[i], "--dialog-answers") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fputs("--dialog-answers needs the file of the answers.\n", stderr);
                return 2;
            }
            dialog_answers = argv[++i];
        }
#endif
    }

    // 1–2. The configuration, built on its own 8 MiB thread.
    auto context = config::build_app_context(config::embedded_assets());
    if (!context && context.error() == config::config_thread_refused) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        return failed_start;
    }
    if (!context) {
        std::fprintf(stderr,
                     "Quillmere: the generated application context failed during creation: %s\n",
                     context.error().c_str());
        return failed_start;
    }
    auto env = tl::platform::process_environment();
    // 3. The update endpoint.
    app::apply_update_endpoint_override(context->config, env);
    // 4. The former product's data.
    auto migration = app::migrate_legacy_data(context->config.identity.identifier, env);

    tl::runtime::Runtime runtime;
#ifdef QM_AUTOMATION
    if (!loopback_info.empty())
        return app::run_loopback_host(*context, std::move(migration), runtime, loopback_info,
                                      dialog_answers);
#endif
    if (!ipc_stdio)
        return run_window(argc, argv, std::move(*context), std::move(migration), runtime,
                          automation);

    auto output = std::make_shared<app::LineOutput>(stdout);
    auto made =
        app::setup_app(runtime, app::DesktopOptions{.held_lock = std::move(migration.held_lock)},
                       migration.notice, output->events(), context->config.identity.version.text());
    if (!made) return could_not_start(made.error());
    const app::UpdateCheck update_check = app::start_updates(*made, context->config.updater);
#ifdef QM_AUTOMATION
    if (!dialog_answers.empty()) {
        auto script = app::ScriptedDialogs::load(dialog_answers);
        if (!script) return could_not_start(script.error());
        (*made)->save_dialog = (*script)->save_dialog();
        (*made)->open_dialog = (*script)->open_dialog();
    }
#endif
    // Unsynchronised, std::cin reads its input in blocks rather than a character at a time.
    std::ios::sync_with_stdio(false);
    app::run_stdio_host(*made, std::cin, output);
    return 0;
}
