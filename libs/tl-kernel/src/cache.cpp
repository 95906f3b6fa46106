// The solid cache: two LRU stores bounded by triangles and the asset fingerprint memos.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "tl-kernel/cache.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {

// Keeps earlier results so that a later build can skip work: feature tools, evaluated step
// prefixes, and fingerprints of assets by name. One mutex in EngineCache guards both stores and
// both memos, and lookups hand out shared pointers, so an evicted value lives on while a caller
// holds it. An insert measures the cost first, stores under the lock, and carries whatever was
// pushed out in a local container that is destroyed once the lock is released.
template <class V>
void LruMap<V>::store(const Key128& key, Value value, std::uint64_t cost,
                      std::vector<Value>& released) {
    // A value larger than the whole store goes straight back to the caller, and an entry already
    // under the key stays as it was.
    if (cost > capacity_) {
        released.push_back(std::move(value));
        return;
    }
    if (auto replaced = entries_.put(key, std::move(value), cost)) {
        released.push_back(std::move(*replaced));
    }
    if (entries_.cost() <= capacity_) return;
    // Evicting down to three quarters leaves room for further inserts: with a capacity of 4000, a
    // total of 4100 shrinks to at most 3000. Dividing first keeps the product from overflowing.
    const std::uint64_t target = capacity_ / 4 * 3;
    while (entries_.cost() > target) released.push_back(std::move(*entries_.take_oldest()));
}

// The body of store is visible only in this source, so each value type used elsewhere needs its
// instantiation here to link.
template class LruMap<FeatureTool>;
template class LruMap<EvaluatedObject>;

namespace {

KeySeeds fresh_seeds() {
    std::uint64_t words[4] = {};
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    std::size_t filled = 0;
    while (filled < sizeof(words)) {
        // getrandom may return fewer bytes than asked, so the loop continues at the first unfilled
        // byte; an interrupted call is simply retried.
        const ssize_t got = getrandom(bytes + filled, sizeof(words) - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No getrandom: the keys only need to differ between caches, not to be secret.
            std::random_device device;
            // Replaces all four words, even those partly filled, joining two 32-bit draws into
            // each.
            for (auto& word : words) word = (std::uint64_t{device()} << 32) ^ device();
            break;
        }
    }
    return {words[0], words[1], words[2], words[3]};
}

// A hit needs the same asset pointer, not just the same name, so an asset reloaded under an old
// name is hashed again. A miss dereferences the asset, which must not be null, and does not store
// the result.
template <class Asset>
std::uint64_t memo_fingerprint(const std::unordered_map<std::string, LoadedAsset<Asset>>& memo,
                               std::string_view name, const std::shared_ptr<const Asset>& asset) {
    auto found = memo.find(std::string(name));
    if (found != memo.end() && found->second.asset == asset) return found->second.fingerprint;
    return content_fingerprint(*asset);
}

// Changes the memo and hands back what it no longer holds, to be dropped after the lock.
template <class Asset>
std::unordered_map<std::string, LoadedAsset<Asset>> remember(
    std::unordered_map<std::string, LoadedAsset<Asset>>& memo, std::string_view name,
    std::shared_ptr<const Asset> asset, std::uint64_t fingerprint, std::size_t max_names) {
    std::unordered_map<std::string, LoadedAsset<Asset>> released;
    std::string key(name);
    // A new name arriving at a full memo empties all of it. With a limit of 3 and a, b, c held, d
    // leaves only d, while b replaces just its own entry.
    if (memo.size() >= max_names && !memo.contains(key)) released.swap(memo);
    LoadedAsset<Asset>& slot = memo[key];
    // Moved out before the overwrite, which could otherwise destroy the old asset under the
    // caller's lock.
    if (slot.asset) released.emplace(key, std::move(slot));
    slot = LoadedAsset<Asset>{std::move(asset), fingerprint};
    return released;
}

}  // namespace

std::expected<solid::Solid, std::string> voxel_blend(const solid::Solid& solid, double voxel,
                                                     std::uint32_t smoothing,
                                                     const CancelCallback& cancel) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(voxel >= 0.1 && voxel <= 5))
        return std::unexpected("blend voxel must be between 0.1 and 5 mm");
    if (smoothing > 30) return std::unexpected("blend smoothing must be between 0 and 30");
    if (!cancel) return run_blend_job([] { return false; }, solid, voxel, smoothing);
    return run_blend_job(cancel, solid, voxel, smoothing);
}

