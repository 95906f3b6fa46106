#include "tl-model/mesh.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "measure.hpp"
#include "messages.hpp"
#include "tl-model/limits.hpp"

namespace tl::model {

namespace {

// Judged on the raw bits: the bits of |x| order every finite value by magnitude and put
// infinities and NaNs above all of them, so one integer comparison per value judges it. The
// loops fold their verdicts into one word, without branches, so that they vectorise; which
// element failed does not matter, only whether one did.
bool coordinates_ok(const std::vector<Vertex>& vertices) {
    const auto limit = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(max_coordinate));
    const float* values = vertices.empty() ? nullptr : vertices.data()->data();
    const std::size_t n = 3 * vertices.size();
    std::int32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto magnitude =
            static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(values[i]) & 0x7FFFFFFFu);
        bad |= magnitude > limit;
    }
    return bad == 0;
}

// Whether no triangle repeats a corner, over the flat list of corners. Compilers do not vectorise
// the three comparisons within each group of three, so this compares the list with itself
// shifted by one and by two, four corners at a time, and keeps only the pairs that fall within
// one triangle: (i, i+1) where i % 3 < 2, and (i, i+2) where i % 3 = 0. The pattern repeats
// every 12 corners.
bool distinct_corners(const std::uint32_t* corners, std::size_t n) {
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    auto load = [&](std::size_t i) {
        Lanes v;
        std::memcpy(&v, corners + i, sizeof v);
        return v;
    };
    static constexpr Lanes next_in_triangle[3] = {{-1, -1, 0, -1}, {-1, 0, -1, -1}, {0, -1, -1, 0}};
    static constexpr Lanes second_next[3] = {{-1, 0, 0, -1}, {0, 0, -1, 0}, {0, -1, 0, 0}};
    Lanes repeated = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 14 <= n; i += 12) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Lanes a = load(i + 4 * k);
            repeated |= ((a == load(i + 4 * k + 1)) & next_in_triangle[k]) |
                        ((a == load(i + 4 * k + 2)) & second_next[k]);
        }
    }
    std::int32_t bad = repeated[0] | repeated[1] | repeated[2] | repeated[3];
    for (; i < n; i += 3) {
        bad |= (corners[i] == corners[i + 1]) | (corners[i + 1] == corners[i + 2]) |
               (corners[i] == corners[i + 2]);
    }
    return bad == 0;
}

bool triangles_ok(const std::vector<Triangle>& triangles, std::size_t vertex_count) {
    // Corner values are compared as signed words: the count is at most max_vertices, and a
    // corner of 2^31 or more turns negative, which the second test catches.
    const auto count = static_cast<std::int32_t>(vertex_count);
    const std::uint32_t* corners = triangles.empty() ? nullptr : triangles.data()->data();
    const std::size_t n = 3 * triangles.size();
    std::int32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::int32_t>(corners[i]);
        bad |= (c >= count) | (c < 0);
    }
    return bad == 0 && distinct_corners(corners, n);
}

}  // namespace

std::expected<void, std::string> Mesh::check() const {
    if (vertices.size() > max_vertices || triangles.size() > max_triangles) {
        return std::unexpected(std::string(msg::mesh_size));
    }
    if (!coordinates_ok(vertices)) return std::unexpected(std::string(msg::coordinate));
    if (!triangles_ok(triangles, vertices.size())) {
        return std::unexpected(std::string(msg::triangle));
    }
    return {};
}

std::optional<Bounds> Mesh::bounds() const {
    if (vertices.empty()) return std::nullopt;
    Bounds b{vertices[0], vertices[0]};
    for (const Vertex& v : vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            detail::take_min(b.min[axis], v[axis]);
            detail::take_max(b.max[axis], v[axis]);
        }
    }
    return b;
}

double Mesh::volume() const {
    const std::size_t n = vertices.size();
    auto corner = [&](std::uint32_t i) -> std::array<double, 3> {
        if (i >= n) return {0.0, 0.0, 0.0};
        return {vertices[i][0], vertices[i][1], vertices[i][2]};
    };
    double sum = 0.0;
    for (const Triangle& t : triangles) {
        const auto [x0, y0, z0] = corner(t[0]);
        const auto [x1, y1, z1] = corner(t[1]);
        const auto [x2, y2, z2] = corner(t[2]);
        sum +=
            (x0 * (y1 * z2 - z1 * y2) - y0 * (x1 * z2 - x2 * z1) + z0 * (x1 * y2 - y1 * x2)) / 6.0;
    }
    return sum;
}

}  // namespace tl::model
