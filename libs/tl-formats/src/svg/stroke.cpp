// The dasher (ours, on flattened polylines) and the stroker (Clipper's offsetter and union, run on the
// centreline scaled to integers per path, a long line in pieces).
#include <algorithm>
#include <cmath>
#include <numeric>

#include <polyclipping/clipper.hpp>

#include "tl-formats/svg_path.hpp"
#include "tl-solid/ring_union.hpp"

namespace tl::formats::svg {

namespace {

void emit(PathData& out, const std::vector<Point>& points) {
    if (points.size() < 2) return;
    out.push_back({Verb::move, {}, {}, points.front()});
    for (std::size_t i = 1; i < points.size(); ++i) out.push_back({Verb::line, {}, {}, points[i]});
}

// Builds the raw outline of one stroked line the way Clipper's offsetter does, except at inner
// corners: the offsetter joins each of them through a spike back to the centreline and leaves
// the spikes to its union, which along a finely flattened curve doubles the union's points and
// crossings. Where the two offset edges meet well inside both segments (the curve bends no
// tighter than the half width), their crossing is the corner the union would find, and it is
// written instead; elsewhere the spike stays. Its square join is SVG's bevel, not the
// offsetter's square: the offset edges' ends joined straight, never reaching past them.
class Outliner {
public:
    Outliner(double delta, double miter_limit, double arc_tolerance, ClipperLib::JoinType join)
        : delta_(delta), join_(join), miter_lim_(2 / (miter_limit * miter_limit)) {
        double y = std::min(arc_tolerance, delta * 0.25);
        double steps = pi / std::acos(1 - y / delta);
        if (steps > delta * pi) steps = delta * pi;
        sin_ = std::sin(2 * pi / steps);
        cos_ = std::cos(2 * pi / steps);
        steps_per_rad_ = steps / (2 * pi);
    }

    // `src` has no equal neighbours and at least two points. An open line ends in `first` at
    // its first point and in `last` at its last (a piece of a longer line ends butt where it
    // meets the next piece). Answers false when the points would pass `budget`.
    bool add(const ClipperLib::Path& src, ClipperLib::EndType first, ClipperLib::EndType last,
             ClipperLib::Paths& out) {
        src_ = &src;
        std::size_t len = src.size();
        bool closed = last == ClipperLib::etClosedLine;
        normals_.resize(len);
        lengths_.resize(len);
        for (std::size_t j = 0; j + 1 < len; ++j) set_segment(j, src[j], src[j + 1]);
        if (closed) set_segment(len - 1, src[len - 1], src[0]);
        else normals_[len - 1] = normals_[len - 2], lengths_[len - 1] = lengths_[len - 2];
        closed_ = closed;
        if (closed) {
            std::size_t k = len - 1;
            for (std::size_t j = 0; j < len; ++j) point(j, k);
            out.push_back(std::move(dest_));
            dest_.clear();
            Normal n = normals_[len - 1];
            for (std::size_t j = len - 1; j > 0; --j) normals_[j] = {-normals_[j - 1].x, -normals_[j - 1].y};
            normals_[0] = {-n.x, -n.y};
            k = 0;
            for (std::size_t j = len; j-- > 0;) point(j, k);
            out.push_back(std::move(dest_));
            dest_.clear();
            return !over_;
        }
        std::size_t k = 0;
        for (std::size_t j = 1; j + 1 < len; ++j) point(j, k);
        if (last == ClipperLib::etOpenButt) {
            std::size_t j = len - 1;
            push(src[j], normals_[j], delta_);
            push(src[j], normals_[j], -delta_);
        } else {
            std::size_t j = len - 1;
            k = len - 2;
            sin_a_ = 0;
            normals_[j] = {-normals_[j].x, -normals_[j].y};
            if (last == ClipperLib::etOpenSquare) square(j, k);
            else round(j, k);
        }
        for (std::size_t j = len - 1; j > 0; --j) normals_[j] = {-normals_[j - 1].x, -normals_[j - 1].y};
        normals_[0] = {-normals_[1].x, -normals_[1].y};
        k = len - 1;
        for (std::size_t j = k - 1; j > 0; --j) point(j, k);
        if (first == ClipperLib::etOpenButt) {
            push(src[0], normals_[0], -delta_);
            push(src[0], normals_[0], delta_);
        } else {
            sin_a_ = 0;
            if (first == ClipperLib::etOpenSquare) square(0, 1);
            else round(0, 1);
        }
        out.push_back(std::move(dest_));
        dest_.clear();
        return !over_;
    }

