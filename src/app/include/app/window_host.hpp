// The main window wired to the dispatcher: page commands go to `dispatch`, events to the page,
// and the window takes its colour from the appearance setting before the page paints.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "config/app_context.hpp"
#include "platform/shell/window.hpp"

namespace quillmere::app {

// Where events go once the window exists; events sent before that have no page and are
// dropped.
class WindowEvents {
  public:
    EventSink sink();
    void attach(tl::platform::shell::PageWindow* window);

  private:
    struct Slot;
    std::shared_ptr<Slot> slot_;

  public:
    WindowEvents();
};

// The save dialog of the window once it exists: the GTK file chooser, modal to the window,
// asked for from any thread and awaited without holding one. Before the window exists or after
// it closed, a dialog answers as cancelled.
class WindowDialogs {
  public:
    WindowDialogs();
    std::shared_ptr<tl::platform::SaveDialog> save_dialog();
    std::shared_ptr<tl::platform::OpenDialog> open_dialog();
    void attach(tl::platform::shell::PageWindow* window);

    struct Slot;

  private:
    std::shared_ptr<Slot> slot_;
};

// The page-command handler of the window: JSON arguments parsed, the call dispatched, an
// unknown name answered "Command {} not found".
tl::platform::shell::CommandHandler window_command_handler(AppHandle app);

// The setup step's window: the configuration's window labelled "main" ("The main window isn't
// configured." when there is none), its colour by the appearance in the settings, the page's
// website data (local storage) kept in the data folder's `webview`, the page loading from "/".
// Needs GTK initialised on this thread. `automation` hands the window to WebKitWebDriver (test
// builds only).
std::expected<std::unique_ptr<tl::platform::shell::PageWindow>, std::string> open_main_window(
    const config::AppContext& context, const AppHandle& app, bool automation = false);

}  // namespace quillmere::app
