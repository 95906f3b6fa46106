// Two-dimensional regions: outlines to extrude and revolve, with their Booleans and offsets.
#pragma once

#include <cstddef>
#include <memory>

#include "tl-solid/context.hpp"
#include "tl-solid/status.hpp"
#include "tl-solid/vec.hpp"

namespace tl::solid {

namespace detail {
struct ClipperPaths;
}

// How overlapping and nested rings of the input decide what is inside.
enum class FillRule {
    EvenOdd,  // inside where an odd number of rings wind around the point
    NonZero,  // inside where the rings' winding numbers do not sum to zero
};

// How offsets treat the corners they move around.
enum class JoinType {
    Square,  // corners cut off square at the offset distance
    Round,   // corners rounded with arcs
    Miter,   // corners kept sharp up to the miter limit, squared beyond it
};

// An immutable planar region without self-intersections or overlaps: counter-clockwise outer
// rings and clockwise holes. Copies are cheap (shared).
//
// Coordinates are held as integers of 1 nm (1e-6 of the unit): every input point is rounded
// to that grid, so decimal inputs with up to six decimals come back exactly. The grid reaches
// about 2.3e12 from the origin. A region that cannot be made is empty and says why in
// `status()`, and everything made from it (regions, extrusions, revolutions) carries the same
// status: a point beyond the grid (`VertexOutOfBounds`), a point that is not a finite number
// (`NonFiniteVertex`), a circle or round offset of more points than the engine's budget of
// 67,108,864 (`ResultTooLarge`), a radius or offset that is not a number
// (`InvalidConstruction`). No ring is ever left out silently.
class CrossSection {
  public:
    // ---- construction -----------------------------------------------------------------------

    // The empty region.
    CrossSection();
    // The region of `polygons` under `fill_rule`; costs one polygon union.
    CrossSection(const Polygons& polygons, FillRule fill_rule);
    // The same, ending early with `Cancelled` once `context` is cancelled: thousands of
    // overlapping rings take many sweeps, and the context is asked between and within them.
    CrossSection(const Polygons& polygons, FillRule fill_rule, const ExecutionContext& context);
    // A regular polygon of `circular_segments` corners on the circle of `radius` about the
    // origin, the first corner on +X. Segments below 3 take the default count for the radius.
    // A radius that is not positive gives the empty region.
    static CrossSection circle(double radius, int circular_segments = 0);

    // ---- transforms (each rounds to the 1 nm grid again) ----------------------------------

    CrossSection translate(Vec2 v) const;
    CrossSection scale(Vec2 factors) const;

    // ---- Booleans ---------------------------------------------------------------------------

    CrossSection operator+(const CrossSection& other) const;  // union
    CrossSection operator-(const CrossSection& other) const;  // difference
    CrossSection operator^(const CrossSection& other) const;  // intersection

    // ---- offset -----------------------------------------------------------------------------

    // The region grown by `delta` (shrunk when negative). Round joins put `circular_segments`
    // segments on a full circle (below 3: the default for |delta|), so a square grown with 96
    // segments gains 25 points per corner. Miter joins are squared where the miter would reach
    // further than `miter_limit` times |delta|.
    CrossSection offset(double delta, JoinType join_type, double miter_limit = 2.0,
                        int circular_segments = 0) const;

    // ---- information ------------------------------------------------------------------------

    // NoError, or why the region could not be made (it is then empty).
    Status status() const;
    bool is_empty() const;
    double area() const;
    // The bounding rectangle; all zero for the empty region.
    Rect bounds() const;
    std::size_t num_vert() const;
    std::size_t num_contour() const;
    // The rings, outer rings counter-clockwise and holes clockwise, in the engine's order.
    Polygons to_polygons() const;

    // The default number of segments for a circle of `radius`: about one segment per unit of
    // length, at most 36, at least 4, always a multiple of 4.
    static int default_segments(double radius);

  private:
    explicit CrossSection(std::shared_ptr<const detail::ClipperPaths> paths);
    std::shared_ptr<const detail::ClipperPaths> paths_;
    friend struct CrossSectionAccess;
};

}  // namespace tl::solid