    // Points an outline may still take before the stroke is refused as too detailed.
    std::size_t budget = 0;

private:
    struct Normal {
        double x, y;
    };
    static constexpr double pi = 3.141592653589793238;
    double delta_;
    ClipperLib::JoinType join_;
    double miter_lim_, sin_ = 0, cos_ = 1, steps_per_rad_ = 1, sin_a_ = 0;
    const ClipperLib::Path* src_ = nullptr;
    std::vector<Normal> normals_;
    std::vector<double> lengths_;  // of the segment from each point to the next
    bool closed_ = false;
    bool over_ = false;
    ClipperLib::Path dest_;

    static ClipperLib::cInt round_int(double v) { return static_cast<ClipperLib::cInt>(v < 0 ? v - 0.5 : v + 0.5); }

    void set_segment(std::size_t j, ClipperLib::IntPoint a, ClipperLib::IntPoint b) {
        double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
        double l = std::sqrt(dx * dx + dy * dy);
        normals_[j] = {dy / l, -dx / l};
        lengths_[j] = l;
    }

    void push(ClipperLib::IntPoint p, Normal n, double d) {
        dest_.emplace_back(round_int(double(p.X) + n.x * d), round_int(double(p.Y) + n.y * d));
    }

    // The shorter of the two segments that meet at point j.
    double shorter_side(std::size_t j) const {
        std::size_t len = src_->size();
        double before = j > 0 ? lengths_[j - 1] : closed_ ? lengths_[len - 1] : lengths_[0];
        double after = lengths_[j];
        if (!closed_ && j + 1 == len) after = before;
        return std::min(before, after);
    }

    void point(std::size_t j, std::size_t& k) {
        const auto& src = *src_;
        const Normal nk = normals_[k], nj = normals_[j];
        sin_a_ = nk.x * nj.y - nj.x * nk.y;
        double cos_a = nk.x * nj.x + nk.y * nj.y;
        if (std::fabs(sin_a_ * delta_) < 1.0) {
            if (cos_a > 0) {
                push(src[j], nk, delta_);
                k = j;
                return;
            }
        } else if (sin_a_ > 1.0) sin_a_ = 1.0;
        else if (sin_a_ < -1.0) sin_a_ = -1.0;
        if (sin_a_ * delta_ < 0) {
            // The normals are reversed on the way back, so the lengths of the segments at j are
            // the same either way.
            if (cos_a > 0 && delta_ * std::fabs(sin_a_) / (1 + cos_a) <= shorter_side(j) / 2) {
                double q = delta_ / (1 + cos_a);
                dest_.emplace_back(round_int(double(src[j].X) + (nk.x + nj.x) * q),
                                   round_int(double(src[j].Y) + (nk.y + nj.y) * q));
            } else {
                push(src[j], nk, delta_);
                dest_.push_back(src[j]);
                push(src[j], nj, delta_);
            }
        } else
            switch (join_) {
            case ClipperLib::jtMiter: {
                double r = 1 + cos_a;
                if (r >= miter_lim_) {
                    double q = delta_ / r;
                    dest_.emplace_back(round_int(double(src[j].X) + (nk.x + nj.x) * q),
                                       round_int(double(src[j].Y) + (nk.y + nj.y) * q));
                } else
                    bevel(j, k);
                break;
            }
            case ClipperLib::jtSquare: bevel(j, k); break;
            case ClipperLib::jtRound: round(j, k); break;
            }
        k = j;
    }

    // The two offset edges' ends at point j joined straight: a bevel join, and a miter join
    // past its limit.
    void bevel(std::size_t j, std::size_t k) {
        push((*src_)[j], normals_[k], delta_);
        push((*src_)[j], normals_[j], delta_);
    }

    // A square cap: the end pushed on by the half width.
    void square(std::size_t j, std::size_t k) {
        const auto& src = *src_;
        const Normal nk = normals_[k], nj = normals_[j];
        double dx = std::tan(std::atan2(sin_a_, nk.x * nj.x + nk.y * nj.y) / 4);
        dest_.emplace_back(round_int(double(src[j].X) + delta_ * (nk.x - nk.y * dx)),
                           round_int(double(src[j].Y) + delta_ * (nk.y + nk.x * dx)));
        dest_.emplace_back(round_int(double(src[j].X) + delta_ * (nj.x + nj.y * dx)),
                           round_int(double(src[j].Y) + delta_ * (nj.y - nj.x * dx)));
    }

