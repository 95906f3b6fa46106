// The fixed description of Quillmere that the desktop shell needs before it starts: identity,
// the main window, the page's content security policy, the development server, the
// self-updater's settings and the page's permission grants. All of it is compiled in; nothing
// is read from a file and nothing changes while the program runs, except the update endpoint,
// which start-up may replace from the environment.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/gate.hpp"

namespace quillmere::config {

// --- Identity ---------------------------------------------------------------------------------

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string text() const;  // "1.2.0"
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct Identity {
    std::string product_name;      // "Quillmere"
    std::string main_binary_name;  // "Quillmere"
    SemVer version;
    std::string identifier;  // reverse-DNS application id
    std::string description;
    std::string package_name;  // the name the package was first published under
};

// --- Windows ----------------------------------------------------------------------------------

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class WindowTheme { light, dark };

// One window entry. Settings not given here keep the shell's defaults, which are the values
// below the first group.
struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;                              // a page of the embedded assets
    double width = 800, height = 600;             // logical pixels
    std::optional<double> min_width, min_height;  // logical pixels
    std::optional<double> max_width, max_height;
    bool center = false;
    bool create = true;  // false: the shell leaves the opening to the setup step
    std::optional<WindowTheme> theme;
    std::optional<Rgba> background_color;

    bool drag_drop_enabled = true;  // the page's file drop depends on it
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, shadow = true, visible = true, focus = true;
    bool fullscreen = false, maximized = false, transparent = false, always_on_top = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys_enabled = false;
    // The page's origin (and so where its local storage lives) depends on this; it must not
    // change between releases.
    bool use_https_scheme = false;
    std::optional<std::string> user_agent, proxy_url, additional_browser_args;
};

// --- Content security policy ------------------------------------------------------------------

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

// The directives in order, each "name source source…", joined by "; ".
std::string policy_text(const std::vector<CspDirective>& directives);

// --- Self-updater -----------------------------------------------------------------------------

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // release manifest addresses
    std::string pubkey;                  // base64 of the minisign public-key file
    bool require_signed_version = true;
    std::string windows_install_mode;  // "passive"
    // Off unless start-up's endpoint override allows plain http for a loopback endpoint.
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool allow_downgrades = false;
    std::vector<std::string> installer_args;

    // The settings as the updater extension receives them: a JSON object whose keys stand in
    // the order endpoints, pubkey, requireSignedVersion, windows; the settings that are off are
    // absent.
    std::string to_json() const;
};

// --- Page permissions -------------------------------------------------------------------------

// The shell operations the page may call; the gate (platform/shell/gate.hpp) applies them.
using Grant = tl::platform::shell::Grant;

// --- The configuration ------------------------------------------------------------------------

struct AppConfig {
    Identity identity;
    std::vector<WindowConfig> windows;
    std::vector<CspDirective> csp;
    std::string dev_url;        // only a development build loads the page from here
    std::string frontend_dist;  // where a release build takes the page's files from
    std::vector<std::string> bundle_icons;
    UpdaterSettings updater;
    std::vector<Grant> grants;
};

// The origin the page is served from, and the one page commands travel to. Fixed: local
// storage is kept per origin.
inline constexpr std::string_view page_origin = "quillmere://localhost";
inline constexpr std::string_view page_scheme = "quillmere";
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view ipc_origin = "ipc://localhost";

// The compiled-in configuration.
AppConfig app_config();

// The entry labelled `label`, or "The main window isn't configured." when none has it.
std::expected<const WindowConfig*, std::string> main_window(const AppConfig& config);

}  // namespace quillmere::config
