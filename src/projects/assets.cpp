/*
 * Keeps a project's models and profiles as files in its assets folder, where one id names a data
 * file and a .json description beside it. Listings and lookups start from the description, so
 * storing and copying write it last, once the data it speaks of is in place. Ids are checked
 * before they become part of a path. Listings pass over descriptions that don't read, while
 * lookups, loads and copies stop at the first failure and return a sentence.
 */
#include "projects/assets.hpp"


#include <glib.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

namespace quillmere::projects {

// Takes the first ten characters of a new identifier that aren't hyphens, after an "m", so the id
// is at most 11 long. For example "3f2a-91bc-77de" gives "m3f2a91bc77".
std::string new_model_id() {
    std::string id = "m";
    for (char c : new_identifier()) {
        if (c != '-' && id.size() < 11) id.push_back(c);
    }
    return id;
}

// The id becomes a file name, so the narrow alphabet matters: without dots, slashes or capitals,
// an accepted id names a file directly in the assets folder, and two ids can't differ by case
// alone.
bool is_accepted_asset_id(std::string_view id) {
    if (id.empty() || id.size() > 40) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Returns the first 16 hex digits of the SHA-256, which is 64 bits of it: enough to tell contents
// apart in practice, but not the full digest. Empty input skips the loop and gives the digest of
// zero bytes.
std::string content_hash(std::string_view bytes) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    // GLib takes the length as a signed size; feed a long input in pieces.
    for (std::size_t at = 0; at < bytes.size();) {
        // At most 1 GiB a turn, which fits a signed size even where that has 32 bits. An input of
        // 2.5 GiB goes in as 1, 1 and 0.5 GiB, with the same digest as in one piece.
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data() + at),
                          static_cast<gssize>(piece));
        at += piece;
    }
    // The checksum owns the returned text, so it is copied into the string before the free below.
    std::string hex = g_checksum_get_string(sum);
    g_checksum_free(sum);
    return hex.substr(0, 16);
}

// Only builds the path, after checking the id that goes into it. The folder may not exist yet;
// those who write call create_folder first.
std::expected<fs::path, std::string> assets_dir(const ProjectStore& store, std::string_view project_id) {
    if (auto ok = validate_id(project_id); !ok) return std::unexpected(ok.error());
    return store.project_folder(project_id) / "assets";
}

