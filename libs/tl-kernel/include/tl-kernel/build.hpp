// The build evaluation: a kernel input turned into evaluated print objects and then into the
// model document with its report.
//
// Every print object's steps run in order from the longest prefix the cache holds, so a second
// build of the same input does no Boolean work before the report, and a change to the last
// step re-evaluates that step alone. Feature solids ("tools") come from the cache, from this
// run's prepared outcomes, or are built now; the missing ones are built in parallel first.
// Step failures carry the step's label once ("lid/screw: the shape has no volume").
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-kernel/spec.hpp"
#include "tl-kernel/values.hpp"

namespace tl::kernel {

// ---- budgets -------------------------------------------------------------------------------

// Triangles one step may place (instances × tool triangles) and a whole model may hold.
inline constexpr std::uint64_t step_triangle_budget = 2'000'000;
inline constexpr std::uint64_t model_triangle_budget = 500'000;
inline constexpr std::string_view budget_sentence =
    "the model exceeded the triangle budget; lower segment counts or blend voxel detail";

// ---- feature solids ------------------------------------------------------------------------

// The unplaced, marked solid of a tool source: a parsed shape, an imported model assembled
// from its parts (one source id per paint run) or an extruded outline, shapes built as `options`
// say. Safe on pool threads.
[[nodiscard]] std::expected<FeatureTool, std::string> feature_tool(
    const ToolSource& source, const LoadedAssets& assets, const ShapeOptions& options = {});
// The tool of an imported model: its parts prepared and assembled ("the imported model is
// empty" without parts).
[[nodiscard]] std::expected<FeatureTool, std::string> model_tool(
    const ImportedModel& model, const std::optional<std::vector<std::uint16_t>>& paint_table);
// A tool from prepared part meshes, the runs under one block of consecutive fresh source ids.
[[nodiscard]] std::expected<FeatureTool, std::string> assemble_model_tool(
    std::shared_ptr<const std::vector<PartMesh>> meshes);
// The same solid under fresh source ids (imported runs keep their paint); for one step only.
[[nodiscard]] std::expected<FeatureTool, std::string> reidentify_tool(const FeatureTool& tool);
// The step's tool: from the cache (a use), from `tools.prepared`, or built now and stored.
ToolOutcome tool_for_step(EngineCache& cache, ToolContext& tools, const Step& step);
// The vertex positions of a solid's mesh; empty for the empty solid.
std::shared_ptr<const Positions> solid_positions(const solid::Solid& solid);

// One (tool key, source) per tool to build.
using ToolMiss = std::pair<Key128, ToolSource>;
// The outcome of every miss in order: "Edit cancelled." once the context is cancelled.
std::vector<ToolOutcome> build_tools_chunk(const ToolContext& tools,
                                           std::span<const ToolMiss> chunk);

// ---- part operations -----------------------------------------------------------------------

using Parts = std::vector<std::shared_ptr<const PartSolid>>;

// Whether builds with debug checks check every step's parts to be closed oriented manifolds,
// throwing tl::InvariantViolation naming the step and the fault. Off unless QM_CHECK_MESHES=1
// is in the environment or a test turns it on: the check costs a sort of every edge.
void set_mesh_checks(bool on);
bool mesh_checks();

// Adds, cuts, intersects or paints (op 0 to 3) the object's parts with the placed tool and its
// box; parts the box does not reach stay shared. Paint enters its marked solid into `origins`
// under `step_index`. Answers the new parts and whether nothing changed.
[[nodiscard]] std::expected<std::pair<Parts, bool>, std::string> apply_step_op(
    const solid::ExecutionContext& context, const Parts& parts, Op op, std::uint16_t filament,
    const solid::Solid& tool, const solid::Box& box, SourceOrigins& origins,
    std::uint32_t step_index);
PartSlots subtract_from_overlapping(const Parts& parts, const solid::Solid& tool,
                                    const solid::Box& box);
PartSlots intersect_overlapping(const Parts& parts, const solid::Solid& tool,
                                const solid::Box& box);
Pieces paint_pieces(const Parts& parts, std::uint16_t filament, const solid::Solid& tool,
                    const solid::Box& box);
// Every slot finished (on the pool when two or more are owned), trailing empty slots removed.
[[nodiscard]] std::expected<Parts, std::string> finish_parts(const solid::ExecutionContext& context,
                                               const PartSlots& slots);
// The no-effect test: same shared part, or bounds within 1e-9 of the size and volume within
// 1e-6 relative.
bool same_parts(const Parts& before, const Parts& after);
// The union of every present part (pending).
solid::Solid union_parts(const Parts& parts);

// A cut's placed box widened far beyond the engine's tolerance: cuts whose widened boxes are
// apart may run as one Boolean and still tell their own effects (`cuts_without_effect`).
solid::Box widened_box(const solid::Box& box);
// Closed boxes that share no point.
bool boxes_apart(const solid::Box& a, const solid::Box& b);
// Whether each of a run of cuts (in order, by their placed boxes) removed nothing, as
// `same_parts` would find it cut by cut, read off the parts before the run and after it: the
// widened boxes of the cuts that reach a part must be pairwise apart. Clips both surfaces'
// triangles to the boxes; no Boolean. None when the answer needs the cuts' own results: a cut
// that removed no more than the volume tolerance but may have moved the part's bounds, or a run
// that took a filament's part away entirely.
std::optional<std::vector<bool>> cuts_without_effect(const Parts& before, const Parts& after,
                                                     std::span<const solid::Box> tools);

// ---- steps and builds ----------------------------------------------------------------------

struct StepOptions {
    std::string prefix;  // label prefix: a step's label is prefix + id
    std::vector<const SourceOrigins*> ancestors;
    std::uint64_t triangles_before = 0;
    bool fresh = false;  // neither read nor write the cache's prefixes
    // Set for objects evaluated side by side (`evaluate_build`): the most triangles any
    // checked step came to, raised here, and the prefixes to store once the build keeps what
    // it evaluated (instead of storing each at once).
    std::uint64_t* peak = nullptr;
    std::vector<std::pair<Key128, std::shared_ptr<const EvaluatedObject>>>* pending = nullptr;
};

// Appends every tool that the steps after the longest cached prefix need and neither `seen`
// nor the cache holds.
void probe_tools(EngineCache& cache, std::span<const Step> steps,
                 std::span<const Key128> prefix_keys, std::vector<ToolMiss>& misses,
                 std::unordered_set<Key128, Key128Hash>& seen);

// One step list into an evaluated object, resuming from the cache unless `fresh`.
[[nodiscard]] std::expected<std::shared_ptr<const EvaluatedObject>, std::string> evaluate_steps(
    EngineCache& cache, ToolContext& tools, std::span<const Step> steps,
    std::span<const Key128> prefix_keys, const StepOptions& options);

// A whole build on the kernel thread: the input read (assets must resolve), missing tools
// built in parallel, every object evaluated, then the report.
BuildOutput evaluate_build(EngineCache& cache, const json::Value& spec, const LoadedAssets& assets,
                           const solid::ExecutionContext& context,
                           const BuildOptions& options = {});

}  // namespace tl::kernel
