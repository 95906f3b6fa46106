// Checks shared by the tests of generated shapes: closed 2-manifold meshes, building a shape
// object, and the same build at one and at eight threads.
#pragma once

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"
#include "tl-kernel/shapes.hpp"

namespace tl::kernel::tests {

// Every directed edge appears once and its reverse once: closed, oriented, manifold.
inline void expect_closed_manifold(const solid::Solid& s) {
    ASSERT_EQ(s.status(), solid::Status::NoError);
    const solid::Mesh64 mesh = s.to_mesh();
    ASSERT_GT(mesh.num_tri(), 0u);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> directed;
    directed.reserve(mesh.tri_verts.size());
    for (std::size_t t = 0; t < mesh.num_tri(); ++t) {
        for (int c = 0; c < 3; ++c)
            directed.emplace_back(mesh.tri_verts[3 * t + c], mesh.tri_verts[3 * t + (c + 1) % 3]);
    }
    std::sort(directed.begin(), directed.end());
    EXPECT_EQ(std::adjacent_find(directed.begin(), directed.end()), directed.end())
        << "an edge is used twice in one direction";
    for (const auto& [a, b] : directed) {
        if (!std::binary_search(directed.begin(), directed.end(), std::pair{b, a})) {
            ADD_FAILURE() << "edge " << a << "-" << b << " has no partner";
            return;
        }
    }
    EXPECT_GT(s.volume(), 0);
}

inline solid::Solid build(std::string_view text) {
    const json::Value shape = parse(text);
    auto built = parse_shape(shape);
    if (!built) {
        ADD_FAILURE() << built.error() << " for " << text;
        return solid::Solid();
    }
    return *built;
}

inline std::string build_error(std::string_view text) {
    const json::Value shape = parse(text);
    auto built = parse_shape(shape);
    return built ? std::string("(built)") : built.error();
}

// The shape's mesh built with the pool limited to `threads`.
inline solid::Mesh64 mesh_at(std::string_view text, int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(threads));
    return build(text).to_mesh();
}

inline void expect_same_at_1_and_8_threads(std::string_view text) {
    const solid::Mesh64 one = mesh_at(text, 1);
    const solid::Mesh64 eight = mesh_at(text, 8);
    EXPECT_EQ(one.vert_properties, eight.vert_properties) << text;
    EXPECT_EQ(one.tri_verts, eight.tri_verts) << text;
}

// A shape object with a refusal or a build, and what it must answer.
struct ShapeRow {
    const char* name;
    std::string shape;
    std::string sentence;  // "(built)" when it must build
};
inline void PrintTo(const ShapeRow& row, std::ostream* out) {
    *out << row.name;
}
// The rows of every generated kind; the test body lives in loft_test.cpp, each kind's file
// instantiates it with its rows.
class ShapeRows : public testing::TestWithParam<ShapeRow> {};

// A shape object of `kind` with the members `keys` (text without braces).
inline std::string shape_of(std::string_view kind, std::string_view keys) {
    return R"({"kind":")" + std::string(kind) + R"(",)" + std::string(keys) + "}";
}

}  // namespace tl::kernel::tests
