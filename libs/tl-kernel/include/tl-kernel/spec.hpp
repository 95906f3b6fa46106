// The kernel input: the JSON document the recipe compiler writes and the kernel builds
// (palette, feature ids, print objects and their steps), read and checked into typed records
// with the cache keys of every step.
//
// `read_spec` borrows: step ids, asset names and shape objects in the result point into the
// JSON value, which must outlive the result and stay unchanged.
//
// Failures are one sentence. Document-level ones are capitalised user sentences; a step's
// failure is lower case and carries the step's label once: the ids of the enclosing groups and
// of the step joined by "/", then ": " and the sentence ("lid/screw: the feature has no
// shape"). Keys the reader does not know are ignored everywhere; a key that an object repeats
// reads with its last value.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/keys.hpp"
#include "tl-model/model.hpp"
#include "tl-solid/vec.hpp"

namespace tl::kernel {

// ---- limits --------------------------------------------------------------------------------

inline constexpr std::size_t max_palette = 32;
inline constexpr std::size_t max_feature_ids = 4096;
inline constexpr std::size_t max_objects = 64;
// Steps counted over all objects and groups of one document.
inline constexpr std::size_t max_steps = 4096;
inline constexpr std::size_t max_instances = 10000;
// Groups nest this deep; one more level is refused.
inline constexpr std::uint32_t max_group_depth = 3;

// The feature index and palette index of "none".
inline constexpr std::uint16_t no_index = 0xFFFF;
// The fingerprint of an asset that the run did not load (only when assets need not resolve).
inline constexpr std::uint64_t unresolved_fingerprint = 0xFFFFFFFFFFFFFFFFull;

// ---- records -------------------------------------------------------------------------------

// The upper three rows of a row-major 4x4 placement, stored column by column: (m0, m4, m8),
// (m1, m5, m9), (m2, m6, m10), then the translation (m3, m7, m11).
struct PlacementMatrix {
    std::array<double, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    solid::Mat3x4 to_mat3x4() const {
        return {{solid::Vec3{m[0], m[1], m[2]}, solid::Vec3{m[3], m[4], m[5]},
                 solid::Vec3{m[6], m[7], m[8]}, solid::Vec3{m[9], m[10], m[11]}}};
    }
    friend bool operator==(const PlacementMatrix&, const PlacementMatrix&) = default;
};

enum class StepKind : std::uint32_t { Feature = 0, Group = 1, Blend = 2 };
enum class Op : std::uint8_t { Add = 0, Cut = 1, Intersect = 2, Paint = 3, Blend = 4 };

// "add", "cut", "intersect", "paint" or "blend".
std::string_view op_name(Op op);

// Where a feature step's solid comes from.
struct ShapeSource {
    const json::Value* shape = nullptr;  // an inline shape object, for the shape reader
};
struct ModelSource {
    std::string_view asset;                           // imported model asset name
    std::optional<std::vector<std::uint16_t>> paint;  // palette index per paint index
};
struct OutlineSource {
    std::string_view asset;              // imported outline asset name
    const json::Value* shape = nullptr;  // the "profile" shape object with its settings
};
using ToolSource = std::variant<ShapeSource, ModelSource, OutlineSource>;

struct Step;

// A group's nested steps with their prefix keys (one per nested step).
struct GroupBody {
    std::vector<Step> steps;
    std::vector<Key128> prefix_keys;
};

// One entry of an object's or a group's step list.
struct Step {
    StepKind kind = StepKind::Feature;
    std::uint32_t smoothing = 0;  // Blend: `smooth` rounded half away from zero, 0 to 30
    double voxel = 0;             // Blend: cell size in mm as written (checked when blending)
    ToolSource tool;              // Feature
    GroupBody group;              // Group
    std::vector<PlacementMatrix> instances;  // 1 to 10,000; empty for Blend
    Key128 tool_key;                         // Feature: the digest of `tool`
    std::string_view id;                     // the step's own `id`, not its label
    bool has_color = false;
    std::uint16_t color = 0;           // palette index when `has_color`
    std::uint32_t subtree_size = 1;    // Group: 1 + the nested subtree sizes
    std::uint16_t feature = no_index;  // index into the feature ids
    Op op = Op::Add;
};

// One print object.
struct SpecObject {
    std::string name;
    std::vector<Step> steps;  // never empty
    // One per step: the key at position i covers steps 0 to i.
    std::vector<Key128> prefix_keys;
    // Every step's `feature` in pre-order through groups (a group before its nested steps);
    // position n is the step's pre-order number.
    std::vector<std::uint16_t> feature_refs;
};

struct KernelSpec {
    std::vector<model::Filament> palette;  // 1 to 32
    std::vector<std::string> feature_ids;  // 0 to 4096
    std::vector<SpecObject> objects;       // 1 to 64
};

// ---- reading -------------------------------------------------------------------------------

// Reads and checks a kernel input, stopping at the first failure. With
// `assets_must_resolve` an imported model or outline missing from `assets` is a failure;
// without it the step reads with the unresolved fingerprint. Keys are computed on the way, in
// one pass over each step. Linear in the document's size (object keys of shapes are sorted
// for hashing).
[[nodiscard]] std::expected<KernelSpec, std::string> read_spec(const json::Value& spec,
                                                 const LoadedAssets& assets, const KeySeeds& seeds,
                                                 bool assets_must_resolve);

// One placement: 16 finite numbers of magnitude at most 1,000,000, last row 0 0 0 1 within
// 1e-9, and a linear part whose determinant is at least 1e-12 in magnitude.
[[nodiscard]] std::expected<PlacementMatrix, std::string> read_placement(const json::Value& value);
// Every element with `read_placement`, stopping at the first failure.
[[nodiscard]] std::expected<std::vector<PlacementMatrix>, std::string> read_placements(const json::Array& values);

// The label rule: `error` unchanged when it is "Edit cancelled." or already begins with
// "{label}/" (labelled by a nested step), else "{label}: {error}".
std::string label_error(std::string_view label, std::string error);

// Feeds a JSON value into a hash so that equal values give equal bytes: numbers as f64 with -0
// as +0 (integers converted), object members sorted by key (bytewise, shorter first on a tie)
// with a repeated key taking its last value. Recursion is bounded by the parser's nesting cap.
void hash_json_value(PairHasher& hasher, const json::Value& value);

// Appends the asset names of every "mesh" (models) and "profile" (outlines) object found
// anywhere in `value`, depth first, in first-seen order without repeats.
void collect_asset_refs(const json::Value& value, std::vector<std::string>& model_names,
                        std::vector<std::string>& outline_names);

// The child placement applied first, then the parent.
PlacementMatrix compose_placements(const PlacementMatrix& parent, const PlacementMatrix& child);

// The sentences that name an asset missing from the project; the application's asset loader
// uses them too.
std::string missing_model_message(std::string_view name);
std::string missing_outline_message(std::string_view name);

}  // namespace tl::kernel
