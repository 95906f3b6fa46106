#include "config/app_config.hpp"

#include <fmt/format.h>

#include "tl-base/json.hpp"

namespace quillmere::config {

namespace {

// The minisign public-key file of the release signing key, base64-encoded: a comment line
// naming the key id, then the base64 of "Ed", the 8-byte key id and the Ed25519 public key.
// A build setting (QM_RELEASE_PUBKEY), so that the key is chosen where releases are built.
constexpr std::string_view release_pubkey = QM_RELEASE_PUBKEY;

constexpr std::string_view release_manifest = "https://updates.quillmere.com/releases/latest.json";

Grant main_window_grant(std::string command, std::string permission) {
    return Grant{std::move(command), std::move(permission), {"main"}, {}};
}

}  // namespace

std::string SemVer::text() const {
    return fmt::format("{}.{}.{}", major, minor, patch);
}

std::string policy_text(const std::vector<CspDirective>& directives) {
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::string UpdaterSettings::to_json() const {
    using tl::json::Value;
    Value root = Value::object();
    Value list = Value::array();
    for (const auto& e : endpoints) list.push(Value(e));
    root.add("endpoints", std::move(list));
    root.add("pubkey", Value(pubkey));
    if (require_signed_version) root.add("requireSignedVersion", Value(true));
    Value windows = Value::object();
    windows.add("installMode", Value(windows_install_mode));
    if (!installer_args.empty()) {
        Value args = Value::array();
        for (const auto& a : installer_args) args.push(Value(a));
        windows.add("installerArgs", std::move(args));
    }
    root.add("windows", std::move(windows));
    if (dangerous_insecure_transport_protocol)
        root.add("dangerousInsecureTransportProtocol", Value(true));
    if (dangerous_accept_invalid_certs) root.add("dangerousAcceptInvalidCerts", Value(true));
    if (dangerous_accept_invalid_hostnames)
        root.add("dangerousAcceptInvalidHostnames", Value(true));
    if (allow_downgrades) root.add("allowDowngrades", Value(true));
    return tl::json::write(root);
}

AppConfig app_config() {
    AppConfig c;
    c.identity = Identity{
        .product_name = "Quillmere",
        .main_binary_name = "Quillmere",
        .version = SemVer{1, 2, 0},
        .identifier = "com.quillmere.desktop",
        .description = "Design multi-color, printable 3D models by hand or with AI",
        .package_name = "tinkerloom",
    };

    WindowConfig main;
    main.label = "main";
    main.title = "Quillmere";
    main.url = "index.html";
    main.width = 1290;
    main.height = 840;
    main.min_width = 900;
    main.min_height = 610;
    main.center = true;
    main.create = false;
    main.theme = WindowTheme::light;
    main.background_color = Rgba{251, 251, 247, 255};
    c.windows.push_back(std::move(main));

    // No script-src: scripts fall back to default-src, and the asset server adds one with the
    // inline scripts' hashes to every HTML page it serves. Commands reach the shell over the
    // ipc scheme, which this web view loads directly (no http stand-in origin).
    c.csp = {
        {"default-src", {"'self'"}},
        {"connect-src", {"'self'", "ipc:", std::string(ipc_origin)}},
        {"img-src", {"'self'", "data:", "blob:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"object-src", {"'none'"}},
        {"frame-src", {"'none'"}},
    };

    c.dev_url = "http://127.0.0.1:1420/";
    c.frontend_dist = "web/dist";
    c.bundle_icons = {"icons/icon.ico"};

    c.updater.endpoints = {std::string(release_manifest)};
    c.updater.pubkey = std::string(release_pubkey);
    c.updater.require_signed_version = true;
    c.updater.windows_install_mode = "passive";

    c.grants = {
        main_window_grant("plugin:event|listen", "core:event:allow-listen"),
        main_window_grant("plugin:event|unlisten", "core:event:allow-unlisten"),
        main_window_grant("plugin:window|theme", "core:window:allow-theme"),
        main_window_grant("plugin:window|set_theme", "core:window:allow-set-theme"),
    };
    return c;
}

std::expected<const WindowConfig*, std::string> main_window(const AppConfig& config) {
    for (const auto& w : config.windows) {
        if (w.label == "main") return &w;
    }
    return std::unexpected(std::string("The main window isn't configured."));
}

}  // namespace quillmere::config
