// A feature's placements: its own position, rotation and scale, its pattern copies and its
// mirror copies.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "recipe/compile.hpp"

namespace quillmere::recipe {
namespace {

// Works out one matrix for every copy of a feature. feature_placements builds the feature's own
// placement, lets the pattern replace it with a list of copies, and then mirrors that list.
// Pattern and mirror matrices are multiplied on the left, so they act in model coordinates and are
// not turned or scaled by the feature itself. The first failure ends the work and is returned.
constexpr double degrees_to_radians = 0.017453292519943295;
constexpr std::uint32_t max_pattern_copies = 100;
constexpr std::uint32_t max_grid_count = 50;

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// Moves the message out of `failed`, so call it only on a result already known to hold an error.
template <class T>
std::unexpected<std::string> pass(std::expected<T, std::string>& failed) {
    return std::unexpected(std::move(failed.error()));
}

std::expected<std::array<double, 3>, std::string> scale_factors(
    const ParamValues& params, const std::optional<ScaleSpec>& scale) {
    // A missing scale means 1 on each axis and skips the range check.
    std::array<double, 3> s{1, 1, 1};
    if (!scale) return s;
    if (const auto* uniform = std::get_if<Scalar>(&scale->value)) {
        auto v = eval_expression(params, *uniform, "scale");
        if (!v) return pass(v);
        s = {*v, *v, *v};
    } else {
        auto v = eval_triple(params, std::get<Vec3>(scale->value), "scale");
        if (!v) return pass(v);
        s = *v;
    }
    for (double f : s) {
        // Written as a negated range so that a value that is not a number fails too. The size is
        // judged without its sign: -0.5 passes, while 0 and 2000 are refused.
        if (!(std::fabs(f) >= 0.001 && std::fabs(f) <= 1000)) {
            return fail(
                "scale must be between 0.001 and 1000 on every axis (negative flips along that "
                "axis)");
        }
    }
    return s;
}

// T(at) × Rz × Ry × Rx × S.
std::expected<Mat4, std::string> base_placement(const ParamValues& params, const Feature& f) {
    std::array<double, 3> at{0, 0, 0};
    if (f.at) {
        auto v = eval_triple(params, *f.at, "at");
        if (!v) return pass(v);
        at = *v;
    }
    std::array<double, 3> turn{0, 0, 0};
    if (f.rotate) {
        auto v = eval_triple(params, *f.rotate, "rotate");
        if (!v) return pass(v);
        for (std::size_t i = 0; i < 3; ++i) turn[i] = (*v)[i] * degrees_to_radians;
    }
    auto s = scale_factors(params, f.scale);
    if (!s) return pass(s);
    // The rightmost factor acts first: scale, then the turns about x, y and z, then the move. `at`
    // is therefore neither scaled nor turned; with at [10, 0, 0] and scale 2 the feature's origin
    // lands at 10, not 20.
    Mat4 m = mat4_mul(translation(at[0], at[1], at[2]), rotation_z(turn[2]));
    m = mat4_mul(m, rotation_y(turn[1]));
    m = mat4_mul(m, rotation_x(turn[0]));
    return mat4_mul(m, scaling((*s)[0], (*s)[1], (*s)[2]));
}

std::expected<std::vector<Mat4>, std::string> linear_copies(const ParamValues& params,
                                                            const Pattern::Linear& p,
                                                            const Mat4& m) {
    // The count is at least 1 and copy 0 has no offset, so the original placement comes first in
    // the list.
    auto count = eval_count(params, p.count, "pattern count", 1, max_pattern_copies);
    if (!count) return pass(count);
    auto step = eval_triple(params, p.step, "pattern step");
    if (!step) return pass(step);
    std::vector<Mat4> out;
    out.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const double k = i;
        out.push_back(mat4_mul(translation(k * (*step)[0], k * (*step)[1], k * (*step)[2]), m));
    }
    return out;
}

std::expected<std::vector<Mat4>, std::string> grid_copies(const ParamValues& params,
                                                          const Pattern::Grid& p, const Mat4& m) {
    auto columns = eval_count(params, p.count[0], "grid count", 1, max_grid_count);
    if (!columns) return pass(columns);
    auto rows = eval_grid_count(params, p.count[1]);
    if (!rows) return pass(rows);
    auto step = eval_pair(params, p.step, "grid step");
    if (!step) return pass(step);
    // Indexes of the axes that columns and rows run along: 0 and 1 by default, 0 and 2 for Xz, 1
    // and 2 for Yz.
    std::size_t first = 0, second = 1;
    if (p.axes == GridAxes::Xz) second = 2;
    if (p.axes == GridAxes::Yz) first = 1, second = 2;
    std::vector<Mat4> out;
    out.reserve(std::size_t{*columns} * *rows);
    // Columns vary fastest. Count [3, 2] with step [10, 5] gives (0, 0), (10, 0), (20, 0), then
    // the same columns at 5.
    for (std::uint32_t r = 0; r < *rows; ++r) {
        for (std::uint32_t c = 0; c < *columns; ++c) {
            double offset[3] = {0, 0, 0};
            offset[first] = c * (*step)[0];
            offset[second] = r * (*step)[1];
            out.push_back(mat4_mul(translation(offset[0], offset[1], offset[2]), m));
        }
    }
    return out;
}

std::expected<std::vector<Mat4>, std::string> polar_copies(const ParamValues& params,
                                                           const Pattern::Polar& p, const Mat4& m) {
    auto count = eval_count(params, p.count, "pattern count", 1, max_pattern_copies);
    if (!count) return pass(count);
    double angle = 360;
    if (p.angle) {
        auto v = eval_expression(params, *p.angle, "pattern angle");
        if (!v) return pass(v);
        angle = *v;
    }
    std::array<double, 2> center{0, 0};
    if (p.center) {
        auto v = eval_pair(params, *p.center, "pattern center");
        if (!v) return pass(v);
        center = *v;
    }
    // A partial turn puts copies at both of its ends; a full turn does not repeat the first.
    const bool full_turn = std::fabs(std::fabs(angle) - 360) < 1e-9;
    // 4 copies over 90 degrees step by 30 and stand at 0, 30, 60 and 90; over 360 they step by 90
    // and end at 270. A single copy takes the second branch, since count - 1 would divide by zero,
    // and its turn is 0 anyway.
    const double step = *count != 1 && !full_turn ? angle / (*count - 1) : angle / *count;
    const Mat4 to_center = translation(center[0], center[1], 0);
    const Mat4 from_center = translation(-center[0], -center[1], 0);
    std::vector<Mat4> out;
    out.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const double turn = i * step * degrees_to_radians;
        // Moves the center to the origin, turns, and moves back. Each copy is itself turned along
        // with its position.
        const Mat4 about = mat4_mul(mat4_mul(to_center, rotation_z(turn)), from_center);
        out.push_back(mat4_mul(about, m));
    }
    return out;
}

}  // namespace

