// Framing shared by the thumbnails, the view sheet and the single views: the basis rule, the
// point list, the box, the fit of one view and the grid step.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/renderer.hpp"

namespace quillmere::render {

// The basis of a view looking along -t, with t a unit vector (a zero t gives a degenerate
// basis): right = normalise(z x t), or (1, 0, 0) when |t.z| > 0.999; up = t x right.
ViewBasis basis_toward(const Vec3& t);

// Every vertex of every region of `model`, in f64, appended to `points`.
void append_points(const tl::model::ModelDoc& model, std::vector<Vec3>& points);

// Per axis the least and greatest coordinate (NaN ignored). Empty without points.
struct Box {
    bool empty = true;
    Vec3 min{}, max{};
    Vec3 center() const;  // (0, 0, 0) when empty
    // The largest side, and 0 when empty.
    double span() const;
};
Box box_of(std::span<const Vec3> points);

// The points' projected ranges in one view, measured from `center`.
struct Fit {
    double extent_across = 1, extent_up = 1;  // at least 0.001 mm; 1 without points
    std::array<double, 2> offset{};           // middle of the ranges; (0, 0) without points
};
Fit fit_view(std::span<const Vec3> points, const Vec3& center, const ViewBasis& view);

// The first of 1, 2, 5, 10, 20, 50, 100 mm with span / step <= 14, else 200.
double grid_step_for(double span);

// The step as captions write it: shortest decimal form, 10 without a point.
std::string step_text(double step);

}  // namespace quillmere::render
