// The meshes the voxel benchmarks run on: a bumpy torus of any size, closed and manifold, and
// the same as an unwelded triangle soup (every triangle with its own corners, as STL stores it).
#pragma once

#include <cmath>
#include <numbers>

#include "tl-kernel/voxel.hpp"

namespace tl::kernel::bench {

// A torus of 2 × around × across triangles whose tube radius ripples, so that curvature (and
// hence collapse cost) varies over the surface.
inline RawMesh bumpy_torus(std::uint32_t around, std::uint32_t across) {
    RawMesh mesh;
    mesh.positions.reserve(std::size_t(around) * across);
    for (std::uint32_t i = 0; i < around; ++i) {
        const double u = 2 * std::numbers::pi * i / around;
        for (std::uint32_t j = 0; j < across; ++j) {
            const double v = 2 * std::numbers::pi * j / across;
            const double r = 8 + 0.6 * std::sin(7 * u) * std::cos(5 * v);
            mesh.positions.push_back({(30 + r * std::cos(v)) * std::cos(u),
                                      (30 + r * std::cos(v)) * std::sin(u), r * std::sin(v)});
        }
    }
    auto at = [&](std::uint32_t i, std::uint32_t j) {
        return (i % around) * across + (j % across);
    };
    mesh.triangles.reserve(2 * std::size_t(around) * across);
    for (std::uint32_t i = 0; i < around; ++i)
        for (std::uint32_t j = 0; j < across; ++j) {
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return mesh;
}

// Every triangle with three corners of its own.
inline RawMesh soup_of(const RawMesh& mesh) {
    RawMesh soup;
    soup.positions.reserve(mesh.triangles.size() * 3);
    for (const auto& t : mesh.triangles) {
        const auto base = std::uint32_t(soup.positions.size());
        for (std::uint32_t c : t) soup.positions.push_back(mesh.positions[c]);
        soup.triangles.push_back({base, base + 1, base + 2});
    }
    return soup;
}

// Directed edges without exactly one reverse, or repeated: 0 for a closed oriented manifold.
std::size_t manifold_faults(const RawMesh& mesh);

}  // namespace tl::kernel::bench