std::expected<std::vector<Mat4>, std::string> feature_placements(const ParamValues& params,
                                                                 const Feature& feature) {
    auto m = base_placement(params, feature);
    if (!m) return pass(m);
    // Without a pattern the list holds just the base placement, so the mirrors below handle both
    // cases alike.
    std::expected<std::vector<Mat4>, std::string> copies = std::vector<Mat4>{*m};
    if (feature.pattern) {
        copies = std::visit(
            [&](const auto& p) -> std::expected<std::vector<Mat4>, std::string> {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, Pattern::Linear>)
                    return linear_copies(params, p, *m);
                if constexpr (std::is_same_v<P, Pattern::Grid>) return grid_copies(params, p, *m);
                if constexpr (std::is_same_v<P, Pattern::Polar>) return polar_copies(params, p, *m);
            },
            feature.pattern->value);
        if (!copies) return copies;
    }

    // Mirrors act in model coordinates after the patterns; each axis doubles the copies.
    std::vector<Axis> axes = feature.mirror;
    // mirrorX means the same as X in the list. Adding it twice would mirror the copies back onto
    // themselves and double the list with duplicates.
    if (feature.mirrorX.value_or(false) &&
        std::find(axes.begin(), axes.end(), Axis::X) == axes.end()) {
        axes.push_back(Axis::X);
    }
    // A reference into `copies`, so the mirrored matrices are part of what is returned at the end.
    std::vector<Mat4>& out = *copies;
    for (Axis axis : axes) {
        const Mat4 flip = axis == Axis::X ? scaling(-1, 1, 1) : scaling(1, -1, 1);
        // Fixed before the list grows, so that only the copies already there are mirrored.
        // Mirroring 3 copies along both axes gives 6, then 12.
        const std::size_t present = out.size();
        out.reserve(2 * present);
        for (std::size_t i = 0; i < present; ++i) out.push_back(mat4_mul(flip, out[i]));
        // Mirror lists are unbounded; stop doubling once the total is past any recipe's limit.
        if (out.size() > max_solids) break;
    }
    // After an early stop the remaining mirrors are absent, but the list is then longer than
    // max_solids, which a caller can test for.
    return copies;
}

}  // namespace quillmere::recipe
