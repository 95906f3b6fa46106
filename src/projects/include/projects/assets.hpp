// A project's imported models and outlines: the `assets` folder, asset ids, storing an
// imported model, the listings, chat attachments and copying assets between projects.
//
// Each asset is id + ".model" (or an older ".mesh") or id + ".profile", beside id + ".json"
// holding its record. Everything here expects the store lock except `find_asset_file`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "projects/store.hpp"
#include "tl-base/json.hpp"

namespace quillmere::projects {

using records::Asset;
using records::ProfileAsset;

// ---- ids and hashes ------------------------------------------------------------------------

// "m" and the first 10 hex digits of a fresh version-4 UUID: 11 characters.
std::string new_model_id();
// 1 to 40 characters, each a to z or 0 to 9.
bool is_accepted_asset_id(std::string_view id);
// The first 8 bytes of the SHA-256 digest of `bytes` as 16 lower-case hex digits.
std::string content_hash(std::string_view bytes);

// ---- paths and records ---------------------------------------------------------------------

// root / project / "assets"; neither created nor checked.
[[nodiscard]] std::expected<fs::path, std::string> assets_dir(const ProjectStore& store,
                                                              std::string_view project_id);
// id + ".model" when it is a file there, else id + ".mesh", else none. Only looks at the file
// system; callers check the id. Needs no lock.
std::optional<fs::path> find_asset_file(const fs::path& assets, std::string_view asset_id);
// An asset's record from its description file (capped at 8,000,000 bytes).
[[nodiscard]] std::expected<Asset, std::string> read_asset_metadata(
    const fs::path& path, const FileLayer& files = real_files());
// The same, under the name the build's asset loader uses.
[[nodiscard]] std::expected<Asset, std::string> read_model_asset(
    const fs::path& path, const FileLayer& files = real_files());
[[nodiscard]] std::expected<ProfileAsset, std::string> read_profile_asset(
    const fs::path& path, const FileLayer& files = real_files());

// ---- storing and listing -------------------------------------------------------------------

// Stores an imported model: creates the folder, gives an empty id a new one ("Invalid model
// id." for an id outside 1 to 40 of a–z, 0–9), sets `hash` from the encoded document, writes
// id.model and then id.json atomically. Answers the stored record.
[[nodiscard]] std::expected<Asset, std::string> store_imported_model(
    ProjectStore& store, std::string_view project_id, Asset asset,
    const tl::model::ModelDoc& model);

// The model assets, by name, then with parts after assets no other lists (in their position),
// then by id; never fails. Reads every .json file of the folder.
std::vector<Asset> collect_assets(const ProjectStore& store, std::string_view project_id);
// The outline assets by name, then id; never fails.
std::vector<ProfileAsset> list_profile_assets(const ProjectStore& store, std::string_view project_id);

// ---- attachments ---------------------------------------------------------------------------

// The attached asset's record, or "Invalid model attachment." / "The attached model `{id}` is
// no longer in this project.".
[[nodiscard]] std::expected<Asset, std::string> resolve_attachment(const ProjectStore& store,
                                                                   std::string_view project_id,
                                                                   std::string_view asset_id);
// The attached asset's model document (up to 27 MB read and decoded).
[[nodiscard]] std::expected<tl::model::ModelDoc, std::string> read_attached_model(
    const ProjectStore& store, std::string_view project_id, std::string_view asset_id);
// The attached asset's parts (or the asset alone) with their models, in order; never empty.
[[nodiscard]] std::expected<std::vector<std::pair<Asset, tl::model::ModelDoc>>, std::string>
load_attachment(const ProjectStore& store, std::string_view project_id, std::string_view asset_id);

// What the agent sees of a model asset: its record without `hash`.
tl::json::Value model_asset_summary(const Asset& asset);

// ---- copying -------------------------------------------------------------------------------

// Copies the named assets' files into another project, keeping ids and records; skips ids
// the destination has, repeats and copies within one project. Answers the ids copied. Assets
// copied before a failure stay copied.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> copy_project_assets(
    ProjectStore& store, std::string_view source_project_id,
    std::string_view destination_project_id, const std::vector<std::string>& asset_ids);

}  // namespace quillmere::projects
