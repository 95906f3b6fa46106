// The small routines the shape builders share.
#include "tl-kernel/shapes.hpp"

namespace tl::kernel {

// Counter-clockwise from the lower left corner, centred on the origin.
Points rectangle_points(double x, double y) {
    return {{-x / 2, -y / 2}, {x / 2, -y / 2}, {x / 2, y / 2}, {-x / 2, y / 2}};
}

Points regular_polygon_points(int n, double r) {
    Points points;
    points.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        // The half-step offset lays a flat side at the bottom: n = 4 gives -45, 45, 135 and 225
        // degrees, an upright square. `r` reaches the corners, not the sides.
        const double angle = (2.0 * i + 1) * 180.0 / n - 90;
        points.emplace_back(r * solid::cosd(angle), r * solid::sind(angle));
    }
    return points;
}

solid::CrossSection outline_cross_section(const Points& points) {
    solid::SimplePolygon ring;
    ring.reserve(points.size());
    for (const auto& [x, y] : points) ring.push_back({x, y});
    // With the non-zero rule a clockwise ring is filled as well, and an area wound over twice
    // counts once.
    return solid::CrossSection(solid::Polygons{std::move(ring)}, solid::FillRule::NonZero);
}

ShapeResult<solid::Solid> mesh_to_solid(std::vector<std::array<double, 3>> vertices,
                                        std::vector<std::array<std::uint32_t, 3>> triangles) {
    double sum = 0;
    for (const auto& t : triangles) {
        // Indices are checked before they are used to read the vertices.
        if (t[0] >= vertices.size() || t[1] >= vertices.size() || t[2] >= vertices.size())
            return std::unexpected("the outline folds onto itself or repeats a point");
        const auto& a = vertices[t[0]];
        const auto& b = vertices[t[1]];
        const auto& c = vertices[t[2]];
        // Adds six times the signed volume of the tetrahedron from the origin to this triangle.
        // Over a closed mesh a negative total means the triangles face inwards.
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    solid::Mesh64 mesh;
    mesh.num_prop = 3;
    mesh.vert_properties.reserve(vertices.size() * 3);
    for (const auto& v : vertices)
        mesh.vert_properties.insert(mesh.vert_properties.end(), v.begin(), v.end());
    mesh.tri_verts.reserve(triangles.size() * 3);
    for (const auto& t : triangles) {
        // The whole mesh is flipped or none of it, so callers must pass triangles that already
        // agree in direction.
        if (sum < 0) {
            mesh.tri_verts.insert(mesh.tri_verts.end(), {t[0], t[2], t[1]});
        } else {
            mesh.tri_verts.insert(mesh.tri_verts.end(), {t[0], t[1], t[2]});
        }
    }
    solid::Solid solid = solid::Solid::from_mesh(mesh);
    if (solid.status() != solid::Status::NoError)
        return std::unexpected("the outline folds onto itself or repeats a point");
    return solid;
}

}  // namespace tl::kernel
