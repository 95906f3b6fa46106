// Where the maker's hosted services are, and the small shared helpers of every request to
// them: address builders, the device description, percent-encoding.
#pragma once

#include <cstdlib>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vintrel {

struct AccountError;

// The build's service addresses. In memory only, never written anywhere.
struct ServiceConfig {
    std::string api_base;  // the hosted AI service's API, e.g. "https://api.example", no "/" at the end
    std::string web_base;  // the maker's web site, no "/" at the end
    // The hosted authentication service's web API key. A secret of the build: used only in the
    // query of that service's addresses, never logged or shown.
    std::optional<std::string> firebase_api_key;
    // The hosted authentication service's two endpoint bases (each may carry a path, as the
    // local emulator's do): token refresh under `token_base` + "/v1/token", custom-token
    // sign-in under `identity_base` + "/v1/accounts:signInWithCustomToken".
    std::string token_base = "https://securetoken.googleapis.com";
    std::string identity_base = "https://identitytoolkit.googleapis.com";

    // The configuration this program was built with, normalised. Test builds also take the
    // addresses from QM_TEST_VINTREL_API, QM_TEST_VINTREL_WEB, QM_TEST_FIREBASE_TOKEN_BASE and
    // QM_TEST_FIREBASE_IDENTITY_BASE, each only when it is https or http on a loopback host,
    // and a web API key from QM_TEST_FIREBASE_API_KEY.
    static ServiceConfig from_env();
    // Both base addresses (and the endpoint bases) trimmed of Unicode white space and of every
    // trailing "/". The key is not touched.
    ServiceConfig normalized() const;
    // The base followed directly by `path` (which begins with "/").
    std::string api_url(std::string_view path) const { return api_base + std::string(path); }
    std::string web_url(std::string_view path) const { return web_base + std::string(path); }
    // `url` + "?key=" + the key, unencoded, even when `url` already has a query. NoApiKey
    // without a key.
    [[nodiscard]] std::expected<std::string, AccountError> with_api_key(std::string_view url) const;
    std::string token_url() const { return token_base + "/v1/token"; }
    std::string custom_token_url() const { return identity_base + "/v1/accounts:signInWithCustomToken"; }
};

// Whether an override address is acceptable: https anywhere, plain http only to this computer.
bool acceptable_override(std::string_view url);

// The computer as the maker account lists it.
struct DeviceInfo {
    std::string name;
    std::string os;
};

using EnvReader = std::function<std::optional<std::string>(const char*)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// COMPUTERNAME, else (only when that is unset or not UTF-8) HOSTNAME, trimmed and cut to 80
// characters; "This computer" when that leaves nothing. `os` is "Linux (x86_64)".
DeviceInfo device_label(const EnvReader& env = process_env);

// Letters, digits and "-._~" stay; every other byte becomes "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// "vintrel-ai/0.1.0 ({product} {app_version})".
std::string user_agent(std::string_view product, std::string_view app_version);

}  // namespace vintrel
