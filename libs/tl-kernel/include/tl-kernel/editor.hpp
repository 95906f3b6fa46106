// The editor's views of one design without a build: the ghost of one feature (its material
// alone, at every copy it has through its enclosing groups, as a small model document) and
// every feature's world placements and bounds.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-kernel/build.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/spec.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/model.hpp"

namespace tl::kernel {

// ---- the feature ghost ---------------------------------------------------------------------

// The asset names that the ghost of one feature needs.
struct FeatureAssetNames {
    std::vector<std::string> models;
    std::vector<std::string> outlines;
};

// Reads the input as plain JSON, before anything is loaded: the first step (objects in order,
// each list depth first through groups) whose `feature` is the non-negative integer `feature`
// written without fraction or exponent, and the assets of the steps its ghost evaluates (a
// blend: every step of its list up to itself; otherwise the step alone). None when no step
// refers to the feature.
std::optional<FeatureAssetNames> find_feature_steps(const json::Value& spec, std::uint64_t feature);

// Where a feature's step stands.
struct FeatureLocation {
    std::string prefix;                       // enclosing group ids, each followed by "/"
    std::vector<PlacementMatrix> placements;  // where the step's list stands in the object
    const Step* step = nullptr;
    std::span<const Step> steps;  // the list holding the step, with its prefix keys
    std::span<const Key128> prefix_keys;
    std::size_t object = 0;
    std::size_t position = 0;  // of the step in `steps`
};

// Depth first in step order (a group before its nested steps).
std::optional<FeatureLocation> locate_feature(std::size_t object, std::span<const Step> steps,
                                              std::span<const Key128> prefix_keys,
                                              const std::string& prefix,
                                              std::span<const PlacementMatrix> placements,
                                              std::uint64_t feature);

// Every parent composed with every child (the child first), grouped by parent.
std::vector<PlacementMatrix> combine_placements(std::span<const PlacementMatrix> parents,
                                                std::span<const PlacementMatrix> children);

// The one filament of a cut ("cut", "Hole") or intersect ("intersect", "Intersection") ghost,
// both "#9AA0A6".
model::Filament ghost_filament(Op op);

// The ghost document: only the feature's material, in its own filament (a cut or intersect in
// the ghost filament), placed at all its copies; for a blend the object's material after it.
// Only the requested feature is evaluated (a blend evaluates its list up to itself), through
// the cache as a build does. Every evaluation carries `context`; its cancellation gives
// "Edit cancelled.". Failures: the reader's sentence, "The recipe has no feature {index}.",
// labelled tool, budget and region sentences, a nested evaluation's own, or the document
// check's. No partial ghost.
[[nodiscard]] std::expected<model::ModelDoc, std::string> evaluate_editor(EngineCache& cache,
                                                            const json::Value& spec,
                                                            std::uint64_t feature,
                                                            const LoadedAssets& assets,
                                                            const solid::ExecutionContext& context);

// ---- placements ----------------------------------------------------------------------------

using Bounds = std::pair<std::array<double, 3>, std::array<double, 3>>;  // min, max

// Where one step that names a feature stands.
struct Placement {
    std::uint64_t feature = 0;
    std::uint64_t object = 0;  // in the input's object list as read
    std::string_view op;       // "add", "cut", "intersect", "paint" or "blend"
    std::uint64_t copies = 0;  // the step's own placements; 1 for a blend
    // World placements, each a row-major 4x4 matrix: every enclosing placement with the
    // step's own (a blend: those of its list).
    std::vector<std::array<double, 16>> instances;
    // Of the step's material over all its world placements; none when nothing measures it.
    std::optional<Bounds> bounds;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Every feature step's placements and bounds, sorted by feature (stable), from the cache:
// missing tools are built (on the pool) and stored, no Boolean step is evaluated. Runs on the
// calling thread, never cancelled; a malformed input or an internal fault gives an empty list.
// Bounds: a feature's tool measured at every world placement (vertex positions, so a turned
// copy is measured tightly); a group or blend the object stored for its last prefix when a
// build or ghost stored one, else the union of what its list added before it.
std::vector<Placement> evaluate_placements(EngineCache& cache, const json::Value& spec);
std::vector<Placement> placements_evaluation(EngineCache& cache, const json::Value& spec);

// Appends each feature step's (tool key, source) that neither `seen` nor the cache holds.
void collect_missing_tools(EngineCache& cache, std::span<const Step> steps,
                           std::vector<ToolMiss>& misses,
                           std::unordered_set<Key128, Key128Hash>& seen);
// The records of one step list (nested records before their group's), widening `running`.
void place_object_steps(std::optional<Bounds>& running, EngineCache& cache, std::uint64_t object,
                        std::span<const Step> steps, std::span<const Key128> prefix_keys,
                        std::span<const PlacementMatrix> placements, std::vector<Placement>& out);
// The union over the placements of the placed points' box; none without points or placements.
std::optional<Bounds> placed_bounds(std::span<const std::array<double, 3>> positions,
                                    std::span<const PlacementMatrix> placements);
// The placement row by row, last row 0 0 0 1.
std::array<double, 16> matrix_rows(const PlacementMatrix& m);
// The vertex positions of an evaluated object's parts composed side by side (computed once and
// kept in the object).
const Positions& object_positions(const EvaluatedObject& object);

}  // namespace tl::kernel
