// Small models and scenes shared by the renderer's tests.
#pragma once

#include <array>
#include <vector>

#include "render/renderer.hpp"
#include "tl-model/model.hpp"

namespace quillmere::render::testing {

// Gives feature_refs one entry for each triangle. A test that wants a feature on the region
// assigns over them afterwards and keeps that length, as sphere does.
inline tl::model::ModelRegion region(std::vector<tl::model::Vertex> vertices,
                                     std::vector<tl::model::Triangle> triangles,
                                     std::uint16_t filament = 0) {
    tl::model::ModelRegion r;
    r.filament = filament;
    r.mesh.vertices = std::move(vertices);
    r.mesh.triangles = std::move(triangles);
    // The count comes from the member because the triangles parameter has already been moved from.
    r.feature_refs.assign(r.mesh.triangles.size(), 0xFFFF);
    return r;
}

// An axis-aligned box, wound counter-clockwise seen from outside.
inline tl::model::ModelRegion box(float x0, float y0, float z0, float x1, float y1, float z1,
                                  std::uint16_t filament = 0) {
    std::vector<tl::model::Vertex> v;
    // x changes fastest, then y, then z, so a vertex index is x + 2y + 4z with 0 or 1 for each
    // bound: 6 is (x0, y1, z1). The triangle list depends on this order, and on x0 < x1, y0 < y1
    // and z0 < z1 for its winding.
    for (float z : {z0, z1})
        for (float y : {y0, y1})
            for (float x : {x0, x1}) v.push_back({x, y, z});
    return region(v,
                  {{0, 2, 1},
                   {1, 2, 3},
                   {4, 5, 6},
                   {5, 7, 6},
                   {0, 1, 4},
                   {1, 5, 4},
                   {2, 6, 3},
                   {3, 6, 7},
                   {0, 4, 2},
                   {2, 4, 6},
                   {1, 3, 5},
                   {3, 7, 5}},
                  filament);
}

// The default palette has one colour, so a model with a region of filament 1 must pass two.
inline tl::model::ModelDoc doc(std::vector<tl::model::ModelRegion> regions,
                               std::vector<std::string> colors = {"#D28F61"},
                               std::vector<std::string> features = {}) {
    tl::model::ModelDoc d;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        d.palette.push_back({"f" + std::to_string(i), "F", colors[i], std::nullopt});
    }
    d.objects.push_back({"Model"});
    d.features = std::move(features);
    d.regions = std::move(regions);
    return d;
}

// The front view looking toward +y: right +x, up +z.
inline const ViewBasis& front_view() {
    // The third vector points from the scene to the viewer, opposite to the line of sight.
    static const ViewBasis v{"", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, false, false};
    return v;
}

inline Color pixel(const FloatImage& image, std::size_t x, std::size_t y) {
    // Rows are packed without padding: (40, 20) in an image 80 wide starts at (20 x 80 + 40) x 3 =
    // 4920. x must stay below the width, or the index runs into a later row.
    const std::size_t i = (y * image.width + x) * 3;
    return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

}  // namespace quillmere::render::testing
