/*
 * Works out how to frame a model seen from a given direction. Vertices of all regions are gathered
 * into one point list, which can be measured as an axis-aligned box or projected onto a view's
 * right and up axes. The projection yields the extents and the offset of their middle from a
 * chosen centre. A separate ladder picks a grid step for a span.
 */
#include "framing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillmere::render {

ViewBasis basis_toward(const Vec3& t) {
    ViewBasis b;
    b.toward = t;
    // Close to the z axis, z x t shrinks towards zero length and gives no stable direction, so x
    // serves as right. For t = (0, 0, 1) up becomes (0, 1, 0).
    if (std::abs(t[2]) > 0.999) {
        b.right = Vec3{1, 0, 0};
    } else {
        Vec3 r{-t[1], t[0], 0};  // z x t
        const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        if (len != 0) r = Vec3{r[0] / len, r[1] / len, r[2] / len};
        b.right = r;
    }
    const Vec3& r = b.right;
    b.up = Vec3{t[1] * r[2] - t[2] * r[1], t[2] * r[0] - t[0] * r[2], t[0] * r[1] - t[1] * r[0]};
    return b;
}

void append_points(const tl::model::ModelDoc& model, std::vector<Vec3>& points) {
    for (const auto& region : model.regions) {
        for (const auto& v : region.mesh.vertices) {
            points.push_back(Vec3{double(v[0]), double(v[1]), double(v[2])});
        }
    }
}

Vec3 Box::center() const {
    if (empty) return Vec3{0, 0, 0};
    return Vec3{(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2};
}

double Box::span() const {
    if (empty) return 0;
    return std::max({max[0] - min[0], max[1] - min[1], max[2] - min[2], 0.0});
}

Box box_of(std::span<const Vec3> points) {
    Box box;
    box.empty = points.empty();
    for (int a = 0; a < 3; ++a) {
        double lo = NAN, hi = NAN;
        for (const auto& p : points) {
            // NaN coordinates are skipped axis by axis; an axis with no other values ends as 0 to
            // 0.
            if (std::isnan(p[a])) continue;
            if (std::isnan(lo) || p[a] < lo) lo = p[a];
            if (std::isnan(hi) || p[a] > hi) hi = p[a];
        }
        box.min[a] = std::isnan(lo) ? 0 : lo;
        box.max[a] = std::isnan(hi) ? 0 : hi;
    }
    return box;
}

Fit fit_view(std::span<const Vec3> points, const Vec3& c, const ViewBasis& view) {
    Fit fit;
    if (points.empty()) return fit;
    double a_min = INFINITY, a_max = -INFINITY, b_min = INFINITY, b_max = -INFINITY;
    for (const auto& p : points) {
        const Vec3 d{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        const double a = d[0] * view.right[0] + d[1] * view.right[1] + d[2] * view.right[2];
        const double b = d[0] * view.up[0] + d[1] * view.up[1] + d[2] * view.up[2];
        a_min = std::min(a_min, a);
        a_max = std::max(a_max, a);
        b_min = std::min(b_min, b);
        b_max = std::max(b_max, b);
    }
    // The floor keeps a flat or single-point projection from giving a zero extent.
    fit.extent_across = std::max(a_max - a_min, 0.001);
    fit.extent_up = std::max(b_max - b_min, 0.001);
    fit.offset = {(a_min + a_max) / 2, (b_min + b_max) / 2};
    return fit;
}

double grid_step_for(double span) {
    for (double step : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        // Takes the smallest step that cuts the span into at most 14 parts: a span of 30 gives 15
        // parts at step 2, so 5 is chosen. Spans above 1400 get 200.
        if (span / step <= 14) return step;
    }
    return 200;
}

std::string step_text(double step) {
    return fmt::format("{}", step);
}

}  // namespace quillmere::render
