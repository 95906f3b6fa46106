// Meshes that keep the import's repair busy, for the tests that cancel an import under way.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tl-formats/stl.hpp"
#include "tl-model/mesh.hpp"

namespace quillmere::app::testing {

// Many overlapping spheres in one STL: their union keeps the repair busy long enough to cancel.
inline std::vector<std::uint8_t> overlapping_spheres(int count, int rings) {
    tl::model::Mesh mesh;
    const double pi = 3.14159265358979323846;
    for (int s = 0; s < count; ++s) {
        const float cx = static_cast<float>((s * 7) % 40), cy = static_cast<float>((s * 13) % 40),
                    cz = static_cast<float>((s * 3) % 10);
        const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
        const int segments = 2 * rings;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const double t = pi * i / rings, p = 2 * pi * j / segments;
                mesh.vertices.push_back({cx + static_cast<float>(6 * std::sin(t) * std::cos(p)),
                                         cy + static_cast<float>(6 * std::sin(t) * std::sin(p)),
                                         cz + static_cast<float>(6 * std::cos(t))});
            }
        auto at = [&](int i, int j) { return first + static_cast<std::uint32_t>(i * segments + (j % segments)); };
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                if (i > 0) mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
                if (i + 1 < rings) mesh.triangles.push_back({at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
            }
    }
    return tl::formats::write_stl(mesh);
}

}  // namespace quillmere::app::testing