// The budget bounds only the prefixes; tools have their own fixed capacity.
EngineCache::EngineCache(std::uint64_t budget, BlendOperation blend, KeySeeds seeds)
    : seeds_(seeds), blend_(std::move(blend)), tools_(tool_capacity), prefixes_(budget) {}

std::shared_ptr<EngineCache> EngineCache::create(std::uint64_t budget, BlendOperation blend) {
    return std::make_shared<EngineCache>(budget, std::move(blend), fresh_seeds());
}

std::shared_ptr<const FeatureTool> EngineCache::tool(const Key128& key) {
    std::lock_guard guard(lock_);
    return tools_.lookup(key);
}

// The answer can be outdated once the lock is released, so callers of tool() must still check the
// pointer they get.
bool EngineCache::has_tool(const Key128& key) const {
    std::lock_guard guard(lock_);
    return tools_.contains(key);
}

void EngineCache::insert_tool(const Key128& key, std::shared_ptr<const FeatureTool> tool) {
    std::vector<std::shared_ptr<const FeatureTool>> released;
    if (!tool) return;
    // Read before the pointer is moved into the store.
    const std::uint64_t cost = tool->triangles;
    {
        std::lock_guard guard(lock_);
        tools_.store(key, std::move(tool), cost, released);
    }
}

// Searches from the longest prefix down and returns how many steps it covers. If of five keys only
// the first and third are cached, the result is 3 with that object, and evaluation goes on at
// steps[3]. An empty span finds nothing.
std::optional<std::pair<std::size_t, std::shared_ptr<const EvaluatedObject>>> EngineCache::resume(
    std::span<const Key128> prefix_keys) {
    std::lock_guard guard(lock_);
    for (std::size_t i = prefix_keys.size(); i-- > 0;) {
        if (auto object = prefixes_.lookup(prefix_keys[i])) return std::pair{i + 1, object};
    }
    return std::nullopt;
}

bool EngineCache::has_prefix(const Key128& key) const {
    std::lock_guard guard(lock_);
    return prefixes_.contains(key);
}

std::shared_ptr<const EvaluatedObject> EngineCache::peek_prefix(const Key128& key) const {
    std::lock_guard guard(lock_);
    return prefixes_.peek(key);
}

void EngineCache::insert_prefix(const Key128& key, std::shared_ptr<const EvaluatedObject> object) {
    std::vector<std::shared_ptr<const EvaluatedObject>> released;
    if (!object) return;
    const std::uint64_t cost = object->cost();
    {
        std::lock_guard guard(lock_);
        prefixes_.store(key, std::move(object), cost, released);
    }
}

std::uint64_t EngineCache::model_fingerprint(std::string_view name,
                                             const std::shared_ptr<const ImportedModel>& asset) {
    std::lock_guard guard(lock_);
    return memo_fingerprint(model_memo_, name, asset);
}

std::uint64_t EngineCache::outline_fingerprint(std::string_view name,
                                               const std::shared_ptr<const Outline>& asset) {
    std::lock_guard guard(lock_);
    return memo_fingerprint(outline_memo_, name, asset);
}

void EngineCache::remember_model_fingerprint(std::string_view name,
                                             std::shared_ptr<const ImportedModel> asset,
                                             std::uint64_t fingerprint) {
    // Declared before the guard, so it is destroyed after the unlock; swapping the two lines would
    // free assets under the lock.
    std::unordered_map<std::string, LoadedAsset<ImportedModel>> released;
    std::lock_guard guard(lock_);
    released = remember(model_memo_, name, std::move(asset), fingerprint, memo_names);
}

void EngineCache::remember_outline_fingerprint(std::string_view name,
                                               std::shared_ptr<const Outline> asset,
                                               std::uint64_t fingerprint) {
    std::unordered_map<std::string, LoadedAsset<Outline>> released;
    std::lock_guard guard(lock_);
    released = remember(outline_memo_, name, std::move(asset), fingerprint, memo_names);
}

// Both memos are copied under one lock, so they show the same moment.
LoadedAssets EngineCache::fingerprint_memos() const {
    LoadedAssets copy;
    std::lock_guard guard(lock_);
    for (const auto& [name, entry] : model_memo_) copy.models.emplace(name, entry);
    for (const auto& [name, entry] : outline_memo_) copy.outlines.emplace(name, entry);
    return copy;
}

EngineCache::Usage EngineCache::usage() const {
    std::lock_guard guard(lock_);
    // The values are matched to the fields of Usage by position.
    return {tools_.used(),    tools_.size(),      prefixes_.used(),
            prefixes_.size(), model_memo_.size(), outline_memo_.size()};
}

}  // namespace tl::kernel
