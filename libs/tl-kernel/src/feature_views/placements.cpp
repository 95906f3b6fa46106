// Every feature's world placements and bounds from the cache, without a Boolean step: missing
// tools built on the pool, bounds from the tools' and stored objects' vertex positions.
#include <algorithm>
#include <cmath>

#include "tl-base/number.hpp"
#include "tl-kernel/editor.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {
namespace {

// Bounds hold the minimum corner first and the maximum second. A NaN coordinate on one side yields
// to the number on the other.
Bounds bounds_union(const Bounds& a, const Bounds& b) {
    Bounds out;
    for (int axis = 0; axis < 3; ++axis) {
        out.first[axis] = tl::num::min_ignoring_nan(a.first[axis], b.first[axis]);
        out.second[axis] = tl::num::max_ignoring_nan(a.second[axis], b.second[axis]);
    }
    return out;
}

// A missing side leaves the other unchanged; the result is empty only if both are missing.
std::optional<Bounds> either_union(const std::optional<Bounds>& a, const std::optional<Bounds>& b) {
    if (a && b) return bounds_union(*a, *b);
    return a ? a : b;
}

Positions mesh_positions(const solid::Solid& solid) {
    const solid::Mesh64 mesh = solid.to_mesh();
    // The stride is the number of properties per vertex, and a position takes three, so the stride
    // is never allowed below 3.
    return positions_from_rows(mesh.vert_properties, std::max<std::size_t>(mesh.num_prop, 3));
}

const Positions& tool_positions(const FeatureTool& tool) {
    return tool.positions.get([&] { return *solid_positions(tool.solid); });
}

// Only peeks at the cache: a miss gives no bounds and starts no evaluation, and the caller keeps
// its estimate.
std::optional<Bounds> stored_bounds(EngineCache& cache, const Key128& key,
                                    std::span<const PlacementMatrix> placements) {
    const auto object = cache.peek_prefix(key);
    if (!object) return std::nullopt;
    return placed_bounds(object_positions(*object), placements);
}

}  // namespace

// The stored matrix is 12 numbers by column and the output 16 by row. A translation (5, 6, 7) in
// m[9] to m[11] lands at indices 3, 7 and 11, and the fixed row 0, 0, 0, 1 closes the matrix.
std::array<double, 16> matrix_rows(const PlacementMatrix& p) {
    const auto& m = p.m;
    return {m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11], 0, 0, 0, 1};
}

// Goes over the points anew for each placement instead of turning one finished box, which would
// grow under rotation. No placements or no points give no bounds.
std::optional<Bounds> placed_bounds(std::span<const std::array<double, 3>> positions,
                                    std::span<const PlacementMatrix> placements) {
    std::optional<Bounds> out;
    for (const PlacementMatrix& placement : placements) {
        const auto box = point_bounds(positions, placement);
        if (!box) continue;
        const Bounds here{{box->min.x, box->min.y, box->min.z},
                          {box->max.x, box->max.y, box->max.z}};
        out = out ? bounds_union(*out, here) : here;
    }
    return out;
}

const Positions& object_positions(const EvaluatedObject& object) {
    return object.positions.get([&] {
        std::vector<solid::Solid> copies;
        for (const auto& part : object.parts)
            if (part) copies.push_back(part->solid);
        Positions positions = mesh_positions(solid::Solid::compose(copies));
        // If the composed mesh has no vertices, the parts are meshed one by one, so those that do
        // have vertices still count.
        if (positions.empty())
            for (const solid::Solid& copy : copies) {
                Positions own = mesh_positions(copy);
                positions.insert(positions.end(), own.begin(), own.end());
            }
        return positions;
    });
}

// Walks into groups and lists each absent tool once per seen set. A blend has no tool and is
// passed over.
void collect_missing_tools(EngineCache& cache, std::span<const Step> steps,
                           std::vector<ToolMiss>& misses,
                           std::unordered_set<Key128, Key128Hash>& seen) {
    for (const Step& step : steps) {
        if (step.kind == StepKind::Feature) {
            // The insert comes first, so a repeated key is dropped before the cache is asked
            // again.
            if (seen.insert(step.tool_key).second && !cache.has_tool(step.tool_key))
                misses.emplace_back(step.tool_key, step.tool);
        } else if (step.kind == StepKind::Group) {
            collect_missing_tools(cache, step.group.steps, misses, seen);
        }
    }
}

