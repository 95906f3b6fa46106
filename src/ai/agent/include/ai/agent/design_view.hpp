// The agent's view of a design: where each feature lies (the feature-bounds map), what the
// user selected in the editor, the feature-path queries the render tool needs, and the number
// texts of captions and notes.
//
// A feature path is a top-level feature's id, or the ids of its enclosing groups and its own
// joined by "/" ("lid/handle"); paths compare as exact byte strings.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/run.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/model.hpp"

namespace quillmere::agent {

// ---- feature extents -----------------------------------------------------------------------

// One feature's extent over all its copies, corners rounded to 0.01 mm.
struct Placed {
    std::array<double, 3> min{}, max{};
    std::uint64_t copies = 1;
    // {"min", "max"} and "copies" only above 1.
    tl::json::Value to_value() const;
};
// Exact comparison, number by number: a NaN always differs.
bool same_placed(const Placed& a, const Placed& b);

// Feature path -> extent, in ascending byte order of the paths.
using FeatureBounds = std::map<std::string, Placed, std::less<>>;
tl::json::Value bounds_to_value(const FeatureBounds& bounds);

// The map of a build report's `features` entries (unreadable entries skipped).
FeatureBounds bounds_from_report(const tl::kernel::Report& report);

// Compiles the recipe and evaluates its placements on the calling thread: every placed feature
// that has an extent, by the path the compiled input lists for it (a later placement of the
// same path wins). A recipe that does not compile, or placements that cannot be evaluated,
// give an empty map. CPU-bound: callers run it on the blocking pool.
FeatureBounds build_recipe_model(tl::kernel::EngineCache& cache, const recipe::Recipe& recipe);

// ---- the selection -------------------------------------------------------------------------

// One selected part as the agent reads it. Absent values, empty lists and false flags are left
// out of its JSON form; a missing part carries only path, missing and perhaps bounds.
struct Selected {
    std::string path;
    std::optional<std::string> name = {};
    std::optional<recipe::Op> op = {};
    std::optional<std::string> shape = {};  // the shape's kind
    std::optional<std::string> color = {};
    std::optional<std::string> color_from = {};  // the enclosing group whose colour the part takes
    std::vector<std::string> colors = {};        // a group without a colour of its own: its parts'
    bool object = false, hidden = false, locked = false;
    std::optional<Placed> bounds;
    bool missing = false;

    tl::json::Value to_value() const;
};

// One record per path, in the order of the paths.
std::vector<Selected> get_model_selection(const recipe::Recipe& recipe,
                                          const std::vector<std::string>& paths,
                                          const FeatureBounds& bounds);

// The distinct palette ids a group's shown add and paint parts print in, in order; parts
// without a colour print in `default_id`.
std::vector<std::string> collect_group_colors(const std::vector<recipe::Feature>& features,
                                              std::string_view default_id);

// ---- feature paths -------------------------------------------------------------------------

// Every level of the path resolves and none of the features along it is hidden.
bool part_is_shown(const recipe::Recipe& recipe, std::string_view path);

// (path, is a cutter) for every hidden feature and every cut or intersect, looking inside
// shown add groups only, in recipe order.
std::vector<std::pair<std::string, bool>> list_hidden_and_cutting_parts(
    const std::vector<recipe::Feature>& features, std::string_view prefix = {});

// "The model has no feature `{path}`. Use a path from `featureBounds` in get_model (ids joined
// by / through groups)."
std::string no_feature_sentence(std::string_view path);

// The one feature at `path` evaluated alone with the part shown, as the editor's ghost is;
// "The model has no part `{path}`.", the compiler's or the kernel's sentence ("Edit
// cancelled." once `cancel` says so). Blocks: run it on the blocking pool.
std::expected<tl::model::ModelDoc, std::string> build_feature_view_model(
    std::shared_ptr<tl::kernel::EngineCache> cache, const tl::kernel::AssetLoader& loader,
    const recipe::Recipe& recipe, std::string_view path, tl::kernel::CancelCallback cancel);

// ---- number texts --------------------------------------------------------------------------

// Two decimals from the exact binary value (ties to even), trailing zeros and a trailing point
// dropped, minus zero as 0: 12.5, 3, 1.24 for 1.236, 0 for -0.004, 1 for 1.005 (just below).
std::string format_measure(double x);
// "x -10…10, y -5…5, z 0…20 mm".
std::string format_bounds_text(const Placed& placed);

}  // namespace quillmere::agent
