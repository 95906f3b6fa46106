// The step loop and the whole build: probing for missing tools, building them in parallel,
// evaluating every object's steps from the longest cached prefix, then the report.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "tl-base/check.hpp"
#include "tl-kernel/build.hpp"
#include "tl-kernel/report.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-solid/checks.hpp"

namespace tl::kernel {
namespace {

// Misses built by one task of the parallel tool building.
constexpr std::size_t tool_chunk = 2;

using Failure = std::unexpected<std::string>;

std::atomic<bool>& mesh_check_switch() {
    static std::atomic<bool> on{[] {
        const char* value = std::getenv("QM_CHECK_MESHES");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }()};
    return on;
}

void check_parts_closed([[maybe_unused]] const Parts& parts, [[maybe_unused]] const std::string& label) {
#if QM_DEBUG_CHECKS
    if (!mesh_checks()) return;
    for (const auto& part : parts) {
        if (!part) continue;  // a filament the object does not use
        const std::string fault = solid::manifold_fault(part->solid);
        TL_DEBUG_CHECK(fault.empty(), label + ": " + fault);
    }
#endif
}

bool has_material(const Parts& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p != nullptr; });
}

std::uint64_t triangles_of(const Parts& parts) {
    std::uint64_t total = 0;
    for (const auto& part : parts)
        if (part) total += part->triangles;
    return total;
}

// a × b above the budget, an overflow counting as above.
bool over_step_budget(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return true;
    return a * b > step_triangle_budget;
}

bool known_id(std::uint32_t id, const SourceOrigins& own, const StepOptions& options) {
    if (own.contains(id)) return true;
    return std::any_of(options.ancestors.begin(), options.ancestors.end(),
                       [&](const SourceOrigins* map) { return map->contains(id); });
}

std::shared_ptr<const EvaluatedObject> make_object(Parts parts, SourceOrigins origins,
                                                   std::vector<FeatureReportEntry> entries) {
    auto object = std::make_shared<EvaluatedObject>();
    object->parts = std::move(parts);
    object->origins = std::make_shared<const SourceOrigins>(std::move(origins));
    object->feature_entries =
        std::make_shared<const std::vector<FeatureReportEntry>>(std::move(entries));
    return object;
}

FeatureReportEntry entry_for(const Step& step, const solid::Box& box, bool no_effect) {
    FeatureReportEntry entry;
    entry.has_bounds = true;
    entry.copies = step.instances.size();
    entry.min = {box.min.x, box.min.y, box.min.z};
    entry.max = {box.max.x, box.max.y, box.max.z};
    entry.id = std::string(step.id);
    entry.op = op_name(step.op);
    entry.no_effect = no_effect;
    return entry;
}

struct StepRun {
    EngineCache& cache;
    ToolContext& tools;
    const StepOptions& options;
    const EvaluatedObject& current;
    std::uint32_t index;  // the step's pre-order number
    std::string_view label;
};

// A Feature step made ready to apply: its tool placed at every instance, checked and measured
// for its box; nothing of the object is evaluated yet.
struct ReadyStep {
    const Step* step = nullptr;
    std::size_t position = 0;  // in its list: the step's prefix key
    std::uint32_t index = 0;   // the step's pre-order number
    std::string label;
    solid::Solid placed;
    solid::Box box;
    std::uint16_t filament = 0;
    // The packed origin of every source id the placed tool carries.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> marks;
    // A fresh id reserved for a tool met again, under which `placed` is still to be copied.
    std::optional<std::uint32_t> stamp;
    std::uint64_t triangles = 0;  // the tool's at every instance
};

// A step's tool at every instance, evaluated and measured for its box.
struct PlacedTool {
    solid::Solid solid;
    solid::Box box;
};

std::expected<PlacedTool, std::string> measured(solid::Solid placed,
                                                const solid::ExecutionContext& context) {
    if (auto checked = check_solid(placed, context); !checked)
        return Failure(std::move(checked.error()));
    const auto box = placed.bounding_box();
    if (!box) return Failure("the shape has no volume");
    return PlacedTool{std::move(placed), *box};
}

