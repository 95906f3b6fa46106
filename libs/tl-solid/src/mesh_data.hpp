// The evaluated form of a solid and the helpers every operation shares.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "parallel.hpp"
#include "tl-solid/status.hpp"
#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

using Tri = std::array<std::int32_t, 3>;

// Indices are 32-bit: a result may hold at most this many triangle corners.
inline constexpr std::int64_t kMaxCorners = std::numeric_limits<std::int32_t>::max();

// A closed, oriented triangle mesh. Invariants every operation keeps:
// - every edge is used exactly twice, once in each direction;
// - every vertex is used, and its triangles form a single fan (vertices where surfaces only
//   touch are split into one vertex per fan), so pieces are connected through vertices;
// - no triangle repeats a vertex.
// Triangles may be degenerate (zero area) and pieces may overlap.
struct MeshData {
    std::vector<Vec3> pos;
    std::vector<Tri> tri;
    std::vector<std::uint32_t> tri_source;  // one source id per triangle

    // Extra vertex properties, only when num_prop > 3: rows of (num_prop - 3) values, indexed by
    // the corners of tri_prop (one property row per triangle corner, shared between corners).
    std::uint32_t num_prop = 3;
    std::vector<double> prop;
    std::vector<Tri> tri_prop;

    Box bbox;  // all zero when empty

    bool empty() const { return tri.empty(); }
    void update_bbox();
    double volume() const;
    double surface_area() const;
    // One property row of the extra properties (num_prop - 3 values).
    std::size_t extra() const { return num_prop - 3; }
};

using MeshPtr = std::shared_ptr<const MeshData>;

// The outcome of evaluating a solid: a status and, on success, its mesh (null means empty).
struct Evaluated {
    Status status = Status::NoError;
    MeshPtr mesh;
    bool ok() const { return status == Status::NoError; }
    bool has_mesh() const { return mesh && !mesh->empty(); }
    static Evaluated fail(Status s) { return {s, nullptr}; }
};

// A fresh block of source ids (thread-safe).
std::uint32_t reserve_ids(std::uint32_t count);

// Mesh with every triangle given `id`.
std::shared_ptr<MeshData> with_source(const MeshData& mesh, std::uint32_t id);

// Appends `from` to `into` (vertices renumbered), keeping the property layout of `into`; extra
// properties are kept only when both meshes have the same count.
void append_mesh(MeshData& into, const MeshData& from);

// Whether 3 * triangles corners fit the index range.
inline bool fits(std::int64_t triangles, std::int64_t vertices) {
    return triangles >= 0 && vertices >= 0 && triangles <= kMaxCorners / 3 &&
           vertices <= kMaxCorners;
}

}  // namespace tl::solid::detail
