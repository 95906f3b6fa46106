// Small helpers between raw meshes, imported parts and solids.
#include <algorithm>

#include "tl-kernel/parts.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {

// Each row is per_vertex values wide and its first three become the point; the rest of the row is
// skipped. With per_vertex 6, twelve values give two points, from values 0 to 2 and 6 to 8. An
// incomplete last row is dropped.
std::vector<std::array<double, 3>> split_vertex_rows(std::span<const double> values,
                                                     std::size_t per_vertex) {
    // A stride below 3 is raised to 3, so the three reads stay inside the row and a stride of 0
    // can neither divide by zero nor stall the loop.
    const std::size_t k = std::max<std::size_t>(per_vertex, 3);
    std::vector<std::array<double, 3>> out;
    out.reserve(values.size() / k);
    for (std::size_t row = 0; row + k <= values.size(); row += k)
        out.push_back({values[row], values[row + 1], values[row + 2]});
    return out;
}

// Leftover values that do not fill a triangle are dropped: seven values give two triangles.
std::vector<std::array<std::uint32_t, 3>> split_triangle_rows(
    std::span<const std::uint64_t> values) {
    std::vector<std::array<std::uint32_t, 3>> out;
    out.reserve(values.size() / 3);
    for (std::size_t i = 0; i + 3 <= values.size(); i += 3)
        out.push_back({static_cast<std::uint32_t>(values[i]),
                       static_cast<std::uint32_t>(values[i + 1]),
                       static_cast<std::uint32_t>(values[i + 2])});
    return out;
}

std::expected<solid::Solid, std::string> solid_from_raw_mesh(const RawMesh& mesh,
                                                             const CancelToken& token) {
    std::vector<double> positions;
    positions.reserve(mesh.positions.size() * 3);
    for (const auto& p : mesh.positions) positions.insert(positions.end(), p.begin(), p.end());
    std::vector<std::uint64_t> corners;
    corners.reserve(mesh.triangles.size() * 3);
    for (const auto& t : mesh.triangles) corners.insert(corners.end(), t.begin(), t.end());
    auto record = solid::Mesh64::create(std::move(positions), std::move(corners));
    if (!record) return std::unexpected(record.error().message());
    solid::Solid made = solid::Solid::from_mesh(*record, token.context());
    const solid::Status status = made.status();
    // The token is asked before the status is judged, so a cancelled run returns the token's error
    // and not a solid status.
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    if (status != solid::Status::NoError)
        return std::unexpected("manifold3d status: " + std::string(solid::status_name(status)));
    return made;
}

namespace {
// One axis is enough: a 0.1 by 0.1 by 5 sliver passes a minimum of 1. A piece without a bounding
// box never passes.
bool reaches(const solid::Solid& piece, double minimum) {
    const auto box = piece.bounding_box();
    if (!box) return false;
    const solid::Vec3 size = box->size();
    return minimum <= size.x || minimum <= size.y || minimum <= size.z;
}
}  // namespace

solid::Solid drop_small_pieces(solid::Solid solid, double minimum) {
    std::vector<solid::Solid> pieces = solid.decompose();
    if (pieces.size() <= 1) return reaches(solid, minimum) ? solid : solid::Solid::empty();
    std::vector<solid::Solid> kept;
    kept.reserve(pieces.size());
    for (auto& piece : pieces)
        if (reaches(piece, minimum)) kept.push_back(std::move(piece));
    // Only the pieces were moved from, so the input solid is still whole and goes back without
    // being composed again.
    if (kept.size() == pieces.size()) return solid;
    if (kept.empty()) return solid::Solid::empty();
    return solid::Solid::compose(kept);
}

// The first part that fails ends the call with its error. Skipped parts leave no gap, so a
// result's index need not match its part's index.
std::expected<std::vector<PartMesh>, std::string> prepare_imported_asset(
    std::span<const ImportedPart> parts,
    const std::optional<std::vector<std::uint16_t>>& paint_table) {
    std::vector<PartMesh> meshes;
    meshes.reserve(parts.size());
    for (const auto& part : parts) {
        // A part without triangles (an empty object of a 3MF file, say) adds no solid; it is
        // no reason to refuse the parts beside it.
        if (part.mesh.triangles.empty()) continue;
        auto mesh = imported_part_mesh(part, paint_table);
        if (!mesh) return std::unexpected(std::move(mesh.error()));
        meshes.push_back(std::move(*mesh));
    }
    return meshes;
}

}  // namespace tl::kernel