std::expected<PlacedTool, std::string> place_tool(const FeatureTool& tool,
                                                  std::span<const PlacementMatrix> instances,
                                                  const solid::ExecutionContext& context) {
    return measured(union_solids(place_solid_copies(tool.solid, instances)), context);
}

// A step's tool as the cache holds it, placed before the step is made ready.
struct PlacedAhead {
    std::shared_ptr<const FeatureTool> tool;
    std::optional<PlacedTool> placed;  // evaluated without a fault, and not empty
};

// The run of Feature steps of one kind from `first` on, placed side by side before the steps
// are made ready one after the other: placing a tool is most of what making a step ready costs,
// and the placements do not depend on one another. Only tools the cache holds are taken, each
// looked up once, as its step would; what fails or is over the budget here is left to the step,
// whose own placement names the fault. Returns the end of the run.
std::size_t place_ahead(EngineCache& cache, const solid::ExecutionContext& context,
                 std::span<const Step> steps, std::size_t first, std::vector<PlacedAhead>& ahead) {
    std::size_t end = first;
    while (end < steps.size() && steps[end].kind == StepKind::Feature &&
           steps[end].op == steps[first].op)
        ++end;
    for (std::size_t k = first; k < end; ++k)
        if (cache.has_tool(steps[k].tool_key)) ahead[k].tool = cache.tool(steps[k].tool_key);
    parallel::parallel_tasks(end - first, [&](std::size_t i) {
        const Step& step = steps[first + i];
        PlacedAhead& placing = ahead[first + i];
        if (!placing.tool || context.is_cancelled() ||
            over_step_budget(step.instances.size(), placing.tool->triangles))
            return;
        if (auto placed = place_tool(*placing.tool, step.instances, context))
            placing.placed = std::move(*placed);
    });
    return end;
}

// The placements of tools met again copied under the ids they took, side by side.
void stamp_sources(std::vector<ReadyStep>& steps) {
    parallel::parallel_tasks(steps.size(), [&](std::size_t k) {
        ReadyStep& step = steps[k];
        if (!step.stamp) return;
        step.placed = step.placed.as_source(*step.stamp);
        step.stamp.reset();
    });
}

// `known` holds the origins of the object the step applies to (it may still be pending).
// `ahead`, when given, is the step's tool placed beforehand.
std::expected<ReadyStep, std::string> ready_feature_step(const StepRun& run,
                                                         const SourceOrigins& known,
                                                         const Step& step, std::size_t position,
                                                         const PlacedAhead* ahead = nullptr) {
    std::shared_ptr<const FeatureTool> tool;
    if (ahead && ahead->tool) {
        tool = ahead->tool;
    } else {
        auto found = tool_for_step(run.cache, run.tools, step);
        if (!found) return Failure(std::move(found.error()));
        tool = std::move(*found);
    }
    const bool reused = std::any_of(tool->origins.begin(), tool->origins.end(),
                                    [&](auto& o) { return known_id(o.id, known, run.options); });
    const bool placed_ahead = ahead && ahead->placed;
    ReadyStep ready;
    // A shape placed once, met again: its fresh id is reserved here, where reidentifying the
    // tool would take it, and the placement made ahead is copied under it with the run.
    if (reused && placed_ahead && !tool->meshes && step.instances.size() == 1) {
        ready.stamp = solid::Solid::reserve_source_ids(1);
        auto fresh = std::make_shared<FeatureTool>();
        fresh->origins.push_back(ToolOrigin{*ready.stamp, false, 0});
        fresh->triangles = tool->solid.num_tri();
        tool = std::move(fresh);
    } else if (reused) {
        auto fresh = reidentify_tool(*tool);
        if (!fresh) return Failure(std::move(fresh.error()));
        tool = std::make_shared<const FeatureTool>(std::move(*fresh));
    }
    if (over_step_budget(step.instances.size(), tool->triangles))
        return Failure(std::string(budget_sentence));
    ready.triangles = step.instances.size() * tool->triangles;

    if (placed_ahead && (!reused || ready.stamp)) {
        ready.placed = ahead->placed->solid;
        ready.box = ahead->placed->box;
    } else {
        auto placed = place_tool(*tool, step.instances, run.tools.context);
        if (!placed) return Failure(std::move(placed.error()));
        ready.placed = std::move(placed->solid);
        ready.box = placed->box;
    }
    ready.step = &step;
    ready.position = position;
    ready.index = run.index;
    ready.label = std::string(run.label);
    ready.filament = step.has_color ? step.color : 0;
    for (const auto& origin : tool->origins) {
        const bool painted = step.op == Op::Add && origin.painted;
        ready.marks.emplace_back(origin.id,
                                 pack_origin(run.index, painted ? origin.paint : 0, painted));
    }
    return ready;
}

