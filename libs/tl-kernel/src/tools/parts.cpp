// Welding, model regions as solids, tool marking and imported part meshes.
#include "tl-kernel/parts.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "tl-kernel/solid_status.hpp"

namespace tl::kernel {

// Converts indexed triangle meshes into solids and back, marks a solid with a source id, and sorts
// a mesh's triangles into runs of equal paint. Both routes from a mesh start in checked_weld,
// which validates it and merges vertices with equal coordinates, and both then drop the triangles
// that lost a distinct corner to the merge. The hash here serves the map that weld_vertices fills,
// whose keys are coordinate bits. Rejected input comes back as a sentence in std::unexpected.
std::size_t WeldKeyHash::operator()(const std::array<std::uint32_t, 3>& key) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::uint32_t word : key) {
        // Multiplying carries bits upwards only, so the shift afterwards brings high bits down to
        // where a hash table may pick its bucket.
        h ^= word;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    return static_cast<std::size_t>(h);
}

// The map's values are positions in `welded`, so the two must be passed in step: both empty, or
// both as an earlier call left them. Vertices A, B, A give the index 0, 1, 0 and two welded
// entries.
std::vector<std::size_t> weld_vertices(std::span<const model::Vertex> vertices, WeldMap& map,
                                       std::vector<std::array<double, 3>>& welded) {
    std::vector<std::size_t> index;
    index.reserve(vertices.size());
    for (const auto& v : vertices) {
        // Adding 0.0f turns -0.0f into +0.0f, so both zeros share a key. Otherwise the match is
        // bit for bit, with no tolerance: neighbouring float values stay separate vertices.
        const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(v[0] + 0.0f),
                                               std::bit_cast<std::uint32_t>(v[1] + 0.0f),
                                               std::bit_cast<std::uint32_t>(v[2] + 0.0f)};
        // For a key already present nothing is inserted and `at` points to the first vertex's
        // entry.
        auto [at, added] = map.try_emplace(key, welded.size());
        if (added) welded.push_back({double(v[0]), double(v[1]), double(v[2])});
        index.push_back(at->second);
    }
    return index;
}

namespace {

struct Welded {
    std::vector<std::size_t> index;  // per input vertex
    std::vector<double> positions;   // three per welded vertex
};

// The mesh checked and its vertices welded into a map sized for them.
std::expected<Welded, std::string> checked_weld(const model::Mesh& mesh) {
    // Both callers look up corners without a bounds test of their own, so the check comes before
    // any welding.
    if (auto checked = mesh.check(); !checked)
        return std::unexpected("the imported model is damaged: " + checked.error());
    WeldMap map;
    map.reserve(mesh.vertices.size());
    std::vector<std::array<double, 3>> welded;
    welded.reserve(mesh.vertices.size());
    Welded out;
    out.index = weld_vertices(mesh.vertices, map, welded);
    out.positions.reserve(welded.size() * 3);
    for (const auto& p : welded) out.positions.insert(out.positions.end(), p.begin(), p.end());
    return out;
}

}  // namespace

std::expected<solid::Solid, std::string> part_solid(const model::Mesh& mesh) {
    auto weld = checked_weld(mesh);
    if (!weld) return std::unexpected(std::move(weld.error()));
    const auto& index = weld->index;
    std::vector<std::uint64_t> corners;
    corners.reserve(mesh.triangles.size() * 3);
    for (const auto& t : mesh.triangles) {
        const std::size_t a = index[t[0]], b = index[t[1]], c = index[t[2]];
        // Welding can give two corners the same vertex, as in 4, 7, 4; such a triangle has no area
        // and is left out.
        if (a == b || b == c || a == c) continue;
        corners.insert(corners.end(), {a, b, c});
    }
    auto record = solid::Mesh64::create(std::move(weld->positions), std::move(corners));
    if (!record) return std::unexpected("the imported model is not a closed solid");
    solid::Solid made = solid::Solid::from_mesh(*record);
    // Arrays that were accepted can still yield a failed or an empty solid, which gets the same
    // message.
    if (made.status() != solid::Status::NoError || made.is_empty())
        return std::unexpected("the imported model is not a closed solid");
    return made;
}

