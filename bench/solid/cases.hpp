// The six Boolean benchmark cases, as every engine compared runs them: built from scratch by
// each call, so a timing covers construction through the pending Booleans to the export.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../../libs/tl-solid/tests/menger.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid::bench {

inline Solid plate_holes(int n) {
    Solid plate = Solid::cube({100, 100, 10}, true);
    const Solid hole = Solid::cylinder(20, 1.5, 1.5, 48, true);
    const double step = n > 1 ? 95.0 / (n - 1) : 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            plate = plate - hole.translate({-47.5 + step * i, -47.5 + step * j, 0});
    return plate;
}

inline Solid sphere_chain() {
    const Solid s = Solid::sphere(10, 96);
    Solid chain = s;
    for (int i = 1; i < 30; ++i) chain = chain + s.translate({5.0 * i, 0, 0});
    return chain;
}

inline Solid big_spheres() {
    const Solid s = Solid::sphere(10, 512);
    return s - s.translate({5, 3, 2});
}

inline Solid batch_union() {
    const Solid cube = Solid::cube({1, 1, 1}, false);
    std::vector<Solid> cubes;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) cubes.push_back(cube.translate({0.5 * i, 0.5 * j, 0}));
    return Solid::batch_boolean(cubes, OpType::Add);
}

inline Solid menger_3() {
    return test::menger_sponge(3);
}

struct Case {
    std::string_view name;
    Solid (*make)();
};

inline constexpr Case kCases[] = {
    {"plate-holes-25", +[] { return plate_holes(5); }},
    {"plate-holes-400", +[] { return plate_holes(20); }},
    {"sphere-chain", &sphere_chain},
    {"big-spheres", &big_spheres},
    {"batch-union", &batch_union},
    {"menger-3", &menger_3},
};

// Volume and genus read off an exported mesh, so that checking a result costs no import.
struct MeshFigures {
    double volume = 0;
    long genus = 0;
    std::uint64_t digest = 0;  // of the vertex and triangle lists' bytes: equal runs, equal meshes
};

inline MeshFigures mesh_figures(const Mesh64& m) {
    const std::size_t np = m.num_prop;
    auto at = [&](std::uint64_t v, int k) { return m.vert_properties[np * v + k]; };
    double six_volume = 0;
    for (std::size_t t = 0; t < m.num_tri(); ++t) {
        const std::uint64_t a = m.tri_verts[3 * t], b = m.tri_verts[3 * t + 1],
                            c = m.tri_verts[3 * t + 2];
        const double ax = at(a, 0), ay = at(a, 1), az = at(a, 2);
        const double bx = at(b, 0) - ax, by = at(b, 1) - ay, bz = at(b, 2) - az;
        const double cx = at(c, 0) - ax, cy = at(c, 1) - ay, cz = at(c, 2) - az;
        six_volume +=
            ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
    }
    // Vertices that differ only in extra properties are one point of the surface.
    const long verts = static_cast<long>(m.num_vert() - m.merge_from_vert.size());
    const long euler = verts - static_cast<long>(m.num_tri()) / 2;
    std::uint64_t digest = 14695981039346656037ull;
    auto mix = [&](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) digest = (digest ^ p[i]) * 1099511628211ull;
    };
    mix(m.vert_properties.data(), m.vert_properties.size() * sizeof(double));
    mix(m.tri_verts.data(), m.tri_verts.size() * sizeof(std::uint64_t));
    return {six_volume / 6, 1 - euler / 2, digest};
}

}  // namespace tl::solid::bench