// The ready step applied to `current` on its own, its parts evaluated now.
std::expected<std::shared_ptr<const EvaluatedObject>, std::string> apply_alone(
    const solid::ExecutionContext& context, const EvaluatedObject& current,
    const ReadyStep& ready) {
    SourceOrigins origins = *current.origins;
    for (const auto& [id, value] : ready.marks) origins[id] = value;
    auto applied = apply_step_op(context, current.parts, ready.step->op, ready.filament,
                                 ready.placed, ready.box, origins, ready.index);
    if (!applied) return Failure(std::move(applied.error()));
    std::vector<FeatureReportEntry> entries = *current.feature_entries;
    entries.push_back(entry_for(*ready.step, ready.box, applied->second));
    return make_object(std::move(applied->first), std::move(origins), std::move(entries));
}

std::expected<std::shared_ptr<const EvaluatedObject>, std::string> feature_step(
    const StepRun& run, const Step& step, std::size_t position) {
    auto ready = ready_feature_step(run, *run.current.origins, step, position);
    if (!ready) return Failure(std::move(ready.error()));
    return apply_alone(run.tools.context, run.current, *ready);
}

std::expected<std::shared_ptr<const EvaluatedObject>, std::string> group_step(const StepRun& run,
                                                                              const Step& step) {
    const solid::ExecutionContext& context = run.tools.context;
    StepOptions nested;
    nested.prefix = std::string(run.label) + "/";
    nested.ancestors = run.options.ancestors;
    nested.ancestors.push_back(run.current.origins.get());
    nested.triangles_before = run.options.triangles_before;
    nested.fresh = run.options.fresh;
    nested.peak = run.options.peak;
    nested.pending = run.options.pending;
    auto group =
        evaluate_steps(run.cache, run.tools, step.group.steps, step.group.prefix_keys, nested);
    if (!group) return group;
    const bool reused = std::any_of(
        (*group)->origins->begin(), (*group)->origins->end(),
        [&](auto& entry) { return known_id(entry.first, *run.current.origins, run.options); });
    if (reused) {
        nested.fresh = true;
        group =
            evaluate_steps(run.cache, run.tools, step.group.steps, step.group.prefix_keys, nested);
        if (!group) return group;
    }
    const EvaluatedObject& body = **group;
    if (over_step_budget(triangles_of(body.parts), step.instances.size()))
        return Failure(std::string(budget_sentence));

    PlacedGroup placed = place_group(body.parts, step.instances);
    auto group_tool = measured(union_solids(placed.placed), context);
    if (!group_tool) return Failure(std::move(group_tool.error()));
    const solid::Solid& united = group_tool->solid;
    const solid::Box& box = group_tool->box;

    SourceOrigins origins = *run.current.origins;
    for (const auto& [id, value] : *body.origins) {
        const std::uint64_t number = run.index + 1 + (value >> 32);
        const bool painted = step.op == Op::Add && (value & 1);
        origins[id] = (number << 32) | (painted ? ((value & 0xFFFF0000u) | 1) : 0);
    }

    Parts parts;
    bool no_effect = false;
    if (step.op == Op::Add && placed.pieces.size() >= 2) {
        PartSlots slots = subtract_from_overlapping(run.current.parts, united, box);
        for (auto& [filament, piece] : placed.pieces)
            add_to_part_slot(slots, filament, std::move(piece));
        auto finished = finish_parts(context, slots);
        if (!finished) return Failure(std::move(finished.error()));
        parts = std::move(*finished);
    } else {
        const std::uint16_t filament = step.op == Op::Add ? placed.pieces[0].first
                                       : step.has_color   ? step.color
                                                          : 0;
        auto applied = apply_step_op(context, run.current.parts, step.op, filament, united, box,
                                     origins, run.index);
        if (!applied) return Failure(std::move(applied.error()));
        parts = std::move(applied->first);
        no_effect = applied->second;
    }

    std::vector<FeatureReportEntry> entries = *run.current.feature_entries;
    for (FeatureReportEntry entry : *body.feature_entries) {
        entry.id = std::string(step.id) + "/" + entry.id;
        entries.push_back(std::move(entry));
    }
    entries.push_back(entry_for(step, box, no_effect));
    return make_object(std::move(parts), std::move(origins), std::move(entries));
}

