// The feature ghost: finding the feature's step (in the plain JSON before anything is loaded,
// then in the read input), evaluating only that step (or a blend's list up to it) and meshing
// its material into a small model document.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "json_lookup.hpp"
#include "tl-kernel/editor.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-kernel/report.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {
namespace {

using Failure = std::unexpected<std::string>;

// Only an unsigned integer matches. The kind is tested before as_uint, so a feature written as a
// string, a fraction or a negative number counts as no match.
bool refers_to(const json::Value& step, std::uint64_t feature) {
    const json::Value* index = member(step, "feature");
    return index && index->kind() == json::Kind::UInt && index->as_uint() == feature;
}

// Depth first through nested groups; the nesting is bounded by the parser's depth cap.
std::optional<FeatureAssetNames> search_list(const json::Array& steps, std::uint64_t feature) {
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const json::Value& step = steps[n];
        if (refers_to(step, feature)) {
            const json::Value* op = member(step, "op");
            const bool blend = op && op->is_string() && op->as_string() == "blend";
            FeatureAssetNames names;
            // A blend depends on the steps before it in its own list, so their assets are needed
            // too. For a hit at n = 3, a blend collects from steps 0 to 3 and another op from step
            // 3 alone. Repeated names are kept out across the calls, because the collector starts
            // from the names already in the vectors.
            for (std::size_t i = blend ? 0 : n; i <= n; ++i)
                collect_asset_refs(steps[i], names.models, names.outlines);
            return names;
        }
        const json::Value* shape = member(step, "shape");
        const json::Value* nested = shape ? member(*shape, "steps") : nullptr;
        // Nested steps are searched before the later siblings, so the first match in document
        // order wins. A group that matches itself has already returned above, with the assets of
        // its whole subtree.
        if (nested && nested->is_array()) {
            if (auto hit = search_list(nested->as_array(), feature)) return hit;
        }
    }
    return std::nullopt;
}

std::string no_feature(std::uint64_t feature) {
    return fmt::format("The recipe has no feature {}.", feature);
}

bool over_budget(std::uint64_t triangles, std::uint64_t copies) {
    // The division catches a product that would wrap. With 2^33 triangles and 2^31 copies the
    // product wraps to 0 and would pass, but the quotient is 2^31 - 1, so the copies exceed it.
    // Zero triangles skip the division.
    if (triangles != 0 && copies > std::numeric_limits<std::uint64_t>::max() / triangles)
        return true;
    // A total equal to the budget still passes.
    return triangles * copies > step_triangle_budget;
}

std::uint64_t triangles_of(const Parts& parts) {
    std::uint64_t total = 0;
    // A slot in the parts may be null and then adds nothing.
    for (const auto& part : parts)
        if (part) total += part->triangles;
    return total;
}

struct PaintState {
    // Kept apart from the filament because 0 is a usable filament number, so it can't stand for
    // unpainted.
    bool painted = false;
    std::uint16_t filament = 0;
};
using PaintTable = std::unordered_map<std::uint32_t, PaintState>;

// What the ghost meshes: its pieces by filament and the paint of their source ids.
struct GhostMaterial {
    Pieces regions;
    PaintTable paint;
};

// Evaluates no step list: the step's own tool is fetched and copied to its placements. The
// location holds only the placements of the enclosing groups, so the step's instances are
// multiplied in here.
std::expected<GhostMaterial, std::string> feature_material(EngineCache& cache, ToolContext& tools,
                                                           const FeatureLocation& at,
                                                           const std::string& label) {
    const Step& step = *at.step;
    auto tool = tool_for_step(cache, tools, step);
    if (!tool) return Failure(label_error(label, std::move(tool.error())));
    const std::vector<PlacementMatrix> placements =
        combine_placements(at.placements, step.instances);
    // Checked before the copies are placed and united, so an oversized pattern fails without that
    // work.
    if (over_budget((*tool)->triangles, placements.size()))
        return Failure(label_error(label, std::string(budget_sentence)));
    GhostMaterial out;
    // Only added material carries paint over. For other ops the table stays empty and the lookup
    // finds no paint.
    if (step.op == Op::Add)
        for (const ToolOrigin& origin : (*tool)->origins)
            out.paint[origin.id] = PaintState{origin.painted, origin.paint};
    const std::uint16_t colour = step.has_color ? step.color : 0;
    out.regions.emplace_back(colour, union_solids(place_solid_copies((*tool)->solid, placements)));
    return out;
}