namespace {

bool is_file(const fs::path& path) {
    // With an error code the check doesn't throw: a path that is missing or can't be examined
    // simply counts as no file.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

fs::path asset_file(const fs::path& assets, std::string_view id, std::string_view extension) {
    return assets / fmt::format("{}.{}", id, extension);
}

std::string attached_missing(std::string_view id) {
    return fmt::format("The attached model `{}` is no longer in this project.", id);
}

// The description files of a folder, in listing order.
std::vector<fs::path> description_files(const std::expected<fs::path, std::string>& assets) {
    std::vector<fs::path> out;
    // An invalid project id and a folder that can't be listed both give an empty list, so for the
    // listings a project without an assets folder is one without assets.
    if (!assets) return out;
    auto entries = list_folder(*assets);
    if (!entries) return out;
    for (const auto& entry : *entries) {
        if (entry.path().extension() == ".json") out.push_back(entry.path());
    }
    return out;
}

[[nodiscard]] std::expected<void, std::string> create_folder(const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is no error here, so callers needn't check first.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(system_message(error.value()));
    return {};
}

}  // namespace

// Looks for the .model file first, so it wins when an id has both. The extension order is the
// order of preference.
std::optional<fs::path> find_asset_file(const fs::path& assets, std::string_view asset_id) {
    for (std::string_view extension : {"model", "mesh"}) {
        fs::path path = asset_file(assets, asset_id, extension);
        if (is_file(path)) return path;
    }
    return std::nullopt;
}

std::expected<Asset, std::string> read_asset_metadata(const fs::path& path, const FileLayer& files) {
    auto bytes = read_file_limited(path, json_file_cap, files);
    if (!bytes) return std::unexpected(bytes.error());
    return Asset::from_json(*bytes);
}

std::expected<Asset, std::string> read_model_asset(const fs::path& path, const FileLayer& files) {
    return read_asset_metadata(path, files);
}

std::expected<ProfileAsset, std::string> read_profile_asset(const fs::path& path,
                                                            const FileLayer& files) {
    auto bytes = read_file_limited(path, json_file_cap, files);
    if (!bytes) return std::unexpected(bytes.error());
    return records::read_profile_asset_json(*bytes);
}

// Stores the model and its description, and returns the asset as stored, with the id and hash
// filled in. The caller should go on with the returned asset, since the one passed in may have had
// no id.
std::expected<Asset, std::string> store_imported_model(ProjectStore& store,
                                                       std::string_view project_id, Asset asset,
                                                       const tl::model::ModelDoc& model) {
    auto assets = assets_dir(store, project_id);
    if (!assets) return std::unexpected(assets.error());
    if (auto made = create_folder(*assets); !made) return std::unexpected(made.error());
    if (asset.id.empty()) asset.id = new_model_id();
    // Checked for a new id and for one the caller brought, before either becomes a file name.
    if (!is_accepted_asset_id(asset.id)) return std::unexpected(std::string("Invalid model id."));
    auto encoded = model.encode();
    if (!encoded) return std::unexpected(encoded.error());
    const std::string_view bytes(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    // Hashes the encoded bytes, the same ones written below, so the hash describes the file and
    // not the model in memory.
    asset.hash = content_hash(bytes);
    // The model goes first. If the description's save then fails, what remains is a model file
    // that no listing shows, rather than a description without its model.
    if (auto saved = save_file_atomically(asset_file(*assets, asset.id, "model"), bytes, *store.files);
        !saved) {
        return std::unexpected(saved.error());
    }
    if (auto saved =
            save_file_atomically(asset_file(*assets, asset.id, "json"), asset.to_json(), *store.files);
        !saved) {
        return std::unexpected(saved.error());
    }
    return asset;
}

// Lists the assets by name; among equal names, those that are nobody's part come first, then parts
// by their place in a parts list, then by id. If an assembly and its parts p1 and p2 are all named
// "Gear", the order is the assembly, p1, p2.
std::vector<Asset> collect_assets(const ProjectStore& store, std::string_view project_id) {
    std::vector<Asset> assets;
    for (const fs::path& path : description_files(assets_dir(store, project_id))) {
        if (auto asset = read_asset_metadata(path, *store.files)) assets.push_back(std::move(*asset));
    }
    // Where each asset stands in the parts list of the asset that lists it first.
    std::map<std::string, std::size_t, std::less<>> part_position;
    for (const Asset& asset : assets) {
        // try_emplace leaves an entry that is already there, so a part shared by several assets
        // keeps its place from the first one in listing order.
        for (std::size_t i = 0; i < asset.parts.size(); ++i) part_position.try_emplace(asset.parts[i], i);
    }
    using Key = std::tuple<std::string, bool, std::size_t, std::string>;
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const auto found = part_position.find(assets[i].id);
        const bool listed = found != part_position.end();
        keyed.push_back({Key{assets[i].name, listed, listed ? found->second : 0, assets[i].id}, i});
    }
    // The key ends with the listing position, so equal keys keep the listing's order.
    std::sort(keyed.begin(), keyed.end());
    std::vector<Asset> sorted;
    sorted.reserve(assets.size());
    // The keys hold copies of the names and ids, so moving the assets out doesn't disturb the
    // order being walked. Each index occurs once, so no asset is moved twice.
    for (const auto& [key, i] : keyed) sorted.push_back(std::move(assets[i]));
    return sorted;
}

std::vector<ProfileAsset> list_profile_assets(const ProjectStore& store, std::string_view project_id) {
    std::vector<ProfileAsset> profiles;
    if (!validate_id(project_id)) return profiles;
    for (const fs::path& path : description_files(store.project_folder(project_id) / "assets")) {
        if (auto profile = read_profile_asset(path, *store.files)) profiles.push_back(std::move(*profile));
    }
    // By name and id; equal ones keep the listing's order.
    std::vector<std::size_t> order(profiles.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices instead of the profiles. std::sort doesn't keep equal elements in order by
    // itself, so the index is the last thing compared.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(profiles[a].name, profiles[a].id, a) < std::tie(profiles[b].name, profiles[b].id, b);
    });
    std::vector<ProfileAsset> sorted;
    sorted.reserve(profiles.size());
    for (std::size_t i : order) sorted.push_back(std::move(profiles[i]));
    return sorted;
}

// Turns an asset id into its description. Any failure to read it, whether the file is absent, too
// large or malformed, gives the same sentence that the model is no longer in the project.
std::expected<Asset, std::string> resolve_attachment(const ProjectStore& store,
                                                     std::string_view project_id,
                                                     std::string_view asset_id) {
    if (!is_accepted_asset_id(asset_id)) return std::unexpected(std::string("Invalid model attachment."));
    auto assets = assets_dir(store, project_id);
    if (!assets) return std::unexpected(assets.error());
    auto asset = read_asset_metadata(asset_file(*assets, asset_id, "json"), *store.files);
    if (!asset) return std::unexpected(attached_missing(asset_id));
    return std::move(*asset);
}