std::expected<std::shared_ptr<const EvaluatedObject>, std::string> blend_step(const StepRun& run,
                                                                              const Step& step) {
    const solid::ExecutionContext& context = run.tools.context;
    const solid::Solid all = union_parts(run.current.parts);
    if (auto checked = check_solid(all, context); !checked)
        return Failure(std::move(checked.error()));
    auto blended = run.cache.blend(all, step.voxel, step.smoothing,
                                   [context] { return context.is_cancelled(); });
    if (!blended) return Failure(std::move(blended.error()));
    if (auto checked = check_solid(*blended, context); !checked)
        return Failure(std::move(checked.error()));
    const solid::Solid marked = blended->as_new_source();
    const std::int64_t id = marked.source_id();
    if (id < 0) return Failure("the blend left no material");
    auto part = part_from_solid(marked);
    if (!part) return Failure("the blend left no material");

    std::uint16_t filament = 0;
    if (step.has_color) {
        filament = step.color;
    } else {
        double largest = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < run.current.parts.size(); ++i) {
            const auto& p = run.current.parts[i];
            if (p && p->volume() > largest) {
                largest = p->volume();
                filament = static_cast<std::uint16_t>(i);
            }
        }
    }
    Parts parts(std::size_t{filament} + 1);
    parts[filament] = std::move(part);
    SourceOrigins origins = *run.current.origins;
    origins[static_cast<std::uint32_t>(id)] = std::uint64_t{run.index} << 32;
    std::vector<FeatureReportEntry> entries = *run.current.feature_entries;
    FeatureReportEntry entry;
    entry.id = std::string(step.id);
    entry.op = op_name(Op::Blend);
    entries.push_back(std::move(entry));
    return make_object(std::move(parts), std::move(origins), std::move(entries));
}

// One step list under evaluation: where its prefixes go and what its steps answer to.
struct StepList {
    EngineCache& cache;
    ToolContext& tools;
    std::span<const Key128> prefix_keys;
    const StepOptions& options;
};

// What every evaluated step answers to before it stands: material left, the model's budget;
// then its prefix is stored.
[[nodiscard]] std::expected<void, std::string> settle(const StepList& list, std::size_t position,
                                        const std::string& label,
                                        const std::shared_ptr<const EvaluatedObject>& next) {
    check_parts_closed(next->parts, label);
    if (!has_material(next->parts))
        return Failure(label_error(label, "this operation removed all material"));
    const std::uint64_t made = triangles_of(next->parts);
    if (list.options.peak) *list.options.peak = std::max(*list.options.peak, made);
    if (made + list.options.triangles_before > model_triangle_budget)
        return Failure(label_error(label, std::string(budget_sentence)));
    if (!list.options.fresh && position < list.prefix_keys.size()) {
        if (list.options.pending)
            list.options.pending->emplace_back(list.prefix_keys[position], next);
        else
            list.cache.insert_prefix(list.prefix_keys[position], next);
    }
    return {};
}

