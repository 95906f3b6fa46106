#include "app/startup.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "projects/lifecycle.hpp"
#include "projects/migration.hpp"
#include "tl-base/text.hpp"

namespace quillmere::app {

namespace platform = tl::platform;

namespace {

bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// The host of an http(s) address: after the scheme, up to the port, path, query or fragment.
std::string_view host_of(std::string_view rest) {
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

void apply_update_endpoint_override(config::AppConfig& config, const platform::Environment& env) {
    auto value = env("QUILLMERE_UPDATE_ENDPOINT");
    if (!value) return;
    std::string_view address = *value;
    bool secure = address.starts_with("https://") && !host_of(address.substr(8)).empty();
    bool loopback = address.starts_with("http://") && is_loopback_host(host_of(address.substr(7)));
    if (!secure && !loopback) {
        std::fprintf(stderr,
                     "Quillmere: QUILLMERE_UPDATE_ENDPOINT must be an https address (http only on "
                     "this computer); keeping the built-in update feed.\n");
        return;
    }
    config.updater.endpoints = {std::string(address)};
    config.updater.dangerous_insecure_transport_protocol = loopback;
}

MigrationOutcome migrate_legacy_data(std::string_view identifier,
                                     const platform::Environment& env) {
    MigrationOutcome outcome;
    auto migrated = projects::migrate_legacy_data(identifier, env);
    if (migrated.notice) *outcome.notice->text.lock() = std::move(*migrated.notice);
    auto data_dir = platform::resolve_data_dir(env);
    if (!data_dir) return outcome;  // Desktop::create reports it
    if (migrated.held_lock && migrated.held_lock->first == *data_dir) {
        outcome.held_lock = std::move(migrated.held_lock);
        return outcome;
    }
    migrated.held_lock.reset();
    // Nothing was brought over (or not for this folder): take the lock here, so that a second
    // quick start finds it held.
    std::error_code ec;
    std::filesystem::create_directories(*data_dir, ec);
    if (ec) return outcome;
    auto lock = platform::InstanceLock::acquire(*data_dir / "instance.lock");
    if (!lock) return outcome;  // another instance runs (or Desktop::create will say why)
    outcome.held_lock.emplace(*data_dir, std::move(*lock));
    return outcome;
}

std::expected<std::shared_ptr<App>, std::string> setup_app(tl::runtime::Runtime& runtime,
                                                           DesktopOptions options,
                                                           std::shared_ptr<Notice> notice,
                                                           EventSink events, std::string version) {
    auto desktop = Desktop::create(std::move(options));
    if (!desktop) return std::unexpected(desktop.error());
    auto app = std::make_shared<App>();
    app->runtime = &runtime;
    app->desktop = std::move(*desktop);
    app->notice = std::move(notice);
    app->updates = std::make_shared<Updates>();
    app->events = events ? std::move(events) : EventSink([](std::string_view, std::string) {});
    app->version = std::move(version);
    // What a crash left half-made or half-deleted goes now that the instance lock is ours. It is
    // hidden and never referenced, so nothing waits for it; each folder goes under the store's
    // lock, which every operation that makes one holds until it is done with it.
    (void)runtime.spawn_blocking([store = app->desktop->projects] {
        const fs::path root = store->lock()->root;
        for (const fs::path& folder : projects::leftover_folders(root)) {
            auto held = store->lock();
            if (auto removed = projects::remove_tree(folder); !removed) {
                fmt::print(stderr, "Quillmere: couldn't remove {} left by an earlier crash: {}\n",
                           tl::text::from_utf8_lossy(folder.string()), removed.error());
            }
        }
        return true;
    });
    return app;
}

config::Rgba window_background(records::Appearance appearance, bool desktop_prefers_dark) {
    constexpr config::Rgba light{251, 251, 247, 255};
    constexpr config::Rgba dark{24, 24, 27, 255};
    switch (appearance) {
        case records::Appearance::Light:
            return light;
        case records::Appearance::Dark:
            return dark;
        default:
            return desktop_prefers_dark ? dark : light;
    }
}

}  // namespace quillmere::app
