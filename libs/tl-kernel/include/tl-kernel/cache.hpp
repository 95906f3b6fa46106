// The solid cache: the kernel's memory between runs of one process.
//
// One `EngineCache` lives for the whole application; every build, editor evaluation and
// placements evaluation works against it, so an edit that changes one feature re-evaluates
// only the steps from that feature on. It keeps, behind one mutex:
//   - feature solids (`FeatureTool`) by tool key, within 1,000,000 triangles;
//   - evaluated objects (`EvaluatedObject`) by the prefix key of their last step, within the
//     budget given at creation (2,000,000 for the application);
//   - two memos of imported-asset fingerprints (64 names each), so an asset handle seen
//     before is not hashed again;
//   - the seeds of the 128-bit keys (fixed at creation, read without the lock);
//   - the blend operation that blend steps call.
//
// Both solid stores evict their least recently used entries down to three quarters of their
// budget when a store exceeds it. Only `tool` lookups, `resume` hits and stores count as uses;
// the peeks (`has_tool`, `has_prefix`, `peek_prefix`) neither refresh nor protect an entry.
// Every operation takes the lock for its own map work only; nothing is built, evaluated or
// freed while it is held. Values handed out stay valid after eviction.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tl-base/lru_cache.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/keys.hpp"
#include "tl-kernel/values.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

// A store of shared immutable values under 128-bit keys, bounded by a cost budget and evicting
// least recently used entries. Not synchronised: `EngineCache` guards it.
template <class V>
class LruMap {
  public:
    using Value = std::shared_ptr<const V>;

    explicit LruMap(std::uint64_t capacity) : capacity_(capacity) {}

    // A use: a hit becomes the most recent entry and hands out a new reference.
    Value lookup(const Key128& key) {
        const Value* found = entries_.use(key);
        return found ? *found : nullptr;
    }
    // Peeks: the order of use does not change.
    bool contains(const Key128& key) const { return entries_.contains(key); }
    Value peek(const Key128& key) const {
        const Value* found = entries_.peek(key);
        return found ? *found : nullptr;
    }

    // Stores `value` at `cost` (nothing when the cost alone exceeds the budget), replacing an
    // entry of the same key, then evicts the least recently used entries, oldest first, until
    // at most three quarters of the budget are used (the new entry included, if it is the
    // oldest left). Replaced and evicted values go to `released`, for the caller to drop once
    // it has let go of its lock.
    void store(const Key128& key, Value value, std::uint64_t cost, std::vector<Value>& released);

    std::uint64_t used() const { return entries_.cost(); }
    std::uint64_t capacity() const { return capacity_; }
    std::size_t size() const { return entries_.size(); }

  private:
    tl::LruCache<Key128, Value, Key128Hash> entries_;
    std::uint64_t capacity_;
};

// A blend step's operation: (the union of the object's parts, voxel size in mm, smoothing 0 to
// 30, cancel check) → the blended solid or the step's sentence.
using BlendOperation = std::function<std::expected<solid::Solid, std::string>(
    const solid::Solid&, double, std::uint32_t, const CancelCallback&)>;

// The voxel blend of a blend step. Checks the settings ("blend voxel must be between 0.1 and
// 5 mm", "blend smoothing must be between 0 and 30"), then runs `blend_parts` as a voxel job
// (`run_blend_job`): seconds for fine grids, cancellable through `cancel`.
[[nodiscard]] std::expected<solid::Solid, std::string> voxel_blend(const solid::Solid& solid, double voxel,
                                                     std::uint32_t smoothing,
                                                     const CancelCallback& cancel);

class EngineCache {
  public:
    static constexpr std::uint64_t tool_capacity = 1'000'000;
    // The budget of the application's cache and of every one-off build's.
    static constexpr std::uint64_t standard_budget = 2'000'000;

    // ---- construction ----------------------------------------------------------------------