// A run of consecutive Feature steps of one kind on one object, add after add or cut after
// cut, made ready one by one and evaluated together: the object's parts are formed once, as
// one batched Boolean, when the run ends. An edit of a step of the run evaluates the run again
// from its start, as its prefix is stored only at its end. The cuts of a run stand apart from
// one another, so that each one's effect can be read off the run's result. Intersections and
// paints go one a step: whether one changed anything depends on all of the part it met.
struct StepBatch {
    std::shared_ptr<const EvaluatedObject> start;  // the object before the run
    std::vector<ReadyStep> steps;
    SourceOrigins origins;  // the start's, with every step's marks
    // The widened boxes of the run's cuts that reach the start's parts.
    std::vector<solid::Box> reach;
    std::uint64_t triangles = 0;  // of the steps' placed tools

    void begin(std::shared_ptr<const EvaluatedObject> object) {
        start = std::move(object);
        origins = *start->origins;
    }
    bool reaches(const ReadyStep& step) const {
        return std::any_of(start->parts.begin(), start->parts.end(), [&](const auto& part) {
            return part && boxes_overlap(step.box, part->bounds);
        });
    }
    // A run holds its steps' placed tools until it ends: once they hold more triangles than
    // the model may, the run ends, so that the budget is checked before the next tools are
    // placed rather than after all of them.
    bool accepts(const ReadyStep& step, std::uint64_t triangles_before) const {
        if (steps.empty()) return true;
        if (step.step->op != steps.front().step->op) return false;
        if (triangles + step.triangles + triangles_before > model_triangle_budget) return false;
        if (step.step->op != Op::Cut || !reaches(step)) return true;
        const solid::Box wide = widened_box(step.box);
        return std::all_of(reach.begin(), reach.end(),
                           [&](const solid::Box& other) { return boxes_apart(wide, other); });
    }
    void join(ReadyStep step) {
        triangles += step.triangles;
        for (const auto& [id, value] : step.marks) origins[id] = value;
        if (step.step->op == Op::Cut && reaches(step)) reach.push_back(widened_box(step.box));
        steps.push_back(std::move(step));
    }
};

solid::Solid slot_solid(const PartSlot& slot) {
    if (const auto* part = slot.shared_part()) return (*part)->solid;
    return std::get<solid::Solid>(slot.state);
}

// The slots after a run of adds, pending: each add carves its tool out of the other filaments
// it may reach and joins its own, as one add does, only nothing is evaluated between them.
PartSlots added_slots(const Parts& parts, std::span<const ReadyStep> steps) {
    PartSlots slots = slots_of(parts);
    // A box around each slot's material as far as it may reach.
    std::vector<std::optional<solid::Box>> reach(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i]) reach[i] = parts[i]->bounds;
    for (const ReadyStep& step : steps) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (i == step.filament || !reach[i] || !boxes_overlap(step.box, *reach[i])) continue;
            slots[i] = PartSlot::owned(slot_solid(slots[i]) - step.placed);
        }
        add_to_part_slot(slots, step.filament, step.placed);
        reach.resize(std::max(reach.size(), slots.size()));
        auto& own = reach[step.filament];
        own = own ? box_union(*own, step.box) : step.box;
    }
    return slots;
}

