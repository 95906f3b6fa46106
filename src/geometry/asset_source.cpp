// The project's assets for the kernel: id checks, capped reads, decoding, hashes and the
// shared cache with its budgets.
#include "geometry/asset_source.hpp"

#include <fmt/format.h>

#include "asset_hash.hpp"
#include "projects/assets.hpp"
#include "projects/files.hpp"
#include "records/project_files.hpp"
#include "tl-model/model.hpp"

namespace quillmere::geometry {
namespace {

namespace fs = std::filesystem;

// Limit for reading a `.profile` file; a read that fails ends the load with the reader's sentence,
// before any parsing.
constexpr std::size_t outline_file_cap = 16'000'000;

// The id becomes part of a file name, so it may hold no dot, separator or capital: "../a" fails at
// its first character. Both loaders check this before they build a path.
bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 40) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The overload with an error code does not throw. A directory, an absent path or a failed query
// all answer false, which the loaders report as a missing asset.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Takes the document over and moves the meshes and paint out of it, so large models are not
// copied. Parts keep the order of the regions; a region's object and filament are not carried
// along.
std::shared_ptr<const tl::kernel::ImportedModel> parts_of(tl::model::ModelDoc doc) {
    auto model = std::make_shared<tl::kernel::ImportedModel>();
    model->parts.reserve(doc.regions.size());
    for (tl::model::ModelRegion& region : doc.regions)
        model->parts.push_back({std::move(region.mesh), std::move(region.paint)});
    return model;
}

// Each contour becomes one ring with its points in the same order. A fill rule other than NonZero
// becomes EvenOdd.
std::shared_ptr<const tl::kernel::Outline> outline_of(const records::Profile& profile) {
    auto outline = std::make_shared<tl::kernel::Outline>();
    for (const auto& contour : profile.contours) {
        auto& ring = outline->rings.emplace_back();
        for (const auto& point : contour) ring.emplace_back(point[0], point[1]);
    }
    outline->fill = profile.fill == records::FillRule::NonZero ? tl::kernel::FillRule::NonZero
                                                               : tl::kernel::FillRule::EvenOdd;
    return outline;
}

}  // namespace

// Returns a copy made under the lock, because another thread may evict the entry as soon as the
// lock is gone. The copy shares ownership of the asset, which therefore outlives its eviction.
template <class Asset>
std::optional<AssetCache::Entry<Asset>> AssetCache::find(Map<Asset>& map, const fs::path& path) {
    std::lock_guard guard(lock_);
    const Entry<Asset>* found = map.use(path);
    if (!found) return std::nullopt;
    return *found;
}

// Evicts the oldest entries until the cost fits the budget or one entry is left. With a budget of
// 3,000,000, two models of 1,000,000 and a new one of 1,500,000 make 3,500,000, so the oldest goes
// and 2,500,000 stay. A single model of 4,000,000 is kept.
template <class Asset>
void AssetCache::insert(Map<Asset>& map, std::uint64_t budget, const fs::path& path,
                        Entry<Asset> entry, std::uint64_t size) {
    // Must stay declared before the guard: locals are destroyed in reverse order, so the lock is
    // released first and freeing a large mesh does not hold up other threads.
    std::vector<Entry<Asset>> released;  // dropped after the lock is let go
    std::lock_guard guard(lock_);
    if (auto replaced = map.put(path, std::move(entry), size)) {
        released.push_back(std::move(*replaced));
    }
    while (map.cost() > budget && map.size() > 1) released.push_back(std::move(*map.take_oldest()));
}

// Models and outlines share the lock but have separate maps and budgets, so a large model cannot
// push out an outline.
std::optional<AssetCache::ModelEntry> AssetCache::model(const fs::path& path) {
    return find(models_, path);
}
std::optional<AssetCache::OutlineEntry> AssetCache::outline(const fs::path& path) {
    return find(outlines_, path);
}
void AssetCache::insert_model(const fs::path& path, ModelEntry entry, std::uint64_t size) {
    insert(models_, model_triangle_budget, path, std::move(entry), size);
}
void AssetCache::insert_outline(const fs::path& path, OutlineEntry entry, std::uint64_t size) {
    insert(outlines_, outline_point_budget, path, std::move(entry), size);
}

