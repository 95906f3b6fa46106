/*
 * Builds triangle meshes from a few numbers and packs them into model documents. The box and the
 * sphere push their vertices first and then triangles that index them by position, so the order of
 * the pushes fixes the index arithmetic. Winding decides which side is solid: an inward mesh
 * joined to a larger outward one makes a cavity. Parts then become regions, with object and
 * filament tables sized to fit them.
 */
#include "shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tl::analysis::testing {

namespace {
// Swapping two corners reverses a triangle's winding and so its normal; the vertices stay as they
// are.
void flip(model::Mesh& m) {
    for (auto& t : m.triangles) std::swap(t[1], t[2]);
}
}  // namespace

model::Mesh box(std::array<float, 3> lo, std::array<float, 3> hi, bool inward) {
    model::Mesh m;
    // Bits 0, 1 and 2 of the index choose hi over lo for x, y and z: corner 5 is (hi, lo, hi). The
    // triangle table relies on this numbering, and its outward winding on lo being below hi on
    // each axis.
    for (int i = 0; i < 8; ++i) {
        m.vertices.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
    }
    m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    if (inward) flip(m);
    return m;
}

model::Mesh sphere(std::array<double, 3> c, double r, int slices, int stacks, bool inward) {
    model::Mesh m;
    m.vertices.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2] - r)});
    for (int i = 1; i < stacks; ++i) {
        const double phi = std::numbers::pi * i / stacks - std::numbers::pi / 2;
        for (int j = 0; j < slices; ++j) {
            const double theta = 2 * std::numbers::pi * j / slices;
            m.vertices.push_back({static_cast<float>(c[0] + r * std::cos(phi) * std::cos(theta)),
                                  static_cast<float>(c[1] + r * std::cos(phi) * std::sin(theta)),
                                  static_cast<float>(c[2] + r * std::sin(phi))});
        }
    }
    m.vertices.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2] + r)});
    const auto top = static_cast<std::uint32_t>(m.vertices.size() - 1);
    // Index of a ring vertex: the south pole is 0 and the rings run from 1 to stacks - 1. The
    // modulo closes the seam, so with 160 slices ring(1, 160) is ring(1, 0), vertex 1. At least
    // two stacks are needed for a ring to exist.
    auto ring = [&](int i, int j) { return static_cast<std::uint32_t>(1 + (i - 1) * slices + (j % slices)); };
    for (int j = 0; j < slices; ++j) m.triangles.push_back({0, ring(1, j + 1), ring(1, j)});
    for (int i = 1; i + 1 < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            m.triangles.push_back({ring(i, j), ring(i, j + 1), ring(i + 1, j + 1)});
            m.triangles.push_back({ring(i, j), ring(i + 1, j + 1), ring(i + 1, j)});
        }
    }
    for (int j = 0; j < slices; ++j) m.triangles.push_back({top, ring(stacks - 1, j), ring(stacks - 1, j + 1)});
    if (inward) flip(m);
    return m;
}

model::Mesh join(model::Mesh a, const model::Mesh& b) {
    // Taken before the insert, as the shift for b's indices: after a box of 8 corners, b's vertex
    // 0 becomes 8.
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (auto t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    return a;
}

model::ModelDoc document(std::vector<Part> parts) {
    model::ModelDoc doc;
    std::uint16_t objects = 0;
    std::uint16_t filaments = 0;
    for (const auto& p : parts) {
        // The highest index plus one, so parts naming objects 0 and 2 give three objects, the
        // middle one without a region.
        objects = std::max<std::uint16_t>(objects, p.object + 1);
        filaments = std::max<std::uint16_t>(filaments, p.filament + 1);
    }
    for (std::uint16_t i = 0; i < objects; ++i) doc.objects.push_back({"Object " + std::to_string(i)});
    for (std::uint16_t i = 0; i < filaments; ++i) {
        doc.palette.push_back({"f" + std::to_string(i), "Filament " + std::to_string(i), "#808080", {}});
    }
    for (auto& p : parts) {
        model::ModelRegion region;
        region.object = p.object;
        region.filament = p.filament;
        // One entry per triangle, sized before the mesh is moved away on the next line.
        region.feature_refs.assign(p.mesh.triangles.size(), 0xFFFF);
        region.mesh = std::move(p.mesh);
        doc.regions.push_back(std::move(region));
    }
    return doc;
}

}  // namespace tl::analysis::testing
