// Small meshes and models for the import tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tl-formats/imported.hpp"
#include "tl-model/mesh.hpp"

namespace quillmere::imports::testing {

// A closed axis-aligned box of 12 triangles from `low` to `low + size`, wound outwards.
inline tl::model::Mesh box(float x, float y, float z, float size) {
    tl::model::Mesh mesh;
    // The bits of i pick the corner: 1 adds size to x, 2 to y, 4 to z. Vertex 5 (4 + 1) is
    // therefore at (x + size, y, z + size), and vertex 0 is the low corner itself.
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({x + ((i & 1) ? size : 0.0f), y + ((i & 2) ? size : 0.0f),
                                 z + ((i & 4) ? size : 0.0f)});
    // Two triangles per side, in the order z low, z high, y low, y high, x low, x high. Tests
    // paint by position in this list, so reordering it moves their paint to another side.
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

inline tl::formats::ImportedPart part(std::string name, tl::model::Mesh mesh,
                                      std::optional<std::uint16_t> filament = std::nullopt,
                                      bool negative = false) {
    return {.name = std::move(name),
            .mesh = std::move(mesh),
            .paint = std::nullopt,
            .filament = filament,
            .negative = negative};
}

// The id serves as the display name too.
inline tl::model::Filament filament(std::string id, std::string color) {
    return {.id = id, .name = id, .color = std::move(color), .material = std::nullopt};
}

}  // namespace quillmere::imports::testing
