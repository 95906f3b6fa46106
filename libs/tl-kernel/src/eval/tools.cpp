// Feature solids: building a step's tool from its source, finding it through the cache and the
// run's prepared outcomes, imported models assembled from their part meshes, fresh ids.
#include <algorithm>
#include <optional>

#include "tl-kernel/build.hpp"
#include "tl-kernel/parts.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {

// Turns any of the three source kinds into a tool, or into the sentence that says why not. Shapes
// and outlines are marked as one solid, while models take their ids run by run in
// `assemble_model_tool`.
std::expected<FeatureTool, std::string> feature_tool(const ToolSource& source,
                                                     const LoadedAssets& assets,
                                                     const ShapeOptions& options) {
    if (const auto* shape = std::get_if<ShapeSource>(&source)) {
        auto made = parse_shape(*shape->shape, options);
        if (!made) return std::unexpected(std::move(made.error()));
        return mark_tool(*made);
    }
    if (const auto* model = std::get_if<ModelSource>(&source)) {
        const auto found = assets.models.find(model->asset);
        // An entry may be there without its asset; both cases give the same message.
        if (found == assets.models.end() || !found->second.asset)
            return std::unexpected(missing_model_message(model->asset));
        return model_tool(*found->second.asset, model->paint);
    }
    // The last kind is taken without a test, so a new alternative in `ToolSource` would throw here
    // until it has its own branch.
    const auto& outline = std::get<OutlineSource>(source);
    const auto found = assets.outlines.find(outline.asset);
    if (found == assets.outlines.end() || !found->second.asset)
        return std::unexpected(missing_outline_message(outline.asset));
    auto made = extrude_outline(*found->second.asset, *outline.shape, options);
    if (!made) return std::unexpected(std::move(made.error()));
    return mark_tool(*made);
}

std::expected<FeatureTool, std::string> model_tool(
    const ImportedModel& model, const std::optional<std::vector<std::uint16_t>>& paint_table) {
    auto meshes = prepare_imported_asset(model.parts, paint_table);
    if (!meshes) return std::unexpected(std::move(meshes.error()));
    if (meshes->empty()) return std::unexpected("the imported model is empty");
    // The prepared meshes are shared with the tool, which lets `reidentify_tool` assemble it again
    // without preparing the model anew.
    return assemble_model_tool(std::make_shared<const std::vector<PartMesh>>(std::move(*meshes)));
}

// Builds one solid per mesh, with a source id for each paint run, and unites them into a single
// tool.
std::expected<FeatureTool, std::string> assemble_model_tool(
    std::shared_ptr<const std::vector<PartMesh>> meshes) {
    std::uint64_t runs = 0;
    for (const auto& mesh : *meshes) runs += mesh.run_paints.size();
    // All ids are reserved as one block before any mesh is built. Meshes with 2 and 3 runs take
    // `first` and `first + 1`, then `first + 2` to `first + 4`.
    const std::uint32_t first = solid::Solid::reserve_source_ids(static_cast<std::uint32_t>(runs));

    FeatureTool tool;
    std::vector<solid::Solid> solids;
    solids.reserve(meshes->size());
    std::uint32_t next = first;
    for (const auto& mesh : *meshes) {
        std::vector<std::uint32_t> ids;
        std::vector<PaintWord> paints;
        for (const auto& paint : mesh.run_paints) {
            ids.push_back(next++);
            // The flag tells a run without paint from one painted 0, as both store 0.
            paints.push_back(PaintWord{paint.has_value(), paint.value_or(0)});
        }
        auto record = solid::Mesh64::create(mesh.positions, mesh.corners);
        if (!record)
            return std::unexpected("the imported model is damaged (" + record.error().message() +
                                   ")");
        // Run starts and ids have to be on the record before `from_mesh` reads it. The ids follow
        // the order of `run_paints`, so that list must match the runs.
        record->run_starts = mesh.run_starts;
        record->run_source_id = ids;
        solid::Solid made = solid::Solid::from_mesh(*record);
        if (made.status() != solid::Status::NoError)
            return std::unexpected("the imported model is not a closed solid");
        solids.push_back(std::move(made));
        zip_tool_origins(ids, paints, tool.origins);
    }
    solid::Solid united = union_solids(solids);
    // The status is checked before emptiness, so a failed union is reported as its own error and
    // not as a model without volume.
    if (const auto status = united.status(); status != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(status)));
    if (united.is_empty()) return std::unexpected("the imported model has no volume");
    // Counted before `united` is moved from.
    tool.triangles = united.num_tri();
    tool.solid = std::move(united);
    tool.meshes = std::move(meshes);
    return tool;
}

// Gives the same geometry fresh ids. A tool with meshes is assembled again so that each run keeps
// its own id and paint; marking its solid would not go through the runs.
std::expected<FeatureTool, std::string> reidentify_tool(const FeatureTool& tool) {
    if (tool.meshes) return assemble_model_tool(tool.meshes);
    return mark_tool(tool.solid);
}

// Looks in the cache first, then among the run's prepared outcomes, and builds only when both
// miss.
ToolOutcome tool_for_step(EngineCache& cache, ToolContext& tools, const Step& step) {
    if (auto hit = cache.tool(step.tool_key)) return hit;
    {
        // The lock covers only the lookup, so a slow build does not hold up other steps.
        std::lock_guard lock(tools.lock);
        if (auto found = tools.prepared.find(step.tool_key); found != tools.prepared.end())
            return found->second;
    }
    ShapeOptions shapes = tools.options.shapes;
    shapes.context = &tools.context;
    auto built = feature_tool(step.tool, tools.assets, shapes);
    if (!built) return std::unexpected(std::move(built.error()));
    auto shared = std::make_shared<const FeatureTool>(std::move(*built));
    // Only a successful build gets this far, so failures are not cached here.
    cache.insert_tool(step.tool_key, shared);
    return shared;
}

std::shared_ptr<const Positions> solid_positions(const solid::Solid& solid) {
    const solid::Solid one[] = {solid};
    // `compose` takes a list, hence the array of one.
    const solid::Mesh64 mesh = solid::Solid::compose(one).to_mesh();
    // The row width is at least 3, the room a position needs.
    return std::make_shared<const Positions>(
        positions_from_rows(mesh.vert_properties, std::max<std::size_t>(mesh.num_prop, 3)));
}

// Returns one outcome per miss, in the order of `chunk`, so the caller can match them by index. It
// stores nothing itself.
std::vector<ToolOutcome> build_tools_chunk(const ToolContext& tools,
                                           std::span<const ToolMiss> chunk) {
    std::vector<ToolOutcome> outcomes;
    outcomes.reserve(chunk.size());
    ShapeOptions shapes = tools.options.shapes;
    shapes.context = &tools.context;
    for (const auto& [key, source] : chunk) {
        // Cancellation is looked at between builds, and the remaining misses still get an outcome:
        // 5 misses cancelled after 2 give 2 built outcomes and 3 cancelled ones.
        if (tools.context.is_cancelled()) {
            outcomes.emplace_back(std::unexpected(std::string(cancelled_sentence)));
            continue;
        }
        auto built = feature_tool(source, tools.assets, shapes);
        if (built)
            outcomes.emplace_back(std::make_shared<const FeatureTool>(std::move(*built)));
        else
            outcomes.emplace_back(std::unexpected(std::move(built.error())));
    }
    return outcomes;
}

}  // namespace tl::kernel