// One lock for all four numbers, so they describe the same moment.
AssetCache::Usage AssetCache::usage() const {
    std::lock_guard guard(lock_);
    return {models_.size(), outlines_.size(), models_.cost(), outlines_.cost()};
}

// The cache is not locked between the lookup and the insertion. Two threads that miss on the same
// file both decode it, and the later insertion replaces the earlier entry.
std::expected<AssetCache::ModelEntry, std::string> load_model_for_build(const AssetSource& source,
                                                                        std::string_view id) {
    if (!valid_id(id)) return std::unexpected(tl::kernel::missing_model_message(id));
    const auto path = projects::find_asset_file(source.folder(), id);
    // Checked before the cache is asked, so a deleted file is reported as missing even while its
    // decoded model is still cached.
    if (!path || !is_file(*path)) return std::unexpected(tl::kernel::missing_model_message(id));
    if (auto cached = source.cache()->model(*path)) return std::move(*cached);

    auto bytes = projects::read_file_limited(*path, projects::model_file_cap);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto doc = tl::model::ModelDoc::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!doc)
        return std::unexpected(
            fmt::format("The imported model `{}` can't be read: {}", id, doc.error()));
    // Counted before the document is moved into `parts_of`, which takes the meshes out of it.
    const std::uint64_t triangles = doc->triangle_count();
    AssetCache::ModelEntry entry{parts_of(std::move(*doc)),
                                 asset_file_hash(source.folder(), id, *bytes)};
    // Stores a copy that shares the asset; the caller's entry stays valid whatever the cache
    // evicts later.
    source.cache()->insert_model(*path, entry, triangles);
    return entry;
}

std::expected<AssetCache::OutlineEntry, std::string> load_outline_for_build(
    const AssetSource& source, std::string_view id) {
    if (!valid_id(id)) return std::unexpected(tl::kernel::missing_outline_message(id));
    const fs::path path = source.folder() / (std::string(id) + ".profile");
    if (!is_file(path)) return std::unexpected(tl::kernel::missing_outline_message(id));
    if (auto cached = source.cache()->outline(path)) return std::move(*cached);

    auto bytes = projects::read_file_limited(path, outline_file_cap);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto profile = records::read_profile_json(*bytes);
    if (!profile)
        return std::unexpected(
            fmt::format("The imported outline `{}` can't be read: {}", id, profile.error()));
    auto outline = outline_of(*profile);
    // Has to be read before `outline` is moved into the entry, which leaves the pointer null.
    const std::uint64_t points = outline->point_count();
    AssetCache::OutlineEntry entry{std::move(outline),
                                   asset_file_hash(source.folder(), id, *bytes)};
    source.cache()->insert_outline(path, entry, points);
    return entry;
}

std::expected<std::shared_ptr<const tl::kernel::ImportedModel>, std::string> AssetSource::model(
    std::string_view id) const {
    auto loaded = load_model_for_build(*this, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->asset);
}

std::expected<std::shared_ptr<const tl::kernel::Outline>, std::string> AssetSource::outline(
    std::string_view id) const {
    auto loaded = load_outline_for_build(*this, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->asset);
}

// Loads the asset in full unless it is cached, which also prepares the cache for a later `model`
// or `outline` call. Any failure to load the model, not just a missing file, leads on to the
// outline, and the error sentences are dropped.
std::optional<std::uint64_t> AssetSource::version(std::string_view id) const {
    if (auto model = load_model_for_build(*this, id)) return model->hash;
    if (auto outline = load_outline_for_build(*this, id)) return outline->hash;
    return std::nullopt;
}

}  // namespace quillmere::geometry
