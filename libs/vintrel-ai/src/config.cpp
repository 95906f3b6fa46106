/*
 * Builds the service configuration and the small texts that go into requests. `from_env` takes the
 * build settings, lets test variables replace them in automation builds, and returns the result
 * through `normalized`. `with_api_key` adds the key to a URL and fails when none is set. The
 * remaining functions are free of shared state: they read the environment, name the computer and
 * encode text for URLs.
 */
#include "vintrel/config.hpp"

#include <fmt/format.h>

#include "tl-base/text.hpp"
#include "vintrel/build_settings.hpp"
#include "vintrel/errors.hpp"

namespace vintrel {

namespace {

// Trims before stripping slashes, so that "base// " ends as "base" and a path such as "/v1/me" can
// follow. Text that is not UTF-8 skips the trimming but still loses its slashes.
std::string normalize_base(std::string_view text) {
    std::string_view t = tl::text::is_utf8(text) ? tl::text::trim(text) : text;
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    return std::string(t);
}

std::optional<std::string> trimmed_key(std::string_view raw) {
    if (!tl::text::is_utf8(raw)) return std::nullopt;
    std::string_view t = tl::text::trim(raw);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

bool acceptable_override(std::string_view url) {
    if (url.starts_with("https://")) return url.size() > 8;
    if (!url.starts_with("http://")) return false;
    std::string_view rest = url.substr(7);
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.starts_with("[")) {
        // After the bracket there must be nothing or a port, so "[::1]:80" passes and "[::1]x"
        // does not.
        return host.starts_with("[::1]") && (host.size() == 5 || host[5] == ':');
    }
    host = host.substr(0, host.find(':'));
    return host == "127.0.0.1" || host == "localhost";
}

ServiceConfig ServiceConfig::from_env() {
    ServiceConfig c;
    c.api_base = build_settings::api_base;
    c.web_base = build_settings::web_base;
    c.token_base = build_settings::token_base;
    c.identity_base = build_settings::identity_base;
    // The default key is kept as configured; the build environment's variable, trimmed, wins.
    if (trimmed_key(build_settings::default_api_key))
        c.firebase_api_key = std::string(build_settings::default_api_key);
    if (auto key = trimmed_key(build_settings::env_api_key)) c.firebase_api_key = std::move(key);
#ifdef QM_AUTOMATION
    // An unset, empty or refused variable leaves the configured base as it was.
    auto take = [](const char* name, std::string& into) {
        if (auto v = process_env(name); v && acceptable_override(*v)) into = *v;
    };
    take("QM_TEST_VINTREL_API", c.api_base);
    take("QM_TEST_VINTREL_WEB", c.web_base);
    take("QM_TEST_FIREBASE_TOKEN_BASE", c.token_base);
    take("QM_TEST_FIREBASE_IDENTITY_BASE", c.identity_base);
    // Test builds sign in against local fakes, which accept any key.
    if (auto key = process_env("QM_TEST_FIREBASE_API_KEY"); key && trimmed_key(*key)) c.firebase_api_key = *key;
#endif
    return c.normalized();
}

ServiceConfig ServiceConfig::normalized() const {
    ServiceConfig c = *this;
    c.api_base = normalize_base(api_base);
    c.web_base = normalize_base(web_base);
    c.token_base = normalize_base(token_base);
    c.identity_base = normalize_base(identity_base);
    return c;
}

// `url` must not have a query yet, since "?key=" is appended as plain text.
std::expected<std::string, AccountError> ServiceConfig::with_api_key(std::string_view url) const {
    if (!firebase_api_key) return std::unexpected(AccountError::of(AccountError::Kind::NoApiKey));
    return std::string(url) + "?key=" + *firebase_api_key;
}

// Keeps unset apart from empty: an empty variable gives an empty string. The copy matters because
// a later change to the environment may invalidate the pointer.
std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

DeviceInfo device_label(const EnvReader& env) {
    std::optional<std::string> raw = env("COMPUTERNAME");
    if (raw && !tl::text::is_utf8(*raw)) raw.reset();
    if (!raw) {
        raw = env("HOSTNAME");
        if (raw && !tl::text::is_utf8(*raw)) raw.reset();
    }
    std::string name;
    if (raw) {
        std::string_view t = tl::text::trim(*raw);
        // Keep the first 80 scalar values, not bytes.
        std::size_t count = 0, at = 0;
        // The lead byte gives each character's length, for example 0xC3 gives 2. This relies on
        // the UTF-8 check above, which keeps `at` within the text; 80 three-byte characters keep
        // 240 bytes.
        while (at < t.size() && count < 80) {
            unsigned char lead = static_cast<unsigned char>(t[at]);
            at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            ++count;
        }
        name = std::string(t.substr(0, at));
    }
    if (name.empty()) name = "This computer";
    return {std::move(name), fmt::format("{} ({})", "Linux", "x86_64")};
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up give a valid index after the shift. Encoding goes
        // byte by byte: "é" becomes "%C3%A9".
        unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::string user_agent(std::string_view product, std::string_view app_version) {
    return fmt::format("vintrel-ai/0.1.0 ({} {})", product, app_version);
}

}  // namespace vintrel