model::Mesh solid_to_mesh(const solid::Solid& solid) {
    const solid::Mesh64 mesh = solid.to_mesh();
    model::Mesh out;
    const std::size_t per = mesh.num_prop;
    out.vertices.reserve(mesh.num_vert());
    // A row holds num_prop values and the first three are taken as the position: with 5 per row,
    // rows start at 0, 5, 10. The test per >= 3 also keeps a step of zero from looping forever.
    for (std::size_t row = 0; per >= 3 && row + per <= mesh.vert_properties.size(); row += per)
        out.vertices.push_back({float(mesh.vert_properties[row]),
                                float(mesh.vert_properties[row + 1]),
                                float(mesh.vert_properties[row + 2])});
    out.triangles.reserve(mesh.num_tri());
    for (std::size_t i = 0; i + 3 <= mesh.tri_verts.size(); i += 3)
        out.triangles.push_back({std::uint32_t(mesh.tri_verts[i]),
                                 std::uint32_t(mesh.tri_verts[i + 1]),
                                 std::uint32_t(mesh.tri_verts[i + 2])});
    return out;
}

std::expected<FeatureTool, std::string> mark_tool(const solid::Solid& solid) {
    solid::Solid marked = solid.as_new_source();
    if (const auto status = marked.status(); status != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(status)));
    const std::int64_t id = marked.source_id();
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (id < 0) return std::unexpected("the geometry engine could not mark the shape");
    FeatureTool tool;
    tool.origins.push_back(ToolOrigin{static_cast<std::uint32_t>(id), false, 0});
    // Counted before the move, after which `marked` no longer holds the solid.
    tool.triangles = marked.num_tri();
    tool.solid = std::move(marked);
    return tool;
}

// Run i covers corners run_starts[i] up to run_starts[i + 1] and has the paint run_paints[i], so
// run_starts is one entry longer.
std::expected<PartMesh, std::string> imported_part_mesh(
    const ImportedPart& part, const std::optional<std::vector<std::uint16_t>>& paint_table) {
    const model::Mesh& mesh = part.mesh;
    auto weld = checked_weld(mesh);
    if (!weld) return std::unexpected(std::move(weld.error()));
    const auto& index = weld->index;

    struct Kept {
        std::array<std::uint64_t, 3> corners;
        std::optional<std::uint16_t> paint;
        std::size_t order;
    };
    std::vector<Kept> kept;
    kept.reserve(mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        const std::uint64_t a = index[tri[0]], b = index[tri[1]], c = index[tri[2]];
        if (a == b || b == c || a == c) continue;
        std::optional<std::uint16_t> paint;
        // The paint list is indexed by the input triangle t, not by the kept position. A missing
        // or short list, the value 0xFFFF, no table or an entry past its end all leave the
        // triangle unpainted.
        if (part.paint && part.paint->size() > t && (*part.paint)[t] != 0xFFFF && paint_table &&
            (*part.paint)[t] < paint_table->size())
            paint = (*paint_table)[(*part.paint)[t]];
        kept.push_back({{a, b, c}, paint, kept.size()});
    }
    if (kept.empty()) return std::unexpected("the imported model is not a closed solid");
    // nullopt orders before every value, so unpainted triangles come first; the triangle's
    // order breaks ties, which keeps the sort stable.
    std::sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) {
        return x.paint != y.paint ? x.paint < y.paint : x.order < y.order;
    });

    PartMesh out;
    out.positions = std::move(weld->positions);
    out.corners.reserve(kept.size() * 3);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Two unpainted triangles followed by three of paint 5 give starts 0, 6 and, from the line
        // after the loop, 15.
        if (i == 0 || kept[i].paint != kept[i - 1].paint) {
            out.run_starts.push_back(out.corners.size());
            out.run_paints.push_back(kept[i].paint);
        }
        out.corners.insert(out.corners.end(), kept[i].corners.begin(), kept[i].corners.end());
    }
    out.run_starts.push_back(out.corners.size());
    return out;
}

}  // namespace tl::kernel
