// A triangle mesh as the model document carries it, with its check and its measures.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tl::model {

// x, y, z in millimetres, Z up.
using Vertex = std::array<float, 3>;
// Corners as 0-based positions in the mesh's vertex list.
using Triangle = std::array<std::uint32_t, 3>;

// Axis-aligned bounds: minimum x, y, z and maximum x, y, z.
struct Bounds {
    Vertex min{};
    Vertex max{};
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// One triangle mesh. A plain value that enforces nothing by itself; `check` tells whether it is
// usable. Equality compares floats by value (NaN never equal, -0 equal to 0).
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;

    // ---- checking ------------------------------------------------------------------------
    // Whether the mesh is usable: at most max_vertices and max_triangles, every coordinate
    // finite with magnitude at most max_coordinate (all coordinates are judged before any
    // triangle), every triangle's corners in range and pairwise distinct. Returns the first
    // failure as the user's sentence. One pass over the data, no allocation but the message.
    // An empty mesh passes: the four-triangle minimum belongs to regions, not meshes.
    [[nodiscard]] std::expected<void, std::string> check() const;

    // ---- measures ------------------------------------------------------------------------
    // None without vertices. NaN never replaces a number on an axis; an axis is NaN only when
    // every vertex has NaN there. One pass.
    std::optional<Bounds> bounds() const;
    // Signed volume in cubic millimetres, summed in 64-bit floats triangle by triangle:
    // positive for closed meshes wound counter-clockwise seen from outside. A corner out of
    // range counts as the origin.
    double volume() const;

    friend bool operator==(const Mesh&, const Mesh&) = default;
};

}  // namespace tl::model
