// Outline profiles: an SVG file read into a profile outline at a chosen width, stored as a
// profile asset of a design, read back by id, summarised, placed into a recipe beside the
// model, and built alone for a preview picture.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "recipe/records.hpp"
#include "records/arguments.hpp"
#include "records/project_files.hpp"
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::profiles {

namespace fs = std::filesystem;

inline constexpr double min_width = 0.1, max_width = 2000;
inline constexpr double min_height = 0.1, max_height = 1000;
inline constexpr double fallback_width = 60;
inline constexpr std::size_t sniff_bytes = 262'144;

using Contours = std::vector<std::vector<std::array<double, 2>>>;

struct ProfileOutline {
    Contours contours;
    records::FillRule fill = records::FillRule::NonZero;
    std::vector<std::string> notes;
};

// ---- reading ---------------------------------------------------------------------------------

// Whether the root element of the drawing's text declares a width in mm, cm, in, pt or pc
// above 0 (comments and declarations before it skipped; any missing piece means no).
bool has_physical_width(std::string_view text);
// Every coordinate to 4 decimals, halves away from zero, -0 written as 0.
void round_contour_points(Contours& contours);

// The file (opened once as a regular file, read at most 20,000,000 + 1 bytes) as a profile
// outline: at `width` when given (0.1 to 2000 mm), else at its own physical width when that is
// 1 to 500 mm, else 60 mm wide. Blocks on the file; run it on the blocking pool. The reading asks
// `stop` as it goes and answers "Edit cancelled." soon after it turns true.
std::expected<ProfileOutline, std::string> svg_to_profile(const fs::path& path, std::optional<double> width,
                                                          const std::function<bool()>& stop = {});

// `svg_to_profile` on the runtime's blocking pool; a job that itself fails answers the pool's
// description of that failure. `stop` is asked from the pool's thread.
boost::asio::awaitable<std::expected<ProfileOutline, std::string>> run_blocking_path_job(
    tl::runtime::Runtime& runtime, fs::path path, std::optional<double> width, std::function<bool()> stop = {});

// ---- storing and loading ---------------------------------------------------------------------

// Writes id.profile and then id.json (atomically) into the design's assets folder under a
// new "p" id and answers the record. The caller holds the store lock.
std::expected<records::ProfileAsset, std::string> store_profile_asset(projects::ProjectStore& store,
                                                                      std::string_view project_id,
                                                                      std::string_view name,
                                                                      const Contours& contours,
                                                                      records::FillRule fill,
                                                                      std::vector<std::string> notes);
// The stored record of `profile_id`, or "The outline `{}` is no longer in this project.".
std::expected<records::ProfileAsset, std::string> load_outline_asset(const projects::ProjectStore& store,
                                                                     std::string_view project_id,
                                                                     std::string_view profile_id);
// The record without `hash` and `kind`, `notes` only when there are some.
tl::json::Value asset_summary_json(const records::ProfileAsset& asset);

// ---- recipes ---------------------------------------------------------------------------------

struct AddedProfile {
    recipe::Recipe recipe;
    std::string feature;
};

[[nodiscard]] std::expected<void, std::string> check_height(double height);

// One "profile" feature of `asset` extruded `height` mm, placed beside the model's bounds on
// the bed (right, front, left, back, else on top), or at the origin without `beside`.
std::expected<AddedProfile, std::string> add_profile_to_model(const recipe::Recipe& recipe,
                                                              const records::ProfileAsset& asset, double height,
                                                              const std::optional<records::Beside>& beside);

// The one-feature model of the outline extruded `height` mm, built with a cache of its own.
std::expected<tl::model::ModelDoc, std::string> profile_preview_recipe(const Contours& contours,
                                                                       records::FillRule fill, double height);

}  // namespace quillmere::profiles
