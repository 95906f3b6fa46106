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

#include "platform/shell/assets.hpp"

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

    // Runs `body` as an async function in the page (it may await) and returns its result as
    // JSON text, spinning the main loop meanwhile. For tests.
    std::expected<std::string, std::string> run_script(std::string_view body, int timeout_ms);

    struct Impl;

  private:
    friend std::expected<std::unique_ptr<PageWindow>, std::string> open_page_window(
        PageWindowOptions options);
    PageWindow() = default;
    std::unique_ptr<Impl> impl_;
};

// Creates the window (not yet shown: load() shows it). Needs GTK initialised on this thread;
// fails with a sentence when there is no display.
std::expected<std::unique_ptr<PageWindow>, std::string> open_page_window(PageWindowOptions options);

}  // namespace tl::platform::shell
