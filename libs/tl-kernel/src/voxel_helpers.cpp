// The voxel engine's small helpers that the kernel's readers and tools use.
#include <algorithm>
#include <cmath>
#include <limits>

#include "json_lookup.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {

// Measures raw triangle meshes and turns parsed JSON values and lists of pieces into plain
// vectors. The mesh functions go from a triangle to its corner positions without range checks, so
// the mesh's indices must be valid beforehand. Of the JSON readers, two stop with an error
// sentence at the first bad value, while the collector of steps skips what doesn't fit.
// signed_volume sums a · (b × c) / 6, the tetrahedron between each triangle and the origin, so a
// closed mesh wound counter-clockwise seen from outside gives a positive volume and a reversed one
// a negative.
double signed_volume(const RawMesh& mesh) {
    // Negative zero is the exact identity of floating-point addition: a start of +0.0 would turn a
    // sum of -0.0 into +0.0. An empty mesh therefore returns -0.0.
    double sum = -0.0;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto [a, b, c] = triangle_corners(mesh, t);
        const double cross_x = b[1] * c[2] - b[2] * c[1];
        const double cross_y = b[2] * c[0] - b[0] * c[2];
        const double cross_z = b[0] * c[1] - b[1] * c[0];
        sum += (a[0] * cross_x + a[1] * cross_y + a[2] * cross_z) / 6;
    }
    return sum;
}

// Only positions that a triangle uses count; stray vertices don't widen the box.
std::optional<solid::Box> bounds_of_triangles(const RawMesh& mesh) {
    if (mesh.triangles.empty()) return std::nullopt;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The inverted box is the identity of join: any finite point replaces both infinities, so a
    // block can start from it without shifting the result.
    const solid::Box none{{inf, inf, inf}, {-inf, -inf, -inf}};
    const auto join = [](const solid::Box& box, const solid::Box& more) {
        // When one operand is NaN, fmin and fmax return the other, so a NaN coordinate doesn't
        // spread into the box.
        return solid::Box{{std::fmin(box.min.x, more.min.x), std::fmin(box.min.y, more.min.y),
                           std::fmin(box.min.z, more.min.z)},
                          {std::fmax(box.max.x, more.max.x), std::fmax(box.max.y, more.max.y),
                           std::fmax(box.max.z, more.max.z)}};
    };
    // fmin and fmax settle equal values (signed zeros) the same way wherever they meet, so the
    // boxes of blocks joined in order are the box of one pass.
    return parallel::reduce_blocks(
        mesh.triangles.size(), 1 << 15, none,
        [&](std::size_t begin, std::size_t end, solid::Box box) {
            for (std::size_t t = begin; t < end; ++t)
                for (std::uint32_t corner : mesh.triangles[t]) {
                    const auto& p = mesh.positions[corner];
                    box = join(box, {{p[0], p[1], p[2]}, {p[0], p[1], p[2]}});
                }
            return box;
        },
        join);
}

// Keeps the stored corner order, which carries the winding and so the sign in signed_volume.
std::array<std::array<double, 3>, 3> triangle_corners(const RawMesh& mesh, std::size_t index) {
    const auto& t = mesh.triangles[index];
    return {mesh.positions[t[0]], mesh.positions[t[1]], mesh.positions[t[2]]};
}

std::expected<std::vector<std::uint16_t>, std::string> read_paint_indices(
    std::span<const json::Value> values, std::size_t palette_size) {
    std::vector<std::uint16_t> indices;
    indices.reserve(values.size());
    for (const json::Value& value : values) {
        // The kind is tested before as_uint reads the value. With a palette of 4, indices 0 to 3
        // pass and 4 fails; an empty palette rejects every value.
        if (value.kind() != json::Kind::UInt || value.as_uint() >= palette_size)
            return std::unexpected("the imported model's paint isn't in the palette");
        // The cast loses nothing while the palette has at most 65,536 entries.
        indices.push_back(static_cast<std::uint16_t>(value.as_uint()));
    }
    return indices;
}

// The key serves only to name the setting in the error sentences.
std::expected<std::pair<double, double>, std::string> parse_outline_point(
    const json::Value& element, std::string_view key) {
    if (!element.is_array() || element.as_array().size() != 2)
        return std::unexpected(std::string(key) + " points must be [x, y]");
    double x = 0, y = 0;
    if (!is_finite_number(element.as_array()[0], x) || !is_finite_number(element.as_array()[1], y))
        return std::unexpected(std::string(key) + " must be a number");
    return std::pair{x, y};
}

// Keeps the order of the pieces but drops their filament numbers.
std::vector<solid::Solid> collect_nonempty_solids(
    std::span<const std::pair<std::uint16_t, solid::Solid>> pieces) {
    std::vector<solid::Solid> solids;
    for (const auto& [filament, piece] : pieces) {
        if (!piece.is_empty()) solids.push_back(piece);
    }
    return solids;
}

// The pointers lead into the caller's objects, which must outlive the result unchanged. Objects
// without a steps array are skipped, so positions in the result need not match positions in the
// input.
std::vector<const json::Array*> collect_object_steps(std::span<const json::Value> objects) {
    std::vector<const json::Array*> steps;
    for (const json::Value& object : objects) {
        const json::Value* found = member(object, "steps");
        if (found && found->is_array()) steps.push_back(&found->as_array());
    }
    return steps;
}

// Appends to out without clearing it and stops at the shorter span: 3 ids with 2 paints add 2
// entries.
void zip_tool_origins(std::span<const std::uint32_t> ids, std::span<const PaintWord> paints,
                      std::vector<ToolOrigin>& out) {
    const std::size_t count = std::min(ids.size(), paints.size());
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(ToolOrigin{ids[i], paints[i].painted, paints[i].paint});
}

}  // namespace tl::kernel
