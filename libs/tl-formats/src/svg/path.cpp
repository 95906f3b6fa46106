// Path data: transforms, curve segment counts and flattening.
#include <cmath>

#include "tl-formats/svg_path.hpp"

namespace tl::formats::svg {

// Composes the two so that `in` acts first and this transform second. With a scale by 2 as this
// and a shift by 5 as `in`, tx comes out as 2 * 5 = 10, so the shift is scaled too.
Transform Transform::after(const Transform& in) const {
    return {sx * in.sx + kx * in.ky,  ky * in.sx + sy * in.ky,
            sx * in.kx + kx * in.sy,  ky * in.kx + sy * in.sy,
            sx * in.tx + kx * in.ty + tx, ky * in.tx + sy * in.ty + ty};
}

namespace {

double length(double x, double y) { return std::hypot(x, y); }

// An infinite or NaN root becomes the cap before the cast to int, which is undefined for such
// values. A root of 0 stays 0.
int capped(double root) {
    if (!std::isfinite(root)) return max_curve_segments;
    double n = std::ceil(root);
    return n > max_curve_segments ? max_curve_segments : static_cast<int>(n);
}

}  // namespace

// Cutting the curve into n pieces misses it by at most |p0 - 2c + p| / (4n²), solved here for n.
// For (0,0), (50,100), (100,0) and t = 0.5 the length is 200, and sqrt(200 / 2) gives 10.
int quad_segments(Point p0, Point c, Point p, double t) {
    return capped(std::sqrt(length(p0.x - 2 * c.x + p.x, p0.y - 2 * c.y + p.y) / (4 * t)));
}

int cubic_segments(Point p0, Point c1, Point c2, Point p, double t) {
    double a = length(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y);
    double b = length(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y);
    // The second derivative is at most 6 * max(a, b) long, and a chord errs by an eighth of that
    // over n², hence 0.75.
    return capped(std::sqrt(0.75 * std::max(a, b) / t));
}

Point quad_at(Point p0, Point c, Point p, double t) {
    double u = 1 - t;
    return {u * u * p0.x + 2 * u * t * c.x + t * t * p.x, u * u * p0.y + 2 * u * t * c.y + t * t * p.y};
}

Point cubic_at(Point p0, Point c1, Point c2, Point p, double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p.x, a * p0.y + b * c1.y + c * c2.y + d * p.y};
}

std::vector<Polyline> flatten(const PathData& path, double tolerance) {
    std::vector<Polyline> out;
    Polyline current;
    auto finish = [&](bool closed) {
        if (!current.points.empty()) {
            current.closed = closed;
            out.push_back(std::move(current));
        }
        current = {};
    };
    // A curve that comes before any move starts at the origin.
    auto last = [&] { return current.points.empty() ? Point{} : current.points.back(); };
    for (const Segment& s : path) {
        switch (s.verb) {
        case Verb::move:
            finish(false);
            current.points.push_back(s.p);
            break;
        case Verb::line: current.points.push_back(s.p); break;
        case Verb::quad: {
            Point p0 = last();
            int n = quad_segments(p0, s.c1, s.p, tolerance);
            // Pushes interior points only; the exact end point follows, free of rounding. With n
            // of 0 or 1 the loop is skipped, so nothing divides by zero.
            for (int i = 1; i < n; ++i) current.points.push_back(quad_at(p0, s.c1, s.p, double(i) / n));
            current.points.push_back(s.p);
            break;
        }
        case Verb::cubic: {
            Point p0 = last();
            int n = cubic_segments(p0, s.c1, s.c2, s.p, tolerance);
            for (int i = 1; i < n; ++i)
                current.points.push_back(cubic_at(p0, s.c1, s.c2, s.p, double(i) / n));
            current.points.push_back(s.p);
            break;
        }
        case Verb::close: {
            Point start = current.points.empty() ? Point{} : current.points.front();
            finish(true);
            // Drawing after a close continues from the subpath's start.
            current.points.push_back(start);
            current.closed = false;
            break;
        }
        }
    }
    // A lone point left by a close is not a subpath of its own.
    if (current.points.size() > 1) finish(false);
    return out;
}

}  // namespace tl::formats::svg