// The run as one Boolean, or null when only its steps one by one can answer: a failure (the
// steps name the one that failed), no material or too many triangles left (a step on the way
// may have gone first), or a cut whose effect the result cannot tell.
std::shared_ptr<const EvaluatedObject> batched(const StepList& list, const StepBatch& batch) {
    const EvaluatedObject& start = *batch.start;
    const bool cut = batch.steps.front().step->op == Op::Cut;
    PartSlots slots;
    if (cut) {
        // Each part minus the union of the tools that reach it; parts none reaches are shared.
        for (const auto& part : start.parts) {
            std::vector<solid::Solid> reaching;
            for (const ReadyStep& step : batch.steps)
                if (part && boxes_overlap(step.box, part->bounds)) reaching.push_back(step.placed);
            if (!part)
                slots.push_back(PartSlot::empty());
            else if (reaching.empty())
                slots.push_back(PartSlot::shared(part));
            else
                slots.push_back(PartSlot::owned(part->solid - union_solids(reaching)));
        }
    } else {
        slots = added_slots(start.parts, batch.steps);
    }
    auto parts = finish_parts(list.tools.context, slots);
    if (!parts || !has_material(*parts) ||
        triangles_of(*parts) + list.options.triangles_before > model_triangle_budget)
        return nullptr;
    std::vector<bool> no_effect(batch.steps.size(), false);
    if (cut) {
        std::vector<solid::Box> boxes;
        for (const ReadyStep& step : batch.steps) boxes.push_back(step.box);
        auto found = cuts_without_effect(start.parts, *parts, boxes);
        if (!found) return nullptr;
        no_effect = std::move(*found);
    }
    std::vector<FeatureReportEntry> entries = *start.feature_entries;
    for (std::size_t k = 0; k < batch.steps.size(); ++k)
        entries.push_back(entry_for(*batch.steps[k].step, batch.steps[k].box, no_effect[k]));
    return make_object(std::move(*parts), batch.origins, std::move(entries));
}

// The run's steps one at a time, each checked and stored as it stands.
std::expected<std::shared_ptr<const EvaluatedObject>, std::string> one_by_one(
    const StepList& list, const StepBatch& batch) {
    std::shared_ptr<const EvaluatedObject> object = batch.start;
    for (const ReadyStep& step : batch.steps) {
        if (list.tools.context.is_cancelled()) return Failure(std::string(cancelled_sentence));
        auto next = apply_alone(list.tools.context, *object, step);
        if (!next) return Failure(label_error(step.label, std::move(next.error())));
        if (auto settled = settle(list, step.position, step.label, *next); !settled)
            return Failure(std::move(settled.error()));
        object = std::move(*next);
    }
    return object;
}

std::expected<std::shared_ptr<const EvaluatedObject>, std::string> finish_batch(
    const StepList& list, StepBatch& batch) {
    stamp_sources(batch.steps);
    if (batch.steps.size() >= 2) {
        if (auto object = batched(list, batch)) {
            const ReadyStep& last = batch.steps.back();
            if (auto settled = settle(list, last.position, last.label, object); !settled)
                return Failure(std::move(settled.error()));
            return object;
        }
    }
    return one_by_one(list, batch);
}

using Evaluated = std::vector<std::shared_ptr<const EvaluatedObject>>;

// The objects of a build evaluated side by side, as they do not depend on one another; kept
// only when the build one object after the other would have come to the same: every object
// evaluated, and no checked step over the model's budget with the objects before it counted.
// Their prefixes are stored only then, so that the build one by one, which follows a refusal
// here, finds the cache as it was and checks every step it evaluates as it always did.
std::optional<Evaluated> evaluate_side_by_side(EngineCache& cache, ToolContext& tools,
                                               const KernelSpec& kernel) {
    using Pending = std::vector<std::pair<Key128, std::shared_ptr<const EvaluatedObject>>>;
    const std::size_t n = kernel.objects.size();
    Evaluated objects(n);
    std::vector<std::uint64_t> peaks(n, 0);
    std::vector<Pending> pending(n);
    parallel::parallel_tasks(n, [&](std::size_t k) {
        StepOptions options;
        options.peak = &peaks[k];
        options.pending = &pending[k];
        const auto& object = kernel.objects[k];
        auto evaluated = evaluate_steps(cache, tools, object.steps, object.prefix_keys, options);
        if (evaluated) objects[k] = std::move(*evaluated);
    });
    std::uint64_t before = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!objects[k] || peaks[k] + before > model_triangle_budget) return std::nullopt;
        before += triangles_of(objects[k]->parts);
    }
    for (auto& list : pending)
        for (auto& [key, object] : list) cache.insert_prefix(key, std::move(object));
    return objects;
}

}  // namespace