// Running collects the bounds of the material added so far in this list, so each list needs its
// own, empty at the start. Steps inside a group are recorded before the group itself.
void place_object_steps(std::optional<Bounds>& running, EngineCache& cache, std::uint64_t object,
                        std::span<const Step> steps, std::span<const Key128> prefix_keys,
                        std::span<const PlacementMatrix> parents, std::vector<Placement>& out) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        std::vector<PlacementMatrix> placements;
        std::optional<Bounds> bounds;
        std::uint64_t copies = 1;
        if (step.kind == StepKind::Feature) {
            placements = combine_placements(parents, step.instances);
            // The tool can still be absent, for example after a failed build. The step then keeps
            // its placements but has no bounds.
            if (const auto tool = cache.tool(step.tool_key))
                bounds = placed_bounds(tool_positions(*tool), placements);
            // Counts the step's own instances only. With 3 instances under 2 parents the record
            // has copies 3 but 6 matrices.
            copies = step.instances.size();
        } else if (step.kind == StepKind::Group) {
            placements = combine_placements(parents, step.instances);
            std::optional<Bounds> inner;
            place_object_steps(inner, cache, object, step.group.steps, step.group.prefix_keys,
                               placements, out);
            // The inner bounds come from added material and ignore what cuts remove. The stored
            // result of the group's last step, if cached, replaces them. Both are already in world
            // space, as the combined placements were used.
            bounds = inner;
            if (!step.group.prefix_keys.empty())
                if (auto stored = stored_bounds(cache, step.group.prefix_keys.back(), placements))
                    bounds = stored;
            copies = step.instances.size();
        } else {
            placements.assign(parents.begin(), parents.end());
            // Without a stored result, a blend is given the bounds of everything added before it.
            bounds = running;
            if (i < prefix_keys.size())
                if (auto stored = stored_bounds(cache, prefix_keys[i], parents)) bounds = stored;
        }
        // Cuts and intersections don't shrink the running bounds. After an add spanning 0 to 10
        // and a cut, a following blend still starts from 0 to 10.
        if (step.op == Op::Add || step.op == Op::Blend) running = either_union(running, bounds);
        // A step without a feature gets no record, though it has already counted towards the
        // running bounds.
        if (step.feature != no_index) {
            Placement record;
            record.feature = step.feature;
            record.object = object;
            record.op = op_name(step.op);
            record.copies = copies;
            record.instances.reserve(placements.size());
            for (const PlacementMatrix& placement : placements)
                record.instances.push_back(matrix_rows(placement));
            record.bounds = bounds;
            out.push_back(std::move(record));
        }
    }
}

// The missing tools must be in the cache before the walk, which only looks them up. An input that
// can't be read gives an empty list.
std::vector<Placement> placements_evaluation(EngineCache& cache, const json::Value& spec) {
    const LoadedAssets assets = cache.fingerprint_memos();
    auto read = read_spec(spec, assets, cache.key_seeds(), false);
    if (!read) return {};
    const KernelSpec& kernel = *read;

    std::vector<ToolMiss> misses;
    for (const SpecObject& object : kernel.objects) {
        std::unordered_set<Key128, Key128Hash> seen;
        collect_missing_tools(cache, object.steps, misses, seen);
    }
    // The optional lets a slot exist before its task has built anything; each task fills only its
    // own.
    std::vector<std::optional<std::expected<FeatureTool, std::string>>> built(misses.size());
    parallel::parallel_tasks(misses.size(), [&](std::size_t i) {
        built[i].emplace(feature_tool(misses[i].second, assets));
    });
    // Insertion waits until all builds are done and runs on the calling thread. Failed builds are
    // skipped and their errors dropped.
    for (std::size_t i = 0; i < misses.size(); ++i)
        if (*built[i])
            cache.insert_tool(misses[i].first,
                              std::make_shared<const FeatureTool>(std::move(**built[i])));
    built.clear();

    std::vector<Placement> out;
    const PlacementMatrix identity[] = {PlacementMatrix{}};
    for (std::size_t k = 0; k < kernel.objects.size(); ++k) {
        std::optional<Bounds> running;
        place_object_steps(running, cache, k, kernel.objects[k].steps,
                           kernel.objects[k].prefix_keys, identity, out);
    }
    // Stable by feature: equal features keep their order (std::stable_sort's buffer is
    // deprecated under clang, so the position breaks ties instead).
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return out[a].feature != out[b].feature ? out[a].feature < out[b].feature : a < b;
    });
    std::vector<Placement> sorted;
    sorted.reserve(out.size());
    // The order names each index exactly once, so no record is moved twice. Features 5, 2, 5 give
    // the order 1, 0, 2.
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

// An exception ends as an empty list, which the caller can't tell from an input without features.
std::vector<Placement> evaluate_placements(EngineCache& cache, const json::Value& spec) {
    try {
        return placements_evaluation(cache, spec);
    } catch (...) {
        return {};
    }
}

}  // namespace tl::kernel
