// Small models for the export tests: boxes of given extent in given filaments.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tl-model/model.hpp"

namespace quillmere::exports::testing {

// An axis-aligned box as 8 corners and 12 outward-wound triangles.
inline tl::model::Mesh box(tl::model::Vertex low, tl::model::Vertex high) {
    tl::model::Mesh mesh;
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({(i & 1) ? high[0] : low[0], (i & 2) ? high[1] : low[1],
                                 (i & 4) ? high[2] : low[2]});
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

inline tl::model::ModelRegion region(std::uint16_t object, std::uint16_t filament,
                                     tl::model::Mesh mesh,
                                     std::optional<std::vector<std::uint16_t>> paint = {}) {
    tl::model::ModelRegion r;
    r.object = object;
    r.filament = filament;
    r.feature_refs.assign(mesh.triangles.size(), tl::model::no_index);
    r.mesh = std::move(mesh);
    r.paint = std::move(paint);
    return r;
}

inline tl::model::Filament filament(std::string id, std::string name, std::string color) {
    return {std::move(id), std::move(name), std::move(color), std::nullopt};
}

// Three filaments Red, Green, Blue (ids r, g, b).
inline std::vector<tl::model::Filament> rgb_palette() {
    return {filament("r", "Red", "#FF0000"), filament("g", "Green", "#00FF00"),
            filament("b", "Blue", "#0000FF")};
}

}  // namespace quillmere::exports::testing
