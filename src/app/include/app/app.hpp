// The running application as commands and background tasks reach it: the async runtime, the
// managed states (`Desktop`, `Notice`, `Updates`, `BusyJobs`), the event sink of the page, the save dialog
// and the version.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/busy_jobs.hpp"
#include "app/call.hpp"
#include "app/desktop.hpp"
#include "app/updates.hpp"
#include "photo/commands.hpp"
#include "platform/file_dialogs.hpp"
#include "tl-runtime/runtime.hpp"
#include "tl-runtime/sync.hpp"
#include "tl-runtime/wait.hpp"

namespace quillmere::app {

// At most one notice for the page from the migration of the former product's data; taken once.
struct Notice {
    Mutex<std::optional<std::string>> text;
    std::optional<std::string> take();
};

struct App {
    tl::runtime::Runtime* runtime = nullptr;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<Notice> notice;
    std::shared_ptr<Updates> updates;
    // The running imports, attachments, exports, photo saves and chat turns.
    std::shared_ptr<BusyJobs> busy;
    EventSink events;  // never empty: a host without a page drops events
    // The system's save dialog, modal to the window. None without a window (`--ipc-stdio`):
    // every save then answers as a cancelled dialog would.
    std::shared_ptr<tl::platform::SaveDialog> save_dialog;
    // The system's open dialog, likewise; none answers as cancelled.
    std::shared_ptr<tl::platform::OpenDialog> open_dialog;
    std::string version;

    void emit(std::string_view name, std::string payload) const {
        if (events) events(name, std::move(payload));
    }
};

using AppHandle = std::shared_ptr<const App>;

}  // namespace quillmere::app
