// The dasher (ours, on flattened polylines) and the stroker (Clipper's offsetter, run on the
// centreline scaled to integers per path).
#include <algorithm>
#include <cmath>
#include <numeric>

#include <polyclipping/clipper.hpp>

#include "tl-formats/svg_path.hpp"

namespace tl::formats::svg {

namespace {

void emit(PathData& out, const std::vector<Point>& points) {
    if (points.size() < 2) return;
    out.push_back({Verb::move, {}, {}, points.front()});
    for (std::size_t i = 1; i < points.size(); ++i) out.push_back({Verb::line, {}, {}, points[i]});
}

}  // namespace

PathData dash(const PathData& path, std::span<const double> array, double offset, double resolution) {
    if (array.empty()) return path;
    std::vector<double> pattern(array.begin(), array.end());
    double total = 0;
    for (double d : pattern) {
        if (!(d >= 0) || !std::isfinite(d)) return path;
        total += d;
    }
    if (pattern.size() % 2 == 1) {
        pattern.insert(pattern.end(), array.begin(), array.end());
        total *= 2;
    }
    if (!(total > 0) || !std::isfinite(total)) return path;
    double start = std::isfinite(offset) ? std::fmod(offset, total) : 0;
    if (start < 0) start += total;

    PathData out;
    for (const Polyline& line : flatten(path, 1 / (4 * resolution))) {
        std::vector<Point> pts = line.points;
        if (line.closed && pts.size() > 1) pts.push_back(pts.front());
        // Find where the pattern stands at the subpath's start.
        std::size_t index = 0;
        double left = start;
        while (left >= pattern[index]) {
            left -= pattern[index];
            index = (index + 1) % pattern.size();
        }
        double remaining = pattern[index] - left;
        bool on = index % 2 == 0;
        std::vector<Point> dash_points;
        if (on && !pts.empty()) dash_points.push_back(pts.front());
        for (std::size_t i = 1; i < pts.size(); ++i) {
            Point a = pts[i - 1], b = pts[i];
            double seg = std::hypot(b.x - a.x, b.y - a.y);
            double pos = 0;
            while (seg - pos > remaining) {
                pos += remaining;
                double t = pos / seg;
                Point q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                if (on) {
                    dash_points.push_back(q);
                    emit(out, dash_points);
                    dash_points.clear();
                } else {
                    dash_points = {q};
                }
                on = !on;
                index = (index + 1) % pattern.size();
                remaining = pattern[index];
                // A run of zero-length entries must still advance; the total is above 0.
            }
            remaining -= seg - pos;
            if (on) dash_points.push_back(b);
        }
        if (on) emit(out, dash_points);
    }
    return out;
}

std::optional<PathData> stroke(const PathData& path, const StrokeStyle& style, double resolution) {
    if (!std::isfinite(style.width) || !std::isfinite(resolution) || !(resolution > 0)) return std::nullopt;
    std::vector<Polyline> lines = flatten(path, 1 / (4 * resolution));
    double extent = 0;
    for (const Polyline& line : lines)
        for (Point p : line.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
            extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
        }
    PathData out;
    if (!(style.width > 0) || lines.empty()) return out;
    double half = style.width / 2;
    extent += style.width * std::max(1.0, style.miter_limit) + 1;
    // Integers up to 2^40 keep Clipper's products exact in 128 bits and leave ample precision;
    // finer than a millionth of the tolerance is never needed.
    double scale = std::min(std::ldexp(1.0, 40) / extent, 4e6 * resolution);
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;

    ClipperLib::JoinType join = style.join == LineJoin::round   ? ClipperLib::jtRound
                                : style.join == LineJoin::bevel ? ClipperLib::jtSquare
                                                                : ClipperLib::jtMiter;
    ClipperLib::EndType open_end = style.cap == LineCap::round    ? ClipperLib::etOpenRound
                                   : style.cap == LineCap::square ? ClipperLib::etOpenSquare
                                                                  : ClipperLib::etOpenButt;
    double arc_tolerance = std::max(1.0, scale / (4 * resolution));
    ClipperLib::ClipperOffset offset(std::max(1.0, style.miter_limit), arc_tolerance);
    for (const Polyline& line : lines) {
        ClipperLib::Path ints;
        ints.reserve(line.points.size());
        for (Point p : line.points) {
            ClipperLib::IntPoint q(static_cast<ClipperLib::cInt>(std::llround(p.x * scale)),
                                   static_cast<ClipperLib::cInt>(std::llround(p.y * scale)));
            if (ints.empty() || !(ints.back() == q)) ints.push_back(q);
        }
        bool closed = line.closed && ints.size() > 2;
        if (ints.size() == 1) {
            // A dot: the offsetter draws one point by its join type, round or square.
            if (open_end == ClipperLib::etOpenButt) continue;
            offset.AddPath(ints, open_end == ClipperLib::etOpenRound ? ClipperLib::jtRound : ClipperLib::jtSquare,
                           open_end);
            continue;
        }
        offset.AddPath(ints, join, closed ? ClipperLib::etClosedLine : open_end);
    }
    ClipperLib::Paths result;
    offset.Execute(result, half * scale);
    for (const ClipperLib::Path& ring : result) {
        if (ring.size() < 3) continue;
        out.push_back({Verb::move, {}, {}, {ring[0].X / scale, ring[0].Y / scale}});
        for (std::size_t i = 1; i < ring.size(); ++i)
            out.push_back({Verb::line, {}, {}, {ring[i].X / scale, ring[i].Y / scale}});
        out.push_back({Verb::close, {}, {}, {}});
    }
    return out;
}

}  // namespace tl::formats::svg