    // An empty cache with fresh random key seeds; `budget` bounds the evaluated objects.
    static std::shared_ptr<EngineCache> create(std::uint64_t budget,
                                               BlendOperation blend = voxel_blend);

    // ---- keys ------------------------------------------------------------------------------

    // The seeds for `read_spec`. Keys made with one cache's seeds mean nothing to another.
    const KeySeeds& key_seeds() const { return seeds_; }

    // ---- feature solids --------------------------------------------------------------------

    // The tool under `key`, or null; counts as a use.
    std::shared_ptr<const FeatureTool> tool(const Key128& key);
    // Whether a tool is stored, without counting as a use.
    bool has_tool(const Key128& key) const;
    // Stores at the cost of the tool's triangles; a tool above the store's whole budget is not
    // stored. May evict.
    void insert_tool(const Key128& key, std::shared_ptr<const FeatureTool> tool);

    // ---- evaluated objects -----------------------------------------------------------------

    // The longest stored prefix of an object's steps: probing from the last key down, the
    // first hit gives (its position + 1, the object). Every probe counts as a use.
    std::optional<std::pair<std::size_t, std::shared_ptr<const EvaluatedObject>>> resume(
        std::span<const Key128> prefix_keys);
    // Peeks, without counting as a use.
    bool has_prefix(const Key128& key) const;
    std::shared_ptr<const EvaluatedObject> peek_prefix(const Key128& key) const;
    // Stores at the object's cost (its parts' triangles + 1). May evict.
    void insert_prefix(const Key128& key, std::shared_ptr<const EvaluatedObject> object);

    // ---- asset fingerprints ----------------------------------------------------------------

    // The remembered fingerprint when the memo holds `name` with this very handle; otherwise
    // the content fingerprint, computed now (under the lock) and not stored.
    std::uint64_t model_fingerprint(std::string_view name,
                                    const std::shared_ptr<const ImportedModel>& asset);
    std::uint64_t outline_fingerprint(std::string_view name,
                                      const std::shared_ptr<const Outline>& asset);
    // Remembers (name → asset, fingerprint), replacing that name's entry; a new name when 64
    // are held clears the memo first. The memo keeps a reference to the asset.
    void remember_model_fingerprint(std::string_view name,
                                    std::shared_ptr<const ImportedModel> asset,
                                    std::uint64_t fingerprint);
    void remember_outline_fingerprint(std::string_view name, std::shared_ptr<const Outline> asset,
                                      std::uint64_t fingerprint);
    // A copy of both memos, in the form of a run's loaded assets.
    LoadedAssets fingerprint_memos() const;

    // ---- blending --------------------------------------------------------------------------

    [[nodiscard]] std::expected<solid::Solid, std::string> blend(const solid::Solid& solid, double voxel,
                                                   std::uint32_t smoothing,
                                                   const CancelCallback& cancel) const {
        return blend_(solid, voxel, smoothing, cancel);
    }

    // ---- information -----------------------------------------------------------------------

    struct Usage {
        std::uint64_t tool_triangles = 0;
        std::size_t tools = 0;
        std::uint64_t prefix_triangles = 0;
        std::size_t prefixes = 0;
        std::size_t model_names = 0;
        std::size_t outline_names = 0;
    };
    // The stores' used budgets and entry counts and the memos' sizes.
    Usage usage() const;

    EngineCache(std::uint64_t budget, BlendOperation blend, KeySeeds seeds);

  private:
    static constexpr std::size_t memo_names = 64;

    const KeySeeds seeds_;
    const BlendOperation blend_;
    mutable std::mutex lock_;
    LruMap<FeatureTool> tools_;
    LruMap<EvaluatedObject> prefixes_;
    std::unordered_map<std::string, LoadedAsset<ImportedModel>> model_memo_;
    std::unordered_map<std::string, LoadedAsset<Outline>> outline_memo_;
};

}  // namespace tl::kernel