    void round(std::size_t j, std::size_t k) {
        const auto& src = *src_;
        const Normal nk = normals_[k], nj = normals_[j];
        double a = std::atan2(sin_a_, nk.x * nj.x + nk.y * nj.y);
        const double wanted = std::max(std::round(steps_per_rad_ * std::fabs(a)), 1.0);
        if (!(wanted <= double(budget))) {
            over_ = true;
            return;
        }
        budget -= std::size_t(wanted);
        int steps = static_cast<int>(wanted);
        double x = nk.x, y = nk.y;
        for (int i = 0; i < steps; ++i) {
            dest_.emplace_back(round_int(double(src[j].X) + x * delta_), round_int(double(src[j].Y) + y * delta_));
            double x2 = x;
            x = x * cos_ - sin_ * y;
            y = x2 * sin_ + y * cos_;
        }
        push(src[j], nj, delta_);
    }
};

}  // namespace

std::optional<PathData> dash(const PathData& path, std::span<const double> array, double offset,
                             double resolution) {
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
    // Every turn of the pattern's entries counts, not only the dashes drawn: a gap or a zero
    // entry that never lets a position advance (1 added to 2^53) must end the cut too.
    std::size_t cuts = 0;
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
                if (++cuts > 2 * max_dashes) return std::nullopt;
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

namespace {

// The miter limit that draws the same joins as `limit`: the longest miter among the joins that
// `limit` lets through, with a margin for the integer grid. A limit far above what the joins
// need (1e12, 1e15) would otherwise size the grid for spikes that are never drawn, and the
// line itself would round away on it.
double miter_limit_needed(const std::vector<Polyline>& lines, double limit) {
    double needed = 1;
    for (const Polyline& line : lines) {
        std::vector<Point> pts;
        for (Point p : line.points)
            if (pts.empty() || pts.back().x != p.x || pts.back().y != p.y) pts.push_back(p);
        if (line.closed)
            while (pts.size() > 2 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) pts.pop_back();
        const std::size_t n = pts.size();
        if (n < 3) continue;
        const std::size_t first = line.closed ? 0 : 1, end = line.closed ? n : n - 1;
        for (std::size_t i = first; i < end; ++i) {
            Point a = pts[(i + n - 1) % n], b = pts[i], c = pts[(i + 1) % n];
            double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
            double cos_a = (ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy));
            if (!(1 + cos_a > 0)) continue;
            double ratio = std::sqrt(2 / (1 + cos_a));
            if (ratio <= limit) needed = std::max(needed, ratio);
        }
    }
    return std::min(limit, needed * 1.01);
}

// Raw outline points a stroke may make on its way (round joins of a wide line on a fine grid
// take many), and points of the partial bands it unites.
constexpr std::size_t max_raw_points = 4'000'000;
constexpr std::size_t max_band_points = 1'000'000;
// Segments of a long line outlined together: the band of each piece is swept alone, so the
// crossings of a zigzag's overlapping segments stay within a piece.
constexpr std::size_t segments_per_piece = 32;

}  // namespace

std::expected<PathData, StrokeFault> stroke(const PathData& path, const StrokeStyle& style, double resolution,
                                            const std::function<bool()>& stop) {
    using Fault = std::unexpected<StrokeFault>;
    if (!std::isfinite(style.width) || !std::isfinite(resolution) || !(resolution > 0))
        return Fault(StrokeFault::not_finite);
    std::vector<Polyline> lines = flatten(path, 1 / (4 * resolution));
    double extent = 0;
    for (const Polyline& line : lines)
        for (Point p : line.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Fault(StrokeFault::not_finite);
            extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
        }
    PathData out;
    if (!(style.width > 0) || lines.empty()) return out;
    double half = style.width / 2;
    const double miter_limit =
        style.join == LineJoin::miter ? miter_limit_needed(lines, std::max(1.0, style.miter_limit)) : 1.0;
    extent += style.width * std::max(1.0, miter_limit) + 1;
    // Integers up to 2^40 keep Clipper's products exact in 128 bits and leave ample precision;
    // finer than a millionth of the tolerance is never needed.
    double scale = std::min(std::ldexp(1.0, 40) / extent, 4e6 * resolution);
    if (!(scale > 0) || !std::isfinite(scale)) return Fault(StrokeFault::not_finite);

    ClipperLib::JoinType join = style.join == LineJoin::round   ? ClipperLib::jtRound
                                : style.join == LineJoin::bevel ? ClipperLib::jtSquare
                                                                : ClipperLib::jtMiter;
    ClipperLib::EndType open_end = style.cap == LineCap::round    ? ClipperLib::etOpenRound
                                   : style.cap == LineCap::square ? ClipperLib::etOpenSquare
                                                                  : ClipperLib::etOpenButt;
    double arc_tolerance = std::max(1.0, scale / (4 * resolution));
    const double delta = half * scale;
    ClipperLib::ClipperOffset offset(miter_limit, arc_tolerance);
    Outliner outliner(delta, miter_limit, arc_tolerance, join);
    outliner.budget = max_raw_points;
    const tl::solid::RingUnionLimits limits{stop, max_band_points};
    // The band is the union of the bands of its lines and of the pieces of long lines; each
    // piece's raw outline winds around its band positively and is swept alone.
    std::vector<ClipperLib::Paths> bands;
    ClipperLib::Paths raw;
    const auto add = [&](const ClipperLib::Path& piece, ClipperLib::EndType first,
                         ClipperLib::EndType last) -> std::optional<StrokeFault> {
        if (stop && stop()) return StrokeFault::stopped;
        raw.clear();
        if (!outliner.add(piece, first, last, raw)) return StrokeFault::too_much_detail;
        auto band = tl::solid::fill_rings(raw, ClipperLib::pftPositive, limits);
        if (!band)
            return band.error() == tl::solid::RingUnionFault::Stopped ? StrokeFault::stopped
                                                                      : StrokeFault::too_much_detail;
        bands.push_back(std::move(*band));
        return std::nullopt;
    };
    bool dots = false;
    for (const Polyline& line : lines) {
        ClipperLib::Path ints;
        ints.reserve(line.points.size());
        for (Point p : line.points) {
            ClipperLib::IntPoint q(static_cast<ClipperLib::cInt>(std::llround(p.x * scale)),
                                   static_cast<ClipperLib::cInt>(std::llround(p.y * scale)));
            if (ints.empty() || !(ints.back() == q)) ints.push_back(q);
        }
        bool closed = line.closed && ints.size() > 2;
        if (closed)
            while (ints.size() > 2 && ints.back() == ints.front()) ints.pop_back();
        if (ints.size() == 1) {
            // A dot: the offsetter draws one point by its join type, round or square.
            if (open_end == ClipperLib::etOpenButt) continue;
            offset.AddPath(ints, open_end == ClipperLib::etOpenRound ? ClipperLib::jtRound : ClipperLib::jtSquare,
                           open_end);
            dots = true;
            continue;
        }
        if (ints.size() <= segments_per_piece + 1) {
            if (auto fault = add(ints, closed ? ClipperLib::etClosedLine : open_end,
                                 closed ? ClipperLib::etClosedLine : open_end))
                return Fault(*fault);
            continue;
        }
        // A long closed line is the open line once round and one segment on, so that the join
        // at its start lies inside it; its two ends are butt.
        ClipperLib::EndType first_end = open_end, last_end = open_end;
        if (closed) {
            ints.push_back(ints[0]);
            ints.push_back(ints[1]);
            first_end = last_end = ClipperLib::etOpenButt;
        }
        // Pieces share one segment, so the join where one ends lies inside the next.
        for (std::size_t a = 0; a + 1 < ints.size();) {
            const std::size_t b = std::min(a + segments_per_piece, ints.size() - 1);
            ClipperLib::Path piece(ints.begin() + std::ptrdiff_t(a), ints.begin() + std::ptrdiff_t(b) + 1);
            if (auto fault = add(piece, a == 0 ? first_end : ClipperLib::etOpenButt,
                                 b + 1 == ints.size() ? last_end : ClipperLib::etOpenButt))
                return Fault(*fault);
            if (b + 1 == ints.size()) break;
            a = b - 1;
        }
    }
    if (dots) {
        ClipperLib::Paths result;
        offset.Execute(result, delta);
        bands.push_back(std::move(result));
    }
    auto united = tl::solid::unite_regions(std::move(bands), limits);
    if (!united)
        return Fault(united.error() == tl::solid::RingUnionFault::Stopped ? StrokeFault::stopped
                                                                          : StrokeFault::too_much_detail);
    for (const ClipperLib::Path& ring : *united) {
        if (ring.size() < 3) continue;
        out.push_back({Verb::move, {}, {}, {ring[0].X / scale, ring[0].Y / scale}});
        for (std::size_t i = 1; i < ring.size(); ++i)
            out.push_back({Verb::line, {}, {}, {ring[i].X / scale, ring[i].Y / scale}});
        out.push_back({Verb::close, {}, {}, {}});
    }
    return out;
}

}  // namespace tl::formats::svg
