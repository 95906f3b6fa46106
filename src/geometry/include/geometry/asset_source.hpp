// A project's imported assets for the kernel: model and outline files read from the project's
// asset folder through a shared, size-bounded cache, each with its content hash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "tl-base/lru_cache.hpp"
#include "tl-kernel/run.hpp"

namespace quillmere::geometry {

// Decoded assets by the full path of their file, so one cache may serve several projects.
// Least recently used entries leave once the models hold more than 3,000,000 triangles or the
// outlines more than 2,000,000 points, but never the last entry of a map. The lock is held only
// for a lookup or an insertion with its evictions, never while a file is read or decoded.
class AssetCache {
  public:
    static constexpr std::uint64_t model_triangle_budget = 3'000'000;
    static constexpr std::uint64_t outline_point_budget = 2'000'000;

    template <class Asset>
    struct Entry {
        std::shared_ptr<const Asset> asset;
        std::uint64_t hash = 0;
    };
    using ModelEntry = Entry<tl::kernel::ImportedModel>;
    using OutlineEntry = Entry<tl::kernel::Outline>;

    // A lookup: counts as a use of the entry.
    std::optional<ModelEntry> model(const std::filesystem::path& path);
    std::optional<OutlineEntry> outline(const std::filesystem::path& path);
    // Stores (replacing an entry of the same path) at a cost of `size` triangles or points,
    // then evicts.
    void insert_model(const std::filesystem::path& path, ModelEntry entry, std::uint64_t size);
    void insert_outline(const std::filesystem::path& path, OutlineEntry entry, std::uint64_t size);

    struct Usage {
        std::size_t models = 0, outlines = 0;
        std::uint64_t model_triangles = 0, outline_points = 0;
    };
    Usage usage() const;

  private:
    struct PathHash {
        std::size_t operator()(const std::filesystem::path& path) const {
            return std::filesystem::hash_value(path);
        }
    };
    // Costs are triangles or points.
    template <class Asset>
    using Map = tl::LruCache<std::filesystem::path, Entry<Asset>, PathHash>;
    template <class Asset>
    std::optional<Entry<Asset>> find(Map<Asset>& map, const std::filesystem::path& path);
    template <class Asset>
    void insert(Map<Asset>& map, std::uint64_t budget, const std::filesystem::path& path,
                Entry<Asset> entry, std::uint64_t size);

    mutable std::mutex lock_;
    Map<tl::kernel::ImportedModel> models_;
    Map<tl::kernel::Outline> outlines_;
};

// One project's asset folder and the shared cache, as the kernel's asset loader. Safe to use
// from several threads at once.
class AssetSource final : public tl::kernel::AssetLoader {
  public:
    AssetSource(std::filesystem::path folder, std::shared_ptr<AssetCache> cache)
        : folder_(std::move(folder)), cache_(std::move(cache)) {}

    [[nodiscard]] std::expected<std::shared_ptr<const tl::kernel::ImportedModel>, std::string>
    model(std::string_view id) const override;
    [[nodiscard]] std::expected<std::shared_ptr<const tl::kernel::Outline>, std::string> outline(
        std::string_view id) const override;
    // The content hash of the model asset `id` when it loads, else of the outline asset.
    std::optional<std::uint64_t> version(std::string_view id) const override;

    const std::filesystem::path& folder() const { return folder_; }
    const std::shared_ptr<AssetCache>& cache() const { return cache_; }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<AssetCache> cache_;
};

// The model asset `id` (its `.model` file, else its `.mesh` file), each region one part with
// its paint, and its hash: the missing-model sentence for an id that is not 1 to 40 of "a"-"z"
// and "0"-"9" or has no file, the reader's sentence, or "The imported model `{id}` can't be
// read: {why}".
[[nodiscard]] std::expected<AssetCache::ModelEntry, std::string> load_model_for_build(
    const AssetSource& source, std::string_view id);
// The outline asset `id` (its `.profile` file) and its hash; the missing-outline sentence, the
// reader's, or "The imported outline `{id}` can't be read: {why}".
[[nodiscard]] std::expected<AssetCache::OutlineEntry, std::string> load_outline_for_build(
    const AssetSource& source, std::string_view id);

}  // namespace quillmere::geometry
