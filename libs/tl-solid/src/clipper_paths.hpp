// The integer polygons behind a cross section.
#pragma once

#include <polyclipping/clipper.hpp>

#include "tl-solid/cross_section.hpp"
#include "tl-solid/status.hpp"

namespace tl::solid::detail {

// Integer units per unit of length: 1 nm per mm.
inline constexpr double kClipperScale = 1e6;

// Non-overlapping rings in Clipper's positive orientation for outer rings; a region that
// failed has none and says why.
struct ClipperPaths {
    ClipperLib::Paths paths;
    Status status = Status::NoError;
};

// The largest coordinate on the integer grid: Clipper's arithmetic is exact below it.
inline constexpr double kClipperLimit = double(ClipperLib::hiRange) / 2;

// The rings on the integer grid; rings of fewer than three points are left out. A non-finite
// point (`NonFiniteVertex`) or one beyond the grid's range (`VertexOutOfBounds`) sets `status`
// and gives no rings at all.
ClipperLib::Paths to_clipper(const Polygons& polygons, Status& status);
Polygons from_clipper(const ClipperLib::Paths& paths);

}  // namespace tl::solid::detail

namespace tl::solid {

// The engine's access to a cross section's rings.
struct CrossSectionAccess {
    static const ClipperLib::Paths& paths(const CrossSection& s) { return s.paths_->paths; }
    static CrossSection make(ClipperLib::Paths paths);
    static CrossSection failed(Status status);
};

}  // namespace tl::solid
