/*
 * Pins the compiled-in configuration by repeating its values as literals, so a change to the
 * identity, window, policy, updater or grants has to be made here as well. app_config() returns a
 * fresh value on each call, so tests that alter a configuration work on their own copy. Beyond
 * plain values, the tests check the text forms handed on, decode the updater's public key down to
 * its key id, and run the grants through the shell's real gate.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/app_config.hpp"
#include "config/app_context.hpp"
#include "tl-base/json.hpp"

namespace quillmere::config {
namespace {

TEST(Identity, IsQuillmereAtTheProjectsVersion) {
    const auto id = app_config().identity;
    EXPECT_EQ(id.product_name, "Quillmere");
    EXPECT_EQ(id.main_binary_name, "Quillmere");
    EXPECT_EQ(id.version, (SemVer{1, 2, 0}));
    // The build's version (what --version prints, what the page's package says) and the one
    // update checks compare with the feed must be the same.
    EXPECT_EQ(id.version.text(), QM_PROJECT_VERSION);
    EXPECT_EQ(id.identifier, "com.quillmere.desktop");
    EXPECT_EQ(id.description, "Design multi-color, printable 3D models by hand or with AI");
    EXPECT_EQ(id.package_name, "tinkerloom");
}

TEST(MainWindow, OneEntryOpenedBySetupAtItsSizeAndMinimum) {
    const auto config = app_config();
    ASSERT_EQ(config.windows.size(), 1u);
    // The result points into config, so config has to be a named local that outlives it; a
    // temporary would leave the pointer dangling.
    auto main = main_window(config);
    ASSERT_TRUE(main.has_value()) << main.error();
    const WindowConfig& w = **main;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Quillmere");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.width, 1290);
    EXPECT_EQ(w.height, 840);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 610);
    EXPECT_FALSE(w.max_width.has_value());
    EXPECT_FALSE(w.max_height.has_value());
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.create) << "the shell must leave opening the window to the setup step";
    EXPECT_EQ(w.theme, WindowTheme::light);
    EXPECT_EQ(w.background_color, (Rgba{251, 251, 247, 255}));
}

TEST(MainWindow, ShellDefaultsThePageDependsOn) {
    const auto w = app_config().windows.at(0);
    EXPECT_TRUE(w.drag_drop_enabled) << "the page's file drop";
    EXPECT_FALSE(w.use_https_scheme) << "fixes the origin, and with it local storage";
    EXPECT_FALSE(w.zoom_hotkeys_enabled);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_TRUE(w.decorations && w.visible && w.focus);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar);
    EXPECT_FALSE(w.user_agent || w.proxy_url || w.additional_browser_args);
}

// The lookup goes by label alone. A sole window under another label isn't taken as a substitute,
// and an empty list gives the same error.
TEST(MainWindow, AnotherLabelIsNotTheMainWindow) {
    auto config = app_config();
    config.windows.at(0).label = "settings";
    auto main = main_window(config);
    ASSERT_FALSE(main.has_value());
    EXPECT_EQ(main.error(), "The main window isn't configured.");
    config.windows.clear();
    EXPECT_EQ(main_window(config).error(), "The main window isn't configured.");
}

TEST(ContentSecurityPolicy, SixDirectivesInOrderWithoutScriptSrc) {
    EXPECT_EQ(policy_text(app_config().csp),
              "default-src 'self'; "
              "connect-src 'self' ipc: ipc://localhost; "
              "img-src 'self' data: blob:; "
              "style-src 'self' 'unsafe-inline'; "
              "object-src 'none'; "
              "frame-src 'none'");
}

// A directive without sources is written as its bare name with no trailing space, and "; " stands
// only between directives, so an empty list gives an empty text.
TEST(ContentSecurityPolicy, JoinsDirectivesAndSources) {
    EXPECT_EQ(policy_text({}), "");
    EXPECT_EQ(policy_text({{"a", {}}}), "a");
    EXPECT_EQ(policy_text({{"a", {"x", "y"}}, {"b", {"z"}}}), "a x y; b z");
}

TEST(Updater, SettingsInTheirOrderWithTheOffOnesAbsent) {
    const auto u = app_config().updater;
    auto parsed = tl::json::parse(u.to_json());
    ASSERT_TRUE(parsed.has_value());
    // Members are read by position, so these checks fix the order in which the settings are added
    // as well as their names.
    const auto& members = parsed->as_object();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].key, "endpoints");
    EXPECT_EQ(members[1].key, "pubkey");
    EXPECT_EQ(members[2].key, "requireSignedVersion");
    EXPECT_EQ(members[3].key, "windows");
    // The key can be spliced into the expected text as it is, since base64 contains no character
    // that JSON must escape.
    EXPECT_EQ(u.to_json(),
              "{\"endpoints\":[\"https://updates.quillmere.com/releases/latest.json\"],"
              "\"pubkey\":\"" +
                  u.pubkey +
                  "\",\"requireSignedVersion\":true,\"windows\":{\"installMode\":\"passive\"}}");
    EXPECT_FALSE(u.dangerous_insecure_transport_protocol || u.dangerous_accept_invalid_certs ||
                 u.dangerous_accept_invalid_hostnames || u.allow_downgrades);
}

TEST(Updater, AnInsecureTransportOverrideShowsInTheSettings) {
    auto u = app_config().updater;
    u.dangerous_insecure_transport_protocol = true;
    EXPECT_NE(u.to_json().find("\"dangerousInsecureTransportProtocol\":true"), std::string::npos);
}

// Decodes standard base64 (with padding); empty on a malformed text.
std::string base64_decode(std::string_view in) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        // Padding ends the input, and the bits left over at that point are dropped because they
        // don't make a full byte.
        if (c == '=') break;
        auto pos = alphabet.find(c);
        if (pos == std::string_view::npos) return {};
        // Each character adds six bits at the low end. For "TW" the values are 19 and 22, so acc
        // becomes 19 * 64 + 22 = 1238 with 12 bits waiting; shifting right by 4 gives 77, the
        // letter 'M', and 4 bits remain. Old bits are never cleared: they run off the top of the
        // unsigned value, and the 0xFF mask hides the rest.
        acc = (acc << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The key is encoded twice, so it is decoded in two steps: first the file, then its second line.
// The sizes fit together: 152 characters give 114 bytes, which are a 56-character comment, a
// newline, 56 characters of base64 and a newline. Those last 56 characters decode to 42 bytes: 2
// for "Ed", 8 for the key id and 32 for the Ed25519 key.
TEST(Updater, PublicKeyIsAMinisignKeyFile) {
    const auto pubkey = app_config().updater.pubkey;
    ASSERT_EQ(pubkey.size(), 152u);
    const std::string file = base64_decode(pubkey);
    ASSERT_EQ(file.size(), 114u);
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string comment = file.substr(0, newline);
    const std::string key_line = file.substr(newline + 1);
    ASSERT_TRUE(comment.starts_with("untrusted comment: minisign public key: ")) << comment;
    ASSERT_TRUE(key_line.ends_with("\n"));
    // The newline has to be cut off first, because base64_decode returns an empty string for any
    // character outside its alphabet.
    const std::string key = base64_decode(key_line.substr(0, key_line.size() - 1));
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    // The comment names the key id: its 8 bytes read as a little-endian number, in hex.
    std::string id_hex;
    // The id takes up bytes 2 to 9, lowest byte first, so walking backwards prints the highest
    // first: bytes 01 02 up to 08 would read "0807060504030201". The cast to unsigned char keeps
    // bytes of 0x80 and above at two hex digits.
    for (int i = 9; i >= 2; --i)
        id_hex +=
            fmt::format("{:02X}", static_cast<unsigned char>(key[static_cast<std::size_t>(i)]));
    EXPECT_EQ(comment.substr(comment.size() - 16), id_hex);
}

// The expected command and permission of one grant; the command labels the trace when a comparison
// fails.
struct GrantCase {
    const char* command;
    const char* permission;
};

void PrintTo(const GrantCase& c, std::ostream* os) {
    *os << c.command;
}

TEST(Permissions, ExactlyFourShellOperationsForTheMainWindow) {
    const GrantCase expected[] = {
        {"plugin:event|listen", "core:event:allow-listen"},
        {"plugin:event|unlisten", "core:event:allow-unlisten"},
        {"plugin:window|theme", "core:window:allow-theme"},
        {"plugin:window|set_theme", "core:window:allow-set-theme"},
    };
    const auto grants = app_config().grants;
    // The sizes must match before the loop starts, since it indexes expected by the position in
    // grants. The comparison also fixes the order of the grants.
    ASSERT_EQ(grants.size(), std::size(expected));
    for (std::size_t i = 0; i < grants.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(expected[i]));
        EXPECT_EQ(grants[i].command, expected[i].command);
        EXPECT_EQ(grants[i].permission, expected[i].permission);
        EXPECT_EQ(grants[i].windows, std::vector<std::string>{"main"});
        EXPECT_TRUE(grants[i].webviews.empty());
    }
}

TEST(Permissions, TheGateLetsThePageDoWhatItNeedsAndNothingElse) {
    using tl::platform::shell::gate;
    using tl::platform::shell::Route;
    const auto grants = app_config().grants;
    const std::string key = "k";
    auto route = [&](std::string_view name) {
        // The same key is given as the expected and the presented one, and the window is "main"
        // throughout, so the route depends only on the command's name.
        return gate(grants, key, {key, name, true, "main", "main"}).route;
    };
    EXPECT_EQ(route("plugin:event|listen"), Route::shell);
    EXPECT_EQ(route("plugin:window|set_theme"), Route::shell);
    // "listen" is granted but "emit" is not, although both belong to the event plugin: a grant
    // covers a single command, not its whole plugin.
    EXPECT_EQ(route("plugin:event|emit"), Route::refused);
    EXPECT_EQ(route("plugin:opener|open_url"), Route::refused);
    // A name without the "plugin:" prefix goes to the dispatcher even though no grant lists it.
    EXPECT_EQ(route("get_settings"), Route::dispatcher);
}

TEST(Configuration, DevelopmentServerIsTheLoopbackPort1420) {
    EXPECT_EQ(app_config().dev_url, "http://127.0.0.1:1420/");
}

}  // namespace
}  // namespace quillmere::config