// Evaluates the group's own list in the group's coordinates, untouched by the steps around it, and
// places the result afterwards. The budget therefore counts the finished parts times the copies.
std::expected<GhostMaterial, std::string> group_material(EngineCache& cache, ToolContext& tools,
                                                         const FeatureLocation& at,
                                                         const std::string& label) {
    const Step& step = *at.step;
    StepOptions options;
    // Hands the group's path to the nested evaluation: the label "a/b" becomes the prefix "a/b/".
    // An error from there is returned without adding the label again.
    options.prefix = label + "/";
    auto group = evaluate_steps(cache, tools, step.group.steps, step.group.prefix_keys, options);
    if (!group) return Failure(std::move(group.error()));
    const std::vector<PlacementMatrix> placements =
        combine_placements(at.placements, step.instances);
    if (over_budget(triangles_of((*group)->parts), placements.size()))
        return Failure(label_error(label, std::string(budget_sentence)));
    PlacedGroup placed = place_group((*group)->parts, placements);
    GhostMaterial out;
    // An added group keeps its pieces separate by filament, while any other op turns the placed
    // copies into one solid of one colour.
    if (step.op == Op::Add) {
        out.regions = std::move(placed.pieces);
        // Bit 0 of the packed value is the painted flag and the filament starts at bit 16.
        // 0x00030001 unpacks to painted with filament 3, 0x00030000 to unpainted.
        for (const auto& [id, value] : *(*group)->origins)
            out.paint[id] = PaintState{(value & 1) != 0, static_cast<std::uint16_t>(value >> 16)};
    } else {
        const std::uint16_t colour = step.has_color ? step.color : 0;
        out.regions.emplace_back(colour, union_solids(placed.placed));
    }
    return out;
}

// A blend has no material of its own to show, so the list is evaluated from its start through the
// blend. The result is placed by the parents alone, and the paint table stays empty.
std::expected<GhostMaterial, std::string> blend_material(EngineCache& cache, ToolContext& tools,
                                                         const FeatureLocation& at,
                                                         const std::string& label) {
    StepOptions options;
    options.prefix = at.prefix;
    auto prefix = evaluate_steps(
        cache, tools, at.steps.first(at.position + 1),
        at.prefix_keys.first(std::min(at.position + 1, at.prefix_keys.size())), options);
    if (!prefix) return Failure(std::move(prefix.error()));
    if (over_budget(triangles_of((*prefix)->parts), at.placements.size()))
        return Failure(label_error(label, std::string(budget_sentence)));
    GhostMaterial out;
    out.regions = place_group((*prefix)->parts, at.placements).pieces;
    return out;
}

}  // namespace

// Works on the unread JSON. An "objects" array takes precedence, even when empty; the top-level
// "steps" is looked at only if there is no such array. The list pointers refer into spec.
std::optional<FeatureAssetNames> find_feature_steps(const json::Value& spec,
                                                    std::uint64_t feature) {
    std::vector<const json::Array*> lists;
    const json::Value* objects = member(spec, "objects");
    if (objects && objects->is_array()) {
        for (const json::Value& object : objects->as_array()) {
            const json::Value* steps = member(object, "steps");
            if (steps && steps->is_array()) lists.push_back(&steps->as_array());
        }
    } else if (const json::Value* steps = member(spec, "steps"); steps && steps->is_array()) {
        lists.push_back(&steps->as_array());
    }
    for (const json::Array* list : lists)
        if (auto hit = search_list(*list, feature)) return hit;
    return std::nullopt;
}

// The result points into the given steps and keys, so the read input must outlive it. Its
// placements leave out the found step's own instances.
std::optional<FeatureLocation> locate_feature(std::size_t object, std::span<const Step> steps,
                                              std::span<const Key128> prefix_keys,
                                              const std::string& prefix,
                                              std::span<const PlacementMatrix> placements,
                                              std::uint64_t feature) {
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const Step& step = steps[n];
        // A step without a feature holds no_index. Without the first test, a request for that very
        // number would match such a step.
        if (step.feature != no_index && step.feature == feature) {
            return FeatureLocation{
                prefix, {placements.begin(), placements.end()}, &step, steps, prefix_keys, object,
                n};
        }
        // Each level multiplies the placements and extends the path. Inside a group "g" with 3
        // instances under 2 parents, a step gets the prefix "g/" and 6 placements.
        if (step.kind == StepKind::Group) {
            const std::vector<PlacementMatrix> inner =
                combine_placements(placements, step.instances);
            if (auto hit = locate_feature(object, step.group.steps, step.group.prefix_keys,
                                          prefix + std::string(step.id) + "/", inner, feature))
                return hit;
        }
    }
    return std::nullopt;
}

