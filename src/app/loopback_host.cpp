/*
 * Runs the application behind a loopback host instead of a window, for as long as a GLib main loop
 * turns on the calling thread. The app is set up first with an event sink that leads to an empty
 * slot; the host is then started with the app's command handler and put into the slot, and its
 * address and key are written to the info file. SIGINT, SIGTERM or the end of standard input stops
 * the loop. A start-up step that fails prints a sentence and returns 101; a normal stop returns 0.
 */
#include "app/loopback_host.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/scripted_dialogs.hpp"
#include "app/window_host.hpp"
#include "photo/picture.hpp"
#include "platform/shell/loopback.hpp"
#include "projects/files.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app {

namespace shell = tl::platform::shell;

namespace {

// Where events go once the host exists; until then, and after it stopped, they are dropped.
struct EventSlot {
    std::mutex mutex;
    std::shared_ptr<shell::LoopbackHost> host;

    void emit(std::string_view name, std::string payload) {
        // The host is copied under the lock and called outside it, so a slow send does not block
        // `attach`, and the copy keeps the host alive if the slot is emptied meanwhile.
        std::shared_ptr<shell::LoopbackHost> target;
        {
            std::lock_guard lock(mutex);
            target = host;
        }
        if (target) target->emit(std::string(name), std::move(payload));
    }
    void attach(std::shared_ptr<shell::LoopbackHost> h) {
        std::lock_guard lock(mutex);
        host = std::move(h);
    }
};

// The store's system calls, except that new files are the owner's alone: the file carries the
// host's key.
class OwnerOnlyFiles final : public projects::FileLayer {
  public:
    // The mode asked for is ignored; 0600 applies when the call creates a file.
    int open(const char* path, int flags, mode_t) const override {
        return projects::FileLayer::open(path, flags, 0600);
    }
};

std::string info_text(const shell::LoopbackHost& host) {
    tl::json::Value info = tl::json::Value::object();
    info.add("url", tl::json::Value(host.url()));
    info.add("key", tl::json::Value(host.key()));
    return tl::json::write(info) + "\n";
}

}  // namespace

int run_loopback_host(const config::AppContext& context, MigrationOutcome migration,
                      tl::runtime::Runtime& runtime, const std::string& info_path,
                      const std::string& dialog_answers) {
    // A client that closes its connection before the answer is written must not end the
    // program: writes to a closed socket fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The app needs its event sink before the host exists, and the host needs the app's command
    // handler. The shared slot breaks that circle.
    auto slot = std::make_shared<EventSlot>();
    EventSink events = [slot](std::string_view name, std::string payload) {
        slot->emit(name, std::move(payload));
    };
    auto made =
        setup_app(runtime, DesktopOptions{.held_lock = std::move(migration.held_lock)},
                  migration.notice, std::move(events), context.config.identity.version.text());
    if (!made) {
        std::fprintf(stderr, "could not start Quillmere: %s\n", made.error().c_str());
        return 101;
    }
    // The scripted dialogs are put in before the host starts, so the first command already meets
    // them.
    if (!dialog_answers.empty()) {
        auto script = ScriptedDialogs::load(dialog_answers);
        if (!script) {
            std::fprintf(stderr, "could not start Quillmere: %s\n", script.error().c_str());
            return 101;
        }
        (*made)->save_dialog = (*script)->save_dialog();
        (*made)->open_dialog = (*script)->open_dialog();
    }
    // Declared after `made`, so on each return below it is destroyed first: it stops the check and
    // waits for its end while the app handle is still held.
    const UpdateCheck update_check = start_updates(*made, context.config.updater);

    shell::LoopbackOptions options;
    options.base_policy = config::policy_text(context.config.csp);
    options.assets = context.assets;
    options.grants = context.config.grants;
    options.on_command = window_command_handler(*made);
    options.max_body_bytes = photo::saved_photo_limit;
    auto started = shell::start_loopback_host(std::move(options));
    if (!started) {
        std::fprintf(stderr, "could not start Quillmere: %s\n", started.error().c_str());
        return 101;
    }
    std::shared_ptr<shell::LoopbackHost> host = std::move(*started);
    slot->attach(host);
    // Written only once the host runs and is attached, so a client that waits for this file finds
    // an address to connect to, and events have somewhere to go.
    if (auto saved = projects::save_file_atomically(std::filesystem::absolute(info_path),
                                                    info_text(*host), OwnerOnlyFiles());
        !saved) {
        std::fprintf(stderr, "could not start Quillmere: %s\n", saved.error().c_str());
        return 101;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // GLib calls this from the main loop, not inside the signal handler, so quitting the loop here
    // is allowed. The source removes itself after firing.
    const auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    };
    guint on_int = g_unix_signal_add(SIGINT, quit, loop);
    guint on_term = g_unix_signal_add(SIGTERM, quit, loop);
    // What comes on standard input is read and ignored; its end stops the host, so that a test
    // that dies takes the program with it.
    guint on_input = g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](gint fd, GIOCondition, gpointer l) -> gboolean {
            // One read per wake-up; leftover input wakes the loop again. After 5000 bytes and a
            // close the reads give 4096, 904 and then 0, which quits. A read error quits too.
            char buffer[4096];
            if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    // The source that fired is already gone and its id is not found; the others are destroyed
    // here, before the loop their callbacks point to is released.
    for (guint source : {on_int, on_term, on_input})
        if (GSource* s = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(s);
    g_main_loop_unref(loop);
    // The slot is emptied while `host` still holds a reference, so the host is not destroyed under
    // the slot's mutex.
    slot->attach(nullptr);
    host.reset();
    return 0;
}

}  // namespace quillmere::app
