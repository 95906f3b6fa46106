/*
 * Serves the tier list from memory while it is fresh, otherwise from the service, and falls back
 * to older copies when that fails. load_tiers stores a good answer in memory and on disk;
 * cached_tiers tries memory, disk and the built-in list in turn. Lock scopes close before any wait
 * or file access.
 */
#include "records_reading.hpp"
#include "vintrel/account_client.hpp"

namespace vintrel {

namespace asio = boost::asio;

asio::awaitable<TiersResponse> AccountClient::load_tiers() {
    {
        auto memory = tiers_.lock();
        if (*memory) {
            const auto age = limits_.now() - (*memory)->fetched;
            // A clock set back gives a negative age, which counts as zero.
            const auto seconds = age.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(age).count();
            if (seconds < limits_.tiers_fresh.count()) co_return (*memory)->list;
        }
    }
    auto text = co_await authorized_request("GET", "/v1/tiers", std::nullopt, Auth::None);
    if (!text) co_return cached_tiers();
    auto list = parse_tiers_response(*text);
    // An empty list is treated as a failed fetch.
    if (!list || list->tiers.empty()) co_return cached_tiers();
    {
        auto memory = tiers_.lock();
        *memory = TierMemory{*list, limits_.now()};
    }
    if (cache_dir_ && files_.write) {
        // A cache that can't be written leaves the fetched list in force.
        if (files_.create_folders) (void)files_.create_folders(*cache_dir_);
        (void)files_.write(*cache_dir_ / "vintrel-tiers.json", write_tiers_response(*list));
    }
    co_return std::move(*list);
}

TiersResponse AccountClient::cached_tiers() const {
    {
        auto memory = const_cast<tl::runtime::Mutex<std::optional<TierMemory>>&>(tiers_).lock();
        // Any age will do here.
        if (*memory) return (*memory)->list;
    }
    if (cache_dir_ && files_.read) {
        if (auto bytes = files_.read(*cache_dir_ / "vintrel-tiers.json", tiers_cache_cap)) {
            if (auto list = parse_tiers_cache(*bytes); list && !list->tiers.empty()) return std::move(*list);
        }
    }
    return builtin_tiers();
}

}  // namespace vintrel
