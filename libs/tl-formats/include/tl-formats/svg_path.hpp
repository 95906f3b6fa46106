// The 2D path library under the SVG reader: path data with its transform, curve segment counts,
// flattening, the dasher and the stroker.
//
// Numeric contract: coordinates are f64 user units of any magnitude. The stroker scales each
// path to integers on its own after checking that every coordinate is finite, so a drawing's
// size never limits it; a path with a coordinate that is not finite is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tl::formats::svg {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// x' = sx·x + kx·y + tx, y' = ky·x + sy·y + ty.
struct Transform {
    double sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;

    Point apply(Point p) const { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }
    // This transform applied after `inner`.
    Transform after(const Transform& inner) const;
    friend bool operator==(const Transform&, const Transform&) = default;
};

enum class Verb : std::uint8_t { move, line, quad, cubic, close };

// One segment: `c1` is the control of a quadratic, `c1`, `c2` the controls of a cubic; `p` the
// end point (unused by close).
struct Segment {
    Verb verb = Verb::move;
    Point c1{}, c2{}, p{};
};
using PathData = std::vector<Segment>;

inline constexpr int max_curve_segments = 10'000;

// How many straight pieces approximate a curve from `p0` within `tolerance`: quadratic
// ⌈√(|p0 − 2c + p| / 4t)⌉, cubic ⌈√(0.75 · max(|p0 − 2c1 + c2|, |c1 − 2c2 + p|) / t)⌉; 10,000
// when the root is not finite, never more than 10,000.
int quad_segments(Point p0, Point c, Point p, double tolerance);
int cubic_segments(Point p0, Point c1, Point c2, Point p, double tolerance);
Point quad_at(Point p0, Point c, Point p, double t);
Point cubic_at(Point p0, Point c1, Point c2, Point p, double t);

// One subpath flattened: its points, and whether it was closed by a close segment.
struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};

// Every subpath flattened at `tolerance` (user units), the curves by the counts above.
std::vector<Polyline> flatten(const PathData& path, double tolerance);

// The dashes of `path` flattened at 1 / (4 · resolution): each subpath restarts the pattern at
// `offset`; an odd-length array is repeated; an empty array, a negative entry or an all-zero
// array means no dashing and answers the path unchanged. Dashes are open subpaths. None when
// the pattern cuts more than `max_dashes` dashes: a fine pattern along a long path (a dash a
// unit along 10^30 units) would otherwise run for ever, past any outline the reader accepts.
inline constexpr std::size_t max_dashes = 100'000;
std::optional<PathData> dash(const PathData& path, std::span<const double> array, double offset,
                             double resolution);

enum class LineCap : std::uint8_t { butt, round, square };
// Bevel joins are drawn as square joins (the offsetter has no bevel).
enum class LineJoin : std::uint8_t { miter, round, bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miter_limit = 4;
};

enum class StrokeFault : std::uint8_t {
    not_finite,       // a coordinate or the width is not finite
    too_much_detail,  // the band or its making would pass the stroker's point caps
    stopped,          // `stop` answered true
};

// The outline of the band that stroking `path` paints, as closed polygons to be filled
// "nonzero": the centreline flattened at 1 / (4 · resolution), open subpaths capped, closed ones
// joined all round. Empty when nothing is painted (a zero width, a butt-capped dot). The bands
// of lines, and of pieces of 32 segments of longer lines, are swept one by one and united in a
// tree, so the work follows the band rather than the crossings of overlapping segments (a
// zigzag of 50,000 points within its own width); `stop` is asked between sweeps.
std::expected<PathData, StrokeFault> stroke(const PathData& path, const StrokeStyle& style, double resolution,
                                            const std::function<bool()>& stop = {});

}  // namespace tl::formats::svg
