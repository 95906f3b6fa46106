// The application context: the configuration, the package information, the permission grants
// and the embedded page, built once at start-up and handed to the desktop shell whole.
#pragma once

#include <expected>
#include <string>

#include "config/app_config.hpp"
#include "platform/shell/assets.hpp"

namespace quillmere::config {

struct PackageInfo {
    std::string product_name;
    SemVer version;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    tl::platform::shell::EmbeddedAssets assets;
};

// Builds the context around `assets` on the calling thread. Fails with a sentence when the
// embedded page has no entry page, since the shell could then serve nothing.
std::expected<AppContext, std::string> app_context(tl::platform::shell::EmbeddedAssets assets);

// The stack the configuration is built with: its tables are large aggregates and some of
// them are built in place.
inline constexpr std::size_t config_thread_stack = std::size_t{8} << 20;

// The answer when the configuration thread cannot be created; start-up stops with it as it is.
inline constexpr std::string_view config_thread_refused = "unable to create thread with 8MiB stack";

// Builds the context on a thread of its own ("qm-config", 8 MiB of stack) and waits for it.
// Fails with `config_thread_refused` when the thread cannot be created, and with a sentence
// naming the cause when building fails or throws.
std::expected<AppContext, std::string> build_app_context(
    tl::platform::shell::EmbeddedAssets assets);

}  // namespace quillmere::config