void probe_tools(EngineCache& cache, std::span<const Step> steps,
                 std::span<const Key128> prefix_keys, std::vector<ToolMiss>& misses,
                 std::unordered_set<Key128, Key128Hash>& seen) {
    std::size_t start = 0;
    for (std::size_t n = std::min(steps.size(), prefix_keys.size()); n > 0; --n) {
        if (cache.has_prefix(prefix_keys[n - 1])) {
            start = n;
            break;
        }
    }
    for (std::size_t i = start; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.kind == StepKind::Feature) {
            if (seen.insert(step.tool_key).second && !cache.has_tool(step.tool_key))
                misses.emplace_back(step.tool_key, step.tool);
        } else if (step.kind == StepKind::Group) {
            probe_tools(cache, step.group.steps, step.group.prefix_keys, misses, seen);
        }
    }
}

void set_mesh_checks(bool on) { mesh_check_switch() = on; }

bool mesh_checks() { return mesh_check_switch(); }

std::expected<std::shared_ptr<const EvaluatedObject>, std::string> evaluate_steps(
    EngineCache& cache, ToolContext& tools, std::span<const Step> steps,
    std::span<const Key128> prefix_keys, const StepOptions& options) {
    std::size_t start = 0;
    std::shared_ptr<const EvaluatedObject> current;
    if (!options.fresh) {
        if (auto hit = cache.resume(prefix_keys)) std::tie(start, current) = *hit;
    }
    if (!current) current = std::make_shared<const EvaluatedObject>();
    std::uint32_t index = 0;
    for (std::size_t i = 0; i < start; ++i) index += steps[i].subtree_size;

    const StepList list{cache, tools, prefix_keys, options};
    StepBatch batch;
    // Each step's tool placed ahead, by the run of steps of its kind it opens.
    std::vector<PlacedAhead> ahead;
    std::size_t placed_until = start;
    // The pending run evaluated into the current object.
    auto flush = [&]() -> std::expected<void, std::string> {
        if (batch.steps.empty()) return {};
        auto finished = finish_batch(list, batch);
        batch = {};
        if (!finished) return Failure(std::move(finished.error()));
        current = std::move(*finished);
        return {};
    };
    for (std::size_t i = start; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (tools.context.is_cancelled()) return Failure(std::string(cancelled_sentence));
        const std::string label = options.prefix + std::string(step.id);
        // A pending run has material: an add made it, or a cut found it. Should the run's cuts
        // have taken it all, finishing the run says so first.
        if (batch.steps.empty() && !has_material(current->parts) && step.op != Op::Add)
            return Failure(label_error(label, step.op == Op::Blend
                                                  ? "blend needs material before it"
                                                  : "the first feature must add material"));
        if (tools.options.step_runs && step.kind == StepKind::Feature &&
            (step.op == Op::Add || step.op == Op::Cut)) {
            if (i >= placed_until) {
                ahead.resize(steps.size());
                placed_until = place_ahead(cache, tools.context, steps, i, ahead);
            }
            const StepRun run{cache, tools, options, *current, index, label};
            auto ready = ready_feature_step(
                run, batch.steps.empty() ? *current->origins : batch.origins, step, i, &ahead[i]);
            ahead[i] = {};
            if (!ready) {
                if (auto flushed = flush(); !flushed) return Failure(std::move(flushed.error()));
                return Failure(label_error(label, std::move(ready.error())));
            }
            if (!batch.accepts(*ready, options.triangles_before)) {
                if (auto flushed = flush(); !flushed) return Failure(std::move(flushed.error()));
            }
            if (batch.steps.empty()) batch.begin(current);
            batch.join(std::move(*ready));
        } else {
            if (auto flushed = flush(); !flushed) return Failure(std::move(flushed.error()));
            const StepRun now{cache, tools, options, *current, index, label};
            auto next = step.kind == StepKind::Feature ? feature_step(now, step, i)
                        : step.kind == StepKind::Group ? group_step(now, step)
                                                       : blend_step(now, step);
            if (!next) return Failure(label_error(label, std::move(next.error())));
            if (auto settled = settle(list, i, label, *next); !settled)
                return Failure(std::move(settled.error()));
            current = std::move(*next);
        }
        index += step.subtree_size;
    }
    if (auto flushed = flush(); !flushed) return Failure(std::move(flushed.error()));
    return current;
}

