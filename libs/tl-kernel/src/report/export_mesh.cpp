// A built model, or one object of it, united back into one closed mesh for export.
#include "tl-kernel/parts.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-kernel/report.hpp"
#include "tl-kernel/solid_status.hpp"

namespace tl::kernel {

// Turns the region meshes of a model document, or those of one object when an index is given, into
// solids, unites them and meshes the union. The first region that cannot become a solid ends the
// call with its error.
std::expected<model::Mesh, std::string> object_mesh(const model::ModelDoc& model,
                                                    std::optional<std::uint16_t> object) {
    std::vector<solid::Solid> solids;
    for (const auto& region : model.regions) {
        if (object && region.object != *object) continue;
        auto made = part_solid(region.mesh);
        if (!made) return std::unexpected(std::move(made.error()));
        solids.push_back(std::move(*made));
    }
    if (solids.empty()) return std::unexpected("The model has no such object.");
    const solid::Solid united = union_solids(solids);
    // The union reports failure through its status, so it is checked before meshing.
    if (const auto status = united.status(); status != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(status)));
    return solid_to_mesh(united);
}

}  // namespace tl::kernel
