// The analysis mesh of one print object: every triangle of the object's regions in one flat
// list with copied corners, unit normal and area, the object's bounds, and the bookkeeping back
// to the regions; with the two topological services on top of it, welding of identical corners
// and the division into bodies.
//
// The document must have passed ModelDoc::validate: every index in range, every coordinate
// finite. Geometry is computed in 64-bit floats from the stored 32-bit corners.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tl-model/model.hpp"

namespace tl::analysis {

using Point3 = std::array<double, 3>;
using Corner = std::array<float, 3>;

struct MeshTriangle {
    // (b - a) x (c - a) made unit; (0, 0, 0) when degenerate (cross product no longer than 1e-12).
    Point3 normal{};
    // Half the cross product's length in mm², 0 when degenerate.
    double area = 0;
    // As stored in the region, in the triangle's index order.
    std::array<Corner, 3> corners{};
};

struct Bounds3 {
    Point3 min{};
    Point3 max{};
};

struct AnalysisMesh {
    // The document's regions of this object, in document order.
    std::vector<std::uint32_t> regions;
    // One entry per listed region plus one: region k's triangles are [starts[k], starts[k + 1]).
    std::vector<std::uint32_t> region_starts;
    // Region by region, each in its own triangle order.
    std::vector<MeshTriangle> triangles;
    Bounds3 bounds;

    // ---- construction --------------------------------------------------------------------
    // None when the object has no triangles (no regions or only empty ones). The triangles are
    // converted on the data-parallel pool; the result does not depend on the thread count.
    static std::optional<AnalysisMesh> build(const model::ModelDoc& document, std::uint16_t object);

    // The position in `regions` of the region that holds mesh triangle `t`.
    std::uint32_t region_of(std::uint32_t t) const;
};

// The regions whose object number is `object`, in document order.
std::vector<std::uint32_t> object_region_indices(const model::ModelDoc& document,
                                                 std::uint16_t object);

// ---- welding and bodies ------------------------------------------------------------------

using WeldedTriangle = std::array<std::uint32_t, 3>;

// Per mesh triangle the welded numbers of its corners: two corners anywhere in the object carry
// the same number exactly when their stored coordinates are equal bit for bit, -0 counting as
// +0. Numbers are dense from 0 and follow the sorted order of the coordinates. O(V log V).
std::vector<WeldedTriangle> weld_corners(const AnalysisMesh& mesh, const model::ModelDoc& document);

// Per mesh triangle the triangle it lies against face to face, or none (the contact pass).
using Contacts = std::vector<std::optional<std::uint32_t>>;

// One entry per body, in the order the bodies are first met in mesh order: the lowest corner z
// of its triangles. Bodies are the triangles connected through welded corners and through
// contacts; degenerate triangles take part. The count of entries is the body count.
std::vector<double> body_lowest_points(const AnalysisMesh& mesh,
                                       std::span<const WeldedTriangle> welded,
                                       std::span<const std::optional<std::uint32_t>> contacts);

}  // namespace tl::analysis