BuildOutput evaluate_build(EngineCache& cache, const json::Value& spec, const LoadedAssets& assets,
                           const solid::ExecutionContext& context, const BuildOptions& options) {
    auto read = read_spec(spec, assets, cache.key_seeds(), true);
    if (!read) return BuildOutput::failed(std::move(read.error()));
    const KernelSpec& kernel = *read;
    ToolContext tools{
        .context = context, .assets = assets, .options = options, .lock = {}, .prepared = {}};

    if (context.is_cancelled()) return BuildOutput::failed(std::string(cancelled_sentence));
    std::vector<ToolMiss> misses;
    std::unordered_set<Key128, Key128Hash> seen;
    for (const auto& object : kernel.objects)
        probe_tools(cache, object.steps, object.prefix_keys, misses, seen);
    if (misses.size() >= 2) {
        const std::size_t chunks = (misses.size() + tool_chunk - 1) / tool_chunk;
        std::vector<std::vector<ToolOutcome>> outcomes(chunks);
        // Tools built ahead past what the cache keeps would be dropped before their steps come,
        // and a model of that many is most likely over its budget after a few steps: the rest
        // are built when their steps come, after the budget is checked.
        std::atomic<std::uint64_t> built{0};
        parallel::parallel_tasks(chunks, [&](std::size_t c) {
            if (built.load() > EngineCache::tool_capacity) return;
            const std::size_t begin = c * tool_chunk;
            const std::size_t count = std::min(tool_chunk, misses.size() - begin);
            outcomes[c] = build_tools_chunk(tools, std::span(misses).subspan(begin, count));
            for (const ToolOutcome& outcome : outcomes[c])
                if (outcome) built += (*outcome)->triangles;
        });
        for (std::size_t c = 0; c < chunks; ++c) {
            for (std::size_t k = 0; k < outcomes[c].size(); ++k) {
                const Key128& key = misses[c * tool_chunk + k].first;
                ToolOutcome& outcome = outcomes[c][k];
                if (outcome) {
                    cache.insert_tool(key, std::move(*outcome));
                } else {
                    std::lock_guard lock(tools.lock);
                    tools.prepared.insert_or_assign(key, std::move(outcome));
                }
            }
        }
    }

    if (context.is_cancelled()) return BuildOutput::failed(std::string(cancelled_sentence));
    Evaluated objects;
    if (kernel.objects.size() >= 2 && options.objects_side_by_side) {
        if (auto side = evaluate_side_by_side(cache, tools, kernel)) objects = std::move(*side);
    }
    if (context.is_cancelled()) return BuildOutput::failed(std::string(cancelled_sentence));
    if (!objects.empty()) return build_report(kernel, objects, context);

    objects.reserve(kernel.objects.size());
    std::uint64_t triangles = 0;
    for (const auto& object : kernel.objects) {
        StepOptions options;
        options.triangles_before = triangles;
        auto evaluated = evaluate_steps(cache, tools, object.steps, object.prefix_keys, options);
        if (!evaluated) return BuildOutput::failed(std::move(evaluated.error()));
        triangles += triangles_of((*evaluated)->parts);
        objects.push_back(std::move(*evaluated));
    }
    return build_report(kernel, objects, context);
}

}  // namespace tl::kernel