std::expected<tl::model::ModelDoc, std::string> read_attached_model(const ProjectStore& store,
                                                                    std::string_view project_id,
                                                                    std::string_view asset_id) {
    // The description is asked for first, so a model file left without one counts as missing even
    // though its bytes are still there.
    if (auto asset = resolve_attachment(store, project_id, asset_id); !asset) {
        return std::unexpected(asset.error());
    }
    auto assets = assets_dir(store, project_id);
    if (!assets) return std::unexpected(assets.error());
    const auto file = find_asset_file(*assets, asset_id);
    if (!file) return std::unexpected(attached_missing(asset_id));
    auto bytes = read_file_limited(*file, model_file_cap, *store.files);
    if (!bytes) return std::unexpected(bytes.error());
    return tl::model::ModelDoc::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

// Loads what an attachment stands for: the asset itself, or its parts if it lists any. It is all
// or nothing, as one part that can't be read fails the whole call.
std::expected<std::vector<std::pair<Asset, tl::model::ModelDoc>>, std::string> load_attachment(
    const ProjectStore& store, std::string_view project_id, std::string_view asset_id) {
    auto asset = resolve_attachment(store, project_id, asset_id);
    if (!asset) return std::unexpected(asset.error());
    // An asset with parts p1 and p2 gives two pairs, p1 and p2, and its own model isn't loaded.
    // Only one level is opened: a part that lists parts of its own is loaded as a single model.
    const std::vector<std::string> ids =
        asset->parts.empty() ? std::vector<std::string>{std::string(asset_id)} : asset->parts;
    std::vector<std::pair<Asset, tl::model::ModelDoc>> loaded;
    for (const std::string& id : ids) {
        auto part = resolve_attachment(store, project_id, id);
        if (!part) return std::unexpected(part.error());
        auto model = read_attached_model(store, project_id, id);
        if (!model) return std::unexpected(model.error());
        loaded.emplace_back(std::move(*part), std::move(*model));
    }
    return loaded;
}

tl::json::Value model_asset_summary(const Asset& asset) {
    tl::json::Value value = asset.to_value();
    // A reference into value, so erasing the member below changes what is returned; the asset
    // keeps its hash.
    auto& members = value.as_object();
    std::erase_if(members, [](const tl::json::Member& m) { return m.key == "hash"; });
    return value;
}

// Copies assets under their own ids and returns the ids this call wrote, not those it passed over.
// With ids a, b, a, where b is already at the destination, the result is just a.
std::expected<std::vector<std::string>, std::string> copy_project_assets(
    ProjectStore& store, std::string_view source_project_id,
    std::string_view destination_project_id, const std::vector<std::string>& asset_ids) {
    auto source = assets_dir(store, source_project_id);
    if (!source) return std::unexpected(source.error());
    auto destination = assets_dir(store, destination_project_id);
    if (!destination) return std::unexpected(destination.error());
    // Checked before anything is written, since create_folder makes missing parents too and would
    // otherwise bring back the folder of a deleted project.
    if (!is_file(store.project_folder(destination_project_id) / "project.json")) {
        return std::unexpected(std::string("The project to paste into no longer exists."));
    }
    std::vector<std::string> copied;
    for (const std::string& id : asset_ids) {
        if (!is_accepted_asset_id(id)) return std::unexpected(std::string("Invalid model id."));
        // Nothing to do within one project, for an id the destination already describes, or for
        // one repeated in the request. The id alone decides; the contents aren't compared.
        if (source_project_id == destination_project_id ||
            is_file(asset_file(*destination, id, "json")) ||
            std::find(copied.begin(), copied.end(), id) != copied.end()) {
            continue;
        }
        std::vector<fs::path> files;
        for (std::string_view extension : {"model", "mesh", "profile"}) {
            if (fs::path path = asset_file(*source, id, extension); is_file(path)) files.push_back(path);
        }
        const fs::path description = asset_file(*source, id, "json");
        // An asset needs its description and at least one data file; with either lacking, none of
        // its files are copied.
        if (files.empty() || !is_file(description)) {
            return std::unexpected(
                fmt::format("The model `{}` is no longer in the project it was copied from.", id));
        }
        // Last in the list, so it is copied last. The skip above looks for the description, so a
        // copy that broke off halfway is done again at the next paste instead of being taken as
        // complete.
        files.push_back(description);
        if (auto made = create_folder(*destination); !made) return std::unexpected(made.error());
        for (const fs::path& file : files) {
            auto bytes = read_file_limited(file, model_file_cap, *store.files);
            if (!bytes) return std::unexpected(bytes.error());
            if (auto saved = save_file_atomically(*destination / file.filename(), *bytes, *store.files);
                !saved) {
                return std::unexpected(saved.error());
            }
        }
        copied.push_back(id);
    }
    return copied;
}

}  // namespace quillmere::projects
