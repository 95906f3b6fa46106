// The application's window: a GTK window holding a WebKitGTK web view that shows the embedded
// page from the app origin (quillmere://localhost) under its content security policy.
//
// GTK and WebKit are touched only here, and only on the thread that called gtk_init (the main
// thread); nothing in this header names a GTK type, so the rest of the back end never links
// GTK through it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/gate.hpp"
#include "platform/shell/page_request.hpp"

namespace tl::platform::shell {

struct PageWindowOptions {
    std::string title;
    int width = 800, height = 600;      // logical pixels
    int min_width = 0, min_height = 0;  // logical pixels; 0: no minimum
    bool center = true;
    std::uint8_t background[4] = {255, 255, 255, 255};  // shown until the page paints
    std::string base_policy;  // the configured policy; script-src is added per page
    EmbeddedAssets assets;
    std::string start_path = "/";
    std::string window_label = "main";
    std::vector<Grant> grants;
    CommandHandler on_command;  // unset: every page command is "Command {} not found"
    // The longest request body read for a command (the largest raw upload a command takes);
    // a longer one is answered with `body_too_large` and never buffered past the cap.
    std::size_t max_body_bytes = std::size_t{512} << 20;
    std::string body_too_large = "The request is too large.";
    // Receives the links the user opens outside the page: a left click on a link whose target
    // is "_blank" (without the meta or alt key), or a control- or shift-click on any link, to
    // an http, https, mailto or tel address. Runs on the main thread. Unset: such links do
    // nothing. Every other navigation off the app origin is refused.
    std::function<void(std::string uri)> open_external;
    // Where the page's local storage, cookies and caches live between runs (cache/ inside it).
    // Empty: WebKit's default folders.
    std::string website_data_dir;
    // The web view's extra browser arguments as start-up forms them (platform/gpu.hpp); WebKit
    // takes what they mean through `webkit_launch`.
    std::string browser_args;
    // Lets WebKitWebDriver drive the window (test builds only): the web view is marked as
    // controlled by automation and handed to the driver's session.
    bool automation = false;
};

class PageWindow {
  public:
    ~PageWindow();
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    // Shows the window and starts loading `path` from the embedded page.
    void load(std::string_view path);

    // Runs the main loop until the page has finished loading, or `timeout_ms` passed. False on
    // a load failure or timeout. For tests and start-up checks.
    bool wait_loaded(int timeout_ms);

    // When the page's web process ends (a crash, the memory limit), the window loads the page
    // again with "reloaded=1" in its query, which the page reads to tell the user. After three
    // reloads in a row that each ended within a minute, it stops and shows a notice with a
    // button to try once more in the view's place; this answers whether it has. For tests.
    bool reloading_stopped() const;

    // Runs `body` as an async function in the page (it may await) and returns its result as
    // JSON text, spinning the main loop meanwhile. For tests.
    [[nodiscard]] std::expected<std::string, std::string> run_script(std::string_view body, int timeout_ms);

    // Writes what the web view shows as a PNG file, spinning the main loop meanwhile. For tests
    // and for looking at the page.
    [[nodiscard]] std::expected<void, std::string> save_snapshot(const std::string& png_path, int timeout_ms);

    // A file dialog owned by the window (modal to it). Callable from any thread; the dialog runs
    // on the main thread and `done` is called there with the chosen paths, or none when the
    // user closed it without choosing.
    struct FileDialog {
        std::string title = {};
        bool save = false;                // a place to save to, else files to open
        bool multiple = false;            // opening several files at once
        std::string suggested_name = {};  // saving only
        // Name patterns ("*.stl") by filter label, in order; the first is chosen at first.
        std::vector<std::pair<std::string, std::vector<std::string>>> filters = {};
    };
    void choose_files(FileDialog dialog,
                      std::function<void(std::optional<std::vector<std::string>>)> done);

    // Runs the main loop until the user closes the window.
    void run_until_closed();

    // File drags from outside the page reach it as "drag-drop" events: {"type":"enter","paths":
    // […],"position":{"x","y"}}, "over" with the position, "drop" with paths and position, and
    // "leave"; positions in physical pixels of the view. Drags that start in the page stay the
    // page's own.

    // Sends an event to the page's listeners of `name`. Callable from any thread; events reach
    // the page in the order they were sent. The payload travels as an argument, never as
    // script text.
    void emit(std::string name, std::string json_payload);

    // The per-launch invoke key the page's bridge carries (32 hex digits). For tests.
    const std::string& invoke_key() const;

    struct Impl;

  private:
    friend std::expected<std::unique_ptr<PageWindow>, std::string> open_page_window(
        PageWindowOptions options);
    PageWindow() = default;
    std::unique_ptr<Impl> impl_;
};

// Initialises GTK on the calling thread, which becomes the main thread; false when there is no
// display to connect to.
bool init_display(int& argc, char**& argv);

// Creates the window (not yet shown: load() shows it). Needs GTK initialised on this thread;
// fails with a sentence when there is no display.
[[nodiscard]] std::expected<std::unique_ptr<PageWindow>, std::string> open_page_window(PageWindowOptions options);

}  // namespace tl::platform::shell
