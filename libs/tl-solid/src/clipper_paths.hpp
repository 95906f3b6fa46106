// The integer polygons behind a cross section.
#pragma once

#include <polyclipping/clipper.hpp>

#include "tl-solid/cross_section.hpp"

namespace tl::solid::detail {

// Integer units per unit of length: 1 nm per mm.
inline constexpr double kClipperScale = 1e6;

// Non-overlapping rings in Clipper's positive orientation for outer rings.
struct ClipperPaths {
    ClipperLib::Paths paths;
};

// The rings on the integer grid; rings with a non-finite or out-of-range point, or with fewer
// than three points, are left out.
ClipperLib::Paths to_clipper(const Polygons& polygons);
Polygons from_clipper(const ClipperLib::Paths& paths);

}  // namespace tl::solid::detail

namespace tl::solid {

// The engine's access to a cross section's rings.
struct CrossSectionAccess {
    static const ClipperLib::Paths& paths(const CrossSection& s) { return s.paths_->paths; }
    static CrossSection make(ClipperLib::Paths paths);
};

}  // namespace tl::solid
