// Rounded and chamfered rims and rounded vertical corners on any flat outline pulled up to a
// height: the prism-like solids of boxes and cylinders with edges, tubes, polygons, stars,
// extrusions, imported outlines and text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tl-kernel/shapes.hpp"

namespace tl::kernel {

struct EdgeFinish {
    enum class Kind { Fillet, Chamfer };
    Kind kind = Kind::Fillet;
    double size = 0;  // how far the end face is inset, and how far up the side it reaches
};

struct EdgeSettings {
    double corners = 0;  // radius of the vertical corners; 0 keeps them sharp
    std::optional<EdgeFinish> top;
    std::optional<EdgeFinish> bottom;
    // Whether the bands look for the triangulations of recent shapes' bands with the same rings
    // (and keep theirs); off, every band is clipped afresh and none is kept.
    bool remember_bands = true;

    bool has_treatment() const { return top || bottom || corners != 0; }
};

// Reads `edges` ({"top": …, "bottom": …}, each {"kind": "fillet" | "chamfer", "size": n}) and
// `corners` of a shape object, the bands remembered as `options` say; sizes are judged by
// `extrude_with_edges`.
ShapeResult<EdgeSettings> read_edge_settings(const json::Value& shape,
                                             const ShapeOptions& options = {});

// The segments per full circle of a rounded offset of radius r: every chord within 0.005 mm of
// the arc, 8 to 96.
int offset_segments(double r);

// Rings without points closer than 0.005 to the previous one (or, at the end, to the first) or
// within 1e-4 of the line through their neighbours, keeping only rings of 3 or more points
// with an area above 5e-13.
std::vector<Points> clean_rings(const solid::Polygons& polygons);

// One slice of an end: its rings and its height.
struct EdgeLayer {
    std::vector<Points> rings;
    double z = 0;
};

// Appends, layer by layer, every point of every ring as the vertex (x, y, layer z); returns each
// layer's first vertex index.
std::vector<std::uint32_t> append_rings(std::span<const EdgeLayer> layers,
                                        std::vector<std::array<double, 3>>& vertices);

// Turns a band's triangles whose corners all lie on one layer (the layer of `polygons`' first
// `first_layer_points` points) into ones that span both, by flipping the edge they share with
// a neighbour when both new triangles keep turning counter-clockwise; then flips each edge
// across the layers that those flips made or bordered while its pair's other diagonal is
// shorter and also joins the layers. Triangles index the points of all rings in order.
void repair_flat_triangles(std::vector<std::array<std::uint32_t, 3>>& triangles,
                           const solid::Polygons& polygons, std::uint32_t first_layer_points);

// The solid of `section` extruded to `height`, spanning z from −height/2 to height/2, with the
// settings' corners rounded and rims finished. With no treatment it is the plain extrusion.
// A fillet costs 6 inset offsets per end, a chamfer 2; the ends, their layers and their bands
// are built on the data-parallel pool, gathered in order, so the mesh does not depend on the
// thread count.
ShapeResult<solid::Solid> extrude_with_edges(const solid::CrossSection& section, double height,
                                             const EdgeSettings& settings);

}  // namespace tl::kernel
