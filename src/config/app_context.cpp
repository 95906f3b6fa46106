/*
 * Assembles the start-up context in two layers: one function checks the page and fills the
 * context, the other runs it on a thread with a larger stack and passes its result back.
 */
#include "config/app_context.hpp"

#include <optional>

#include "tl-runtime/thread.hpp"

namespace quillmere::config {

std::expected<AppContext, std::string> app_context(tl::platform::shell::EmbeddedAssets assets) {
    if (tl::platform::shell::asset_by_key(assets, "/index.html") == nullptr)
        return std::unexpected(std::string("The embedded page has no /index.html."));
    AppContext ctx;
    ctx.config = app_config();
    const auto& id = ctx.config.identity;
    ctx.package = PackageInfo{id.product_name, id.version, id.description, id.package_name};
    ctx.assets = assets;
    return ctx;
}

std::expected<AppContext, std::string> build_app_context(
    tl::platform::shell::EmbeddedAssets assets) {
    // Empty until the thread assigns it through the captured reference. It may be read only after
    // a successful join, which guarantees that the write has finished.
    std::optional<std::expected<AppContext, std::string>> built;
    auto thread = tl::runtime::spawn_thread("qm-config", config_thread_stack,
                                            [&] { built = app_context(assets); });
    if (!thread)
        return std::unexpected(std::string(config_thread_refused));
    if (auto joined = thread->join(); !joined)
        return std::unexpected("could not build the application configuration: " + joined.error());
    return std::move(*built);
}

}  // namespace quillmere::config