// The parents form the outer loop: P0, P1 with C0, C1 give P0C0, P0C1, P1C0, P1C1. If either side
// is empty, so is the result.
std::vector<PlacementMatrix> combine_placements(std::span<const PlacementMatrix> parents,
                                                std::span<const PlacementMatrix> children) {
    std::vector<PlacementMatrix> out;
    out.reserve(parents.size() * children.size());
    for (const PlacementMatrix& parent : parents)
        for (const PlacementMatrix& child : children)
            out.push_back(compose_placements(parent, child));
    return out;
}

model::Filament ghost_filament(Op op) {
    if (op == Op::Intersect) return {"intersect", "Intersection", "#9AA0A6", std::nullopt};
    return {"cut", "Hole", "#9AA0A6", std::nullopt};
}

std::expected<model::ModelDoc, std::string> evaluate_editor(
    EngineCache& cache, const json::Value& spec, std::uint64_t feature, const LoadedAssets& assets,
    const solid::ExecutionContext& context) {
    auto read = read_spec(spec, assets, cache.key_seeds(), false);
    if (!read) return Failure(std::move(read.error()));
    // The found location points into this value, so it has to stay alive until the document is
    // built.
    const KernelSpec& kernel = *read;

    std::optional<FeatureLocation> found;
    const PlacementMatrix identity[] = {PlacementMatrix{}};
    for (std::size_t k = 0; k < kernel.objects.size() && !found; ++k)
        found = locate_feature(k, kernel.objects[k].steps, kernel.objects[k].prefix_keys, "",
                               identity, feature);
    if (!found) return Failure(no_feature(feature));
    const FeatureLocation& at = *found;
    const Step& step = *at.step;

    ToolContext tools{
        .context = context, .assets = assets, .options = {}, .lock = {}, .prepared = {}};
    const std::string label = at.prefix + std::string(step.id);
    auto material = step.kind == StepKind::Feature ? feature_material(cache, tools, at, label)
                    : step.kind == StepKind::Group ? group_material(cache, tools, at, label)
                                                   : blend_material(cache, tools, at, label);
    if (!material) return Failure(std::move(material.error()));

    const std::uint16_t feature_ref = static_cast<std::uint16_t>(feature);
    const PaintTable& paint = material->paint;
    // Holds the paint table by reference, so the material must outlive the meshing. The tasks
    // share the table and only read it. An id that is absent or unpainted still gets the feature
    // number.
    const SourceLookupFn lookup = [&paint, feature_ref](std::uint32_t id) {
        SourceLookup out;
        out.feature = feature_ref;
        if (auto hit = paint.find(id); hit != paint.end() && hit->second.painted)
            out.paint = hit->second.filament;
        return out;
    };
    const Pieces& pieces = material->regions;
    // One slot per piece lets the tasks write without a lock and keeps the regions in piece order.
    std::vector<std::expected<std::optional<model::ModelRegion>, std::string>> meshed(
        pieces.size());
    parallel::parallel_tasks(pieces.size(), [&](std::size_t i) {
        const auto& [filament, solid] = pieces[i];
        // Comes before the emptiness test, so a solid that fails the check is reported instead of
        // being dropped as empty.
        if (auto checked = check_solid(solid, context); !checked) {
            meshed[i] = Failure(label_error(label, std::move(checked.error())));
            return;
        }
        if (solid.is_empty()) {
            meshed[i] = std::optional<model::ModelRegion>();
            return;
        }
        meshed[i] = std::optional(mesh_region(solid, 0, filament, lookup));
    });

    model::ModelDoc doc;
    // A cut or intersection gets a palette of one entry made for it. Added and blended material
    // keeps the recipe's palette, which its filament numbers refer to.
    if (step.op == Op::Cut || step.op == Op::Intersect)
        doc.palette = {ghost_filament(step.op)};
    else
        doc.palette = kernel.palette;
    doc.objects.push_back({kernel.objects[at.object].name});
    doc.features = clone_names(kernel.feature_ids);
    // With several failures the one of the lowest piece is returned, whichever task finished
    // first. Pieces without triangles leave no region.
    for (auto& region : meshed) {
        if (!region) return Failure(std::move(region.error()));
        if (*region && !(*region)->mesh.triangles.empty())
            doc.regions.push_back(std::move(**region));
    }
    if (auto valid = doc.validate(); !valid) return Failure(std::move(valid.error()));
    return doc;
}

}  // namespace tl::kernel
