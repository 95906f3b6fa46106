// Cross sections on Clipper's integer polygons.
#include "tl-solid/cross_section.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "clipper_paths.hpp"
#include "mesh_data.hpp"
#include "tl-solid/ring_union.hpp"

namespace tl::solid {

using detail::ClipperPaths;
using detail::kClipperScale;

namespace {

// Performs one Clipper sweep over closed rings, applying the same fill rule to both operands. The
// clip operand may be empty, which is how scale tidies a single set of rings.
ClipperLib::Paths run(ClipperLib::ClipType op, const ClipperLib::Paths& subject,
                      const ClipperLib::Paths& clip, ClipperLib::PolyFillType fill) {
    ClipperLib::Clipper c;
    c.AddPaths(subject, ClipperLib::ptSubject, true);
    if (!clip.empty()) c.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(op, out, fill, fill);
    return out;
}

// The first fault of two operands, or none.
Status first_fault(const ClipperPaths& a, const ClipperPaths& b) {
    // When both operands failed, the left one's status is reported.
    return a.status != Status::NoError ? a.status : b.status;
}

// Puts the outlines on the grid, then resolves overlaps with fill_rings under the given rule. A
// conversion fault, a stop request or too many points yields a failed section carrying the
// matching status.
CrossSection from_polygons(const Polygons& polygons, ClipperLib::PolyFillType fill,
                           const ExecutionContext* context) {
    Status status;
    const ClipperLib::Paths paths = detail::to_clipper(polygons, status);
    if (status != Status::NoError) return CrossSectionAccess::failed(status);
    // An imported outline may be thousands of overlapping rings: they are swept in runs.
    std::function<bool()> stop;
    // The lambda keeps only the pointer, so the context has to live until fill_rings returns.
    // Without a context, stop remains an empty function.
    if (context) stop = [context] { return context->is_cancelled(); };
    auto filled = fill_rings(paths, fill, {.stop = std::move(stop), .max_points = std::size_t(detail::kTriangleBudget)});
    if (!filled)
        return CrossSectionAccess::failed(filled.error() == RingUnionFault::Stopped ? Status::Cancelled
                                                                                    : Status::ResultTooLarge);
    return CrossSectionAccess::make(std::move(*filled));
}

}  // namespace

// The rings are stored behind a shared pointer to const, so copies of a section can share them and
// operations build new ones instead of editing in place.
CrossSection CrossSectionAccess::make(ClipperLib::Paths paths) {
    return CrossSection(std::make_shared<const ClipperPaths>(ClipperPaths{std::move(paths), {}}));
}

// A failed section holds no rings, so is_empty is also true for it; only status tells it from an
// empty region.
CrossSection CrossSectionAccess::failed(Status status) {
    return CrossSection(std::make_shared<const ClipperPaths>(ClipperPaths{{}, status}));
}

CrossSection::CrossSection() : paths_(std::make_shared<const ClipperPaths>()) {}

CrossSection::CrossSection(std::shared_ptr<const detail::ClipperPaths> paths)
    : paths_(std::move(paths)) {}

CrossSection::CrossSection(const Polygons& polygons, FillRule fill_rule)
    : CrossSection(from_polygons(polygons, fill_rule == FillRule::EvenOdd
                                               ? ClipperLib::pftEvenOdd
                                               : ClipperLib::pftNonZero,
                                 nullptr)) {}

CrossSection::CrossSection(const Polygons& polygons, FillRule fill_rule, const ExecutionContext& context)
    : CrossSection(from_polygons(polygons, fill_rule == FillRule::EvenOdd
                                               ? ClipperLib::pftEvenOdd
                                               : ClipperLib::pftNonZero,
                                 &context)) {}

Status CrossSection::status() const {
    return paths_->status;
}

// Takes the smaller of the two limits, at least 3, and rounds it up to a multiple of 4. Radius 1
// has circumference 6.28, giving 6 and then 8; radius 10 reaches the cap of 36; radius 0 gives 3
// and then 4.
int CrossSection::default_segments(double radius) {
    constexpr int kByAngle = 36;  // one segment per 10 degrees at most
    int by_length = kByAngle;     // about one segment per unit of length
    if (std::isfinite(radius)) {
        const double n = 2 * std::numbers::pi * std::abs(radius);
        // Compared before the cast, so a huge circumference is never converted to int.
        by_length = n < kByAngle ? static_cast<int>(n) : kByAngle;
    }
    const int n = std::max(std::min(kByAngle, by_length), 3);
    return (n + 3) / 4 * 4;
}

CrossSection CrossSection::circle(double radius, int circular_segments) {
    if (std::isnan(radius) || std::isinf(radius))
        return CrossSectionAccess::failed(Status::InvalidConstruction);
    // A zero or negative radius is an empty region, not a failure.
    if (!(radius > 0)) return CrossSection();
    // Counts of 2 or fewer, which cannot form a polygon, select the default.
    const int n = circular_segments > 2 ? circular_segments : default_segments(radius);
    if (!detail::within_budget(n)) return CrossSectionAccess::failed(Status::ResultTooLarge);
    Polygons ring(1);
    ring[0].reserve(n);
    for (int i = 0; i < n; ++i) {
        // Computed from i rather than accumulated, so rounding does not build up. With n a
        // multiple of 4 the quarter turns are hit exactly: for n = 8, i = 2 gives 90 degrees.
        const double a = 360.0 * i / n;
        ring[0].push_back({radius * cosd(a), radius * sind(a)});
    }
    Status status;
    ClipperLib::Paths paths = detail::to_clipper(ring, status);
    if (status != Status::NoError) return CrossSectionAccess::failed(status);
    // Points at increasing angles already run counter-clockwise, so the ring is stored without a
    // sweep.
    return CrossSectionAccess::make(std::move(paths));
}

CrossSection CrossSection::translate(Vec2 v) const {
    if (status() != Status::NoError) return *this;
    if (!std::isfinite(v.x) || !std::isfinite(v.y))
        return CrossSectionAccess::failed(Status::NonFiniteVertex);
    // The shift is rounded once to whole grid units and added to every point alike, so the shape
    // itself does not change by rounding.
    const double dx = std::round(v.x * kClipperScale), dy = std::round(v.y * kClipperScale);
    ClipperLib::Paths out = paths_->paths;
    // Moved rings must stay within the grid's range; otherwise they are refused as any other
    // out-of-range input.
    if (!(std::abs(dx) < double(ClipperLib::hiRange) / 4) ||
        !(std::abs(dy) < double(ClipperLib::hiRange) / 4))
        return CrossSectionAccess::failed(Status::VertexOutOfBounds);
    for (auto& path : out)
        for (auto& p : path) {
            p.X += static_cast<ClipperLib::cInt>(dx);
            p.Y += static_cast<ClipperLib::cInt>(dy);
        }
    return CrossSectionAccess::make(std::move(out));
}

// Scales in floating point and returns to the grid through to_clipper, which also turns non-finite
// coordinates from a bad factor into a fault.
CrossSection CrossSection::scale(Vec2 f) const {
    if (status() != Status::NoError) return *this;
    Polygons polys = to_polygons();
    for (auto& ring : polys) {
        for (auto& p : ring) p = {p.x * f.x, p.y * f.y};
        // A mirror reverses the rings; turn them back so outer rings stay counter-clockwise.
        if (f.x * f.y < 0) std::reverse(ring.begin(), ring.end());
    }
    Status status;
    const ClipperLib::Paths paths = detail::to_clipper(polys, status);
    if (status != Status::NoError) return CrossSectionAccess::failed(status);
    // The rings already form a region and scaling keeps them apart but for the grid's rounding,
    // so one sweep tidies them. Swept in runs and united in a tree, as crowded drawings are, a
    // region of many rings would be swept whole again at every level of the tree.
    return CrossSectionAccess::make(run(ClipperLib::ctUnion, paths, {}, ClipperLib::pftNonZero));
}

CrossSection CrossSection::operator+(const CrossSection& o) const {
    if (const Status s = first_fault(*paths_, *o.paths_); s != Status::NoError)
        return CrossSectionAccess::failed(s);
    return CrossSectionAccess::make(
        run(ClipperLib::ctUnion, paths_->paths, o.paths_->paths, ClipperLib::pftNonZero));
}

// Subtracting an empty section still sweeps the left operand, with no clip rings added.
CrossSection CrossSection::operator-(const CrossSection& o) const {
    if (const Status s = first_fault(*paths_, *o.paths_); s != Status::NoError)
        return CrossSectionAccess::failed(s);
    return CrossSectionAccess::make(
        run(ClipperLib::ctDifference, paths_->paths, o.paths_->paths, ClipperLib::pftNonZero));
}

CrossSection CrossSection::operator^(const CrossSection& o) const {
    if (const Status s = first_fault(*paths_, *o.paths_); s != Status::NoError)
        return CrossSectionAccess::failed(s);
    // Nothing can be shared with an empty region, so the sweep is skipped. The faults were checked
    // first, so a failed operand is not mistaken for an empty one.
    if (o.paths_->paths.empty()) return CrossSection();
    return CrossSectionAccess::make(
        run(ClipperLib::ctIntersection, paths_->paths, o.paths_->paths, ClipperLib::pftNonZero));
}

// Grows the region for a positive delta and shrinks it for a negative one. The range and budget
// checks come before Clipper is run, so an oversized request is refused without doing the work.
CrossSection CrossSection::offset(double delta, JoinType join_type, double miter_limit,
                                  int circular_segments) const {
    if (status() != Status::NoError) return *this;
    if (!std::isfinite(delta)) return CrossSectionAccess::failed(Status::InvalidConstruction);
    if (paths_->paths.empty()) return CrossSection();
    if (delta == 0) return *this;
    // Every point may move by up to the miter limit times delta: the result must stay on the
    // grid.
    const double reach = std::abs(delta) * kClipperScale *
                         std::max(2.0, std::isfinite(miter_limit) ? miter_limit : 2.0);
    const Rect box = bounds();
    const double extent = std::max({std::abs(box.min.x), std::abs(box.min.y), std::abs(box.max.x),
                                    std::abs(box.max.y)}) *
                          kClipperScale;
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(extent + reach <= detail::kClipperLimit))
        return CrossSectionAccess::failed(Status::VertexOutOfBounds);
    double arc_tolerance = 0;
    if (join_type == JoinType::Round) {
        // Clipper spaces arc points by a chord tolerance; this one gives exactly n segments on a
        // full circle of radius |delta|.
        const int n = circular_segments > 2 ? circular_segments : default_segments(delta);
        // Each corner gains up to n points.
        if (!detail::within_budget(std::int64_t{n} * std::int64_t(num_vert())))
            return CrossSectionAccess::failed(Status::ResultTooLarge);
        // This is the gap between a chord and its arc when a circle is cut into n parts. For delta
        // 1 and n = 4 it is 1e6 * (1 - cos 45°), about 292893 units.
        arc_tolerance = std::abs(delta) * kClipperScale * (1 - std::cos(std::numbers::pi / n));
    }
    const ClipperLib::JoinType jt = join_type == JoinType::Round   ? ClipperLib::jtRound
                                    : join_type == JoinType::Miter ? ClipperLib::jtMiter
                                                                   : ClipperLib::jtSquare;
    ClipperLib::ClipperOffset offsetter(std::isfinite(miter_limit) ? miter_limit : 2.0,
                                        arc_tolerance);
    offsetter.AddPaths(paths_->paths, jt, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    offsetter.Execute(out, delta * kClipperScale);
    return CrossSectionAccess::make(std::move(out));
}

bool CrossSection::is_empty() const {
    return paths_->paths.empty();
}

// Areas are signed by orientation, so holes subtract. A 10 by 10 square with a 4 by 4 hole sums to
// 1e14 - 1.6e13 square units, and dividing by 1e12 gives 84.
double CrossSection::area() const {
    double a = 0;
    for (const auto& p : paths_->paths) a += ClipperLib::Area(p);
    return a / (kClipperScale * kClipperScale);
}

Rect CrossSection::bounds() const {
    if (paths_->paths.empty()) return {};
    // Starts from a real point rather than zero, so a region away from the origin does not get a
    // box stretched to it. This relies on the first ring having a point.
    ClipperLib::cInt x0 = paths_->paths.front().front().X, x1 = x0;
    ClipperLib::cInt y0 = paths_->paths.front().front().Y, y1 = y0;
    for (const auto& path : paths_->paths)
        for (const auto& p : path) {
            x0 = std::min(x0, p.X);
            x1 = std::max(x1, p.X);
            y0 = std::min(y0, p.Y);
            y1 = std::max(y1, p.Y);
        }
    return {{double(x0) / kClipperScale, double(y0) / kClipperScale},
            {double(x1) / kClipperScale, double(y1) / kClipperScale}};
}

// Counts the points of hole rings too; offset multiplies this by the segments per corner for its
// budget check.
std::size_t CrossSection::num_vert() const {
    std::size_t n = 0;
    for (const auto& p : paths_->paths) n += p.size();
    return n;
}

std::size_t CrossSection::num_contour() const {
    return paths_->paths.size();
}

Polygons CrossSection::to_polygons() const {
    return detail::from_clipper(paths_->paths);
}

}  // namespace tl::solid
