// Our engine against the reference engine (the manifold-3d package, run under Node from
// tests/oracle): the same requests must give the same status, counts and measures.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "flat_faces.hpp"
#include "oracle_client.hpp"
#include "tl-solid/solid.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::solid {
namespace {

using nlohmann::json;
using test::build;
using test::oracle_available;
using test::polygons;
using test::run_oracle;
using test::section;

// A request and whether the triangle and vertex counts must agree (they need not where the
// reference engine merges coplanar faces after a cut).
struct Case {
    // The JSON text of one request, in the form that build() and the reference both read.
    std::string request;
    bool counts = true;
};

// Writes one counter-clockwise ring centred on the origin. std::to_string prints six decimals, so
// a side of 10 gives corners at exactly 5.000000, but a half side with more decimals would be
// rounded.
json square(double side) {
    const double h = side / 2;
    return json::parse("[[[" + std::to_string(-h) + "," + std::to_string(-h) + "],[" +
                       std::to_string(h) + "," + std::to_string(-h) + "],[" + std::to_string(h) +
                       "," + std::to_string(h) + "],[" + std::to_string(-h) + "," +
                       std::to_string(h) + "]]]");
}

std::vector<Case> cases() {
    const std::string sq = square(10).dump();
    // The second ring runs clockwise, against the first, so it is a hole under NonZero as well as
    // under EvenOdd: 36 - 4 = 32 of area either way.
    const std::string annulus = R"([[[0,0],[6,0],[6,6],[0,6]],[[2,2],[2,4],[4,4],[4,2]]])";
    // The 24-segment bevel sphere at the eight corners of a box, as the rounded box is made.
    json bevel = json::array();
    {
        // Rows of the sphere's mesh are read as three values each, position only. Its vertices are
        // copied to all eight corners, so most of the hull's input points end up inside the
        // result.
        const Mesh64 m = Solid::sphere(1, 24).to_mesh();
        // The three bits of c choose the signs of x, y and z: c = 5 puts the sphere at (4, -4, 4).
        for (int c = 0; c < 8; ++c)
            for (std::size_t v = 0; v < m.num_vert(); ++v)
                bevel.push_back({m.vert_properties[3 * v] + ((c & 1) ? 4 : -4),
                                 m.vert_properties[3 * v + 1] + ((c & 2) ? 4 : -4),
                                 m.vert_properties[3 * v + 2] + ((c & 4) ? 4 : -4)});
    }
    // Zero and negative sizes, a profile crossing or wholly left of the axis, and trims lying
    // exactly on a face are here on purpose, to compare the status and the empty results too. Rows
    // ending in false are checked for everything except their counts.
    return {
        {R"({"op":"cube","size":[1,2,3]})"},
        {R"({"op":"cube","size":[0,1,1]})"},
        {R"({"op":"cube","size":[-1,1,1]})"},
        {R"({"op":"cube","size":[4,5,6],"center":true})"},
        {R"({"op":"cylinder","height":20,"low":1.5,"high":1.5,"segments":48,"center":true})"},
        {R"({"op":"cylinder","height":3,"low":2,"high":1,"segments":16})"},
        {R"({"op":"cylinder","height":2,"low":1,"high":0,"segments":12})"},
        {R"({"op":"cylinder","height":1,"low":0,"high":1,"segments":8})"},
        {R"({"op":"cylinder","height":1,"low":10,"high":10})"},
        {R"({"op":"cylinder","height":1,"low":2})"},
        {R"({"op":"cylinder","height":0,"low":1})"},
        {R"({"op":"sphere","radius":10,"segments":96})"},
        {R"({"op":"sphere","radius":10,"segments":24})"},
        {R"({"op":"sphere","radius":3,"segments":7})"},
        {R"({"op":"sphere","radius":10,"segments":512})"},
        {R"({"op":"sphere","radius":5})"},
        {R"({"op":"sphere","radius":0.3})"},
        {R"({"op":"extrude","polygons":)" + sq + R"(,"height":2})"},
        {R"({"op":"extrude","polygons":)" + sq + R"(,"height":2,"divisions":3,"twist":90})"},
        {R"({"op":"extrude","polygons":)" + sq + R"(,"height":2,"scale":[0,0]})"},
        {R"({"op":"extrude","polygons":)" + sq + R"(,"height":2,"scale":[0.5,2]})"},
        {R"({"op":"extrude","polygons":[[[0,0],[10,0],[10,10],[0,10]]],"height":2,"divisions":2,"twist":30,"scale":[2,0.5]})"},
        {R"({"op":"extrude","polygons":[[[0,0],[10,0],[10,10],[0,10]]],"height":2,"twist":-45})"},
        {R"({"op":"extrude","polygons":)" + annulus + R"(,"height":3,"divisions":1,"twist":20})"},
        {R"({"op":"extrude","polygons":)" + annulus + R"(,"height":3,"scale":[0,0]})"},
        {R"({"op":"extrude","polygons":)" + annulus + R"(,"fill":"EvenOdd","height":1})"},
        {R"({"op":"extrude","polygons":)" + sq + R"(,"height":0})"},
        {R"({"op":"revolve","polygons":[[[5,-2],[7,-2],[7,2],[5,2]]],"segments":96})"},
        {R"({"op":"revolve","polygons":[[[0,0],[3,0],[0,3]]],"segments":8})"},
        {R"({"op":"revolve","polygons":[[[-1,0],[3,0],[3,3],[-1,3]]],"segments":8})"},
        {R"({"op":"revolve","polygons":[[[1,0],[7,0],[7,1],[1,1]]]})"},
        {R"({"op":"revolve","polygons":[[[-3,0],[-1,0],[-1,3]]],"segments":8})"},
        {R"({"op":"trim","of":{"op":"sphere","radius":10,"segments":96},"normal":[0,0,1],"offset":0})"},
        {R"({"op":"trim","of":{"op":"cube","size":[1,1,1]},"normal":[0,0,1],"offset":0})"},
        {R"({"op":"trim","of":{"op":"cube","size":[1,1,1]},"normal":[0,0,1],"offset":1})"},
        {R"({"op":"trim","of":{"op":"cube","size":[1,1,1]},"normal":[0,0,2],"offset":0.5})", false},
        {R"({"op":"trim","of":{"op":"cube","size":[1,1,1]},"normal":[1,1,1],"offset":0.5})", false},
        {R"({"op":"trim","of":{"op":"sphere","radius":5,"segments":32},"normal":[0.3,-0.2,1],"offset":1.2})",
         false},
        {R"({"op":"hull","points":[[0,0,0],[1,0,0],[0,1,0],[1,1,0],[0,0,1],[1,0,1],[0,1,1],[1,1,1],[0.5,0.5,0],[0.5,0.5,0.5]]})"},
        {json{{"op", "hull"}, {"points", bevel}}.dump(), false},
        {R"({"op":"rotate","of":{"op":"cube","size":[1,2,3]},"v":[90,0,90]})"},
        {R"({"op":"scale","of":{"op":"sphere","radius":2,"segments":16},"v":[-1,2,1]})"},
        {R"({"op":"translate","of":{"op":"cube","size":[1,1,1]},"v":[5,-3,2]})"},
        {R"({"op":"compose","of":[{"op":"cube","size":[1,1,1]},{"op":"translate","of":{"op":"cube","size":[1,1,1]},"v":[3,0,0]}]})"},
    };
}

TEST(Oracle, PrimitivesMatchTheReferenceEngine) {
    if (!oracle_available())
        QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    const std::vector<Case> table = cases();
    json requests = json::array();
    for (const Case& c : table) requests.push_back(json::parse(c.request));
    // The whole table goes to Node in one run, and answers are matched to requests by position, so
    // the size check below has to pass before any answer is read.
    const std::string output = run_oracle(requests.dump());
    // With the last argument false, broken output gives a discarded value instead of an exception.
    // The next check then fails and prints what Node wrote.
    const json answers = json::parse(output, nullptr, false);
    ASSERT_TRUE(answers.is_array()) << output;
    ASSERT_EQ(answers.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Cut to 160 characters because the hull of the eight spheres lists thousands of
        // coordinates.
        SCOPED_TRACE(table[i].request.substr(0, 160));
        const json& want = answers[i];
        const Solid s = build(requests[i]);
        EXPECT_EQ(std::string(status_name(s.status())), want["status"].get<std::string>());
        // Counts depend on how flat faces are split, so they are compared only where both engines
        // are bound to split alike. The volume, area and pieces below do not depend on it.
        if (table[i].counts) {
            EXPECT_EQ(s.num_tri(), want["tris"].get<std::size_t>());
            EXPECT_EQ(s.num_vert(), want["verts"].get<std::size_t>());
        }
        const double volume = want["volume"], area = want["area"];
        // The tolerance is one part in a million for large values, with a floor for small ones: a
        // volume of 6 allows 6e-6, and an empty solid allows 1e-6 instead of zero.
        EXPECT_NEAR(s.volume(), volume, 1e-6 * std::max(1.0, std::abs(volume)));
        EXPECT_NEAR(s.surface_area(), area, 1e-6 * std::max(1.0, std::abs(area)));
        // Pieces are compared for valid solids only. An empty but valid result is included, so
        // both engines have to agree on its count as well.
        if (s.status() == Status::NoError) {
            EXPECT_EQ(s.decompose().size(), want["pieces"].get<std::size_t>());
        }
    }
}

TEST(Oracle, OffsetsMatchTheReferenceEngine) {
    if (!oracle_available())
        QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    const std::string tri = R"([[[0,0],[1,0],[0,1]]])";
    const std::string sq = square(10).dump();
    // The square is grown and shrunk with several segment counts, one that is not a multiple of
    // four, and with none given. The right triangle has two 45 degree corners, where the miter
    // limits of 2 and 10 give different shapes.
    const std::vector<std::string> table = {
        R"({"op":"offset","polygons":)" + sq + R"(,"delta":1,"segments":96})",
        R"({"op":"offset","polygons":)" + sq + R"(,"delta":1,"segments":24})",
        R"({"op":"offset","polygons":)" + sq + R"(,"delta":1,"segments":7})",
        R"({"op":"offset","polygons":)" + sq + R"(,"delta":1})",
        R"({"op":"offset","polygons":)" + sq + R"(,"delta":-1,"segments":96})",
        R"({"op":"offset","polygons":)" + sq + R"(,"delta":0.001,"segments":96})",
        R"({"op":"offset","polygons":)" + tri + R"(,"delta":1,"segments":96})",
        R"({"op":"offset","polygons":)" + tri + R"(,"delta":1,"join":"Miter","miter":2})",
        R"({"op":"offset","polygons":)" + tri + R"(,"delta":1,"join":"Miter","miter":10})",
        R"({"op":"offset","polygons":)" + tri + R"(,"delta":0.5,"join":"Square"})",
        R"({"op":"offset","polygons":[[[0,0],[6,0],[6,6],[0,6]],[[2,2],[2,4],[4,4],[4,2]]],"delta":0.5,"segments":32})",
    };
    json requests = json::array();
    for (const std::string& r : table) requests.push_back(json::parse(r));
    const json answers = json::parse(run_oracle(requests.dump()), nullptr, false);
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i]);
        const json& r = requests[i];
        // These defaults stand in for fields a request leaves out: round joins, a miter limit of 2
        // and 0 segments. They must agree with the ones the reference side applies, or the two
        // would offset by different rules.
        const std::string join = r.value("join", "Round");
        const CrossSection s = section(r).offset(r["delta"],
                                                 join == "Miter"    ? JoinType::Miter
                                                 : join == "Square" ? JoinType::Square
                                                                    : JoinType::Round,
                                                 r.value("miter", 2.0), r.value("segments", 0));
        // Vertex counts must match exactly, which holds only if both engines put the same number
        // of points on each rounded corner.
        EXPECT_EQ(s.num_vert(), answers[i]["verts"].get<std::size_t>());
        EXPECT_EQ(s.num_contour(), answers[i]["contours"].get<std::size_t>());
        // The allowance is absolute, not relative as for the solids. That suits this table, where
        // the largest area is a little under 144, the square of side 12.
        EXPECT_NEAR(s.area(), answers[i]["area"].get<double>(), 1e-4);
    }
}

TEST(Oracle, TriangleCountsMatchTheReferenceEngine) {
    if (!oracle_available())
        QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    // Awkward input for an ear cutter: a corner on a straight edge, a bow tie that crosses itself,
    // a clockwise square, a hole, a hole touching the outline at a corner, and slivers about 1e-14
    // high. The count shows whether such corners are kept or dropped.
    const std::vector<std::string> table = {
        R"([[[0,0],[1,0],[1,1],[0,1]]])",
        R"([[[0,0],[1,0],[2,0],[2,2],[0,2]]])",
        R"([[[0,0],[1,1],[1,0],[0,1]]])",
        R"([[[0,0],[0,1],[1,1],[1,0]]])",
        R"([[[0,0],[4,0],[4,4],[0,4]],[[1,1],[1,3],[3,3],[3,1]]])",
        R"([[[0,0],[4,0],[4,4],[0,4]],[[0,0],[1,2],[2,1]]])",
        R"([[[0,0],[1,0],[1,1e-14],[0.5,1e-13]]])",
        R"([[[0,0],[1,-1e-15],[2,0],[2,2],[0,2]]])",
        R"([[[0,0],[3,0],[3,3],[0,3],[2,1],[1,1]]])",
    };
    json requests = json::array();
    for (const std::string& p : table)
        requests.push_back({{"op", "triangulate"}, {"polygons", json::parse(p)}});
    const json answers = json::parse(run_oracle(requests.dump()), nullptr, false);
    ASSERT_TRUE(answers.is_array());
    // Only the number of triangles is compared here, so a different choice of diagonal passes. The
    // tests further down look at the shapes.
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i]);
        const auto ours = triangulate_polygons(polygons(json::parse(table[i])));
        ASSERT_TRUE(ours.has_value()) << ours.error();
        EXPECT_EQ(ours->size(), answers[i]["triangles"].get<std::size_t>());
    }
}

// The smallest angle of each triangle, in degrees, sorted.
std::vector<double> smallest_angles(const Polygons& rings, const std::vector<Triangle>& triangles) {
    // Triangle indices count corners through all rings in order, so the rings are joined into one
    // list: after an outline of 96 corners, the first corner of the hole is index 96.
    std::vector<Vec2> points;
    for (const auto& ring : rings) points.insert(points.end(), ring.begin(), ring.end());
    std::vector<double> out;
    for (const Triangle& t : triangles) {
        double smallest = 180;
        for (int k = 0; k < 3; ++k) {
            // Takes the angle at corner k between the edges to the other two corners, whose
            // indices wrap round with % 3.
            const Vec2 a = points[t[k]], u = points[t[(k + 1) % 3]] - a,
                       w = points[t[(k + 2) % 3]] - a;
            const double lu = std::hypot(u.x, u.y), lw = std::hypot(w.x, w.y);
            // An edge of length zero has no direction. Its cosine is set to 1, so the angle is 0
            // and a collapsed triangle ranks as the worst instead of causing a division by zero.
            const double c = lu > 0 && lw > 0 ? (u.x * w.x + u.y * w.y) / (lu * lw) : 1;
            // Rounding can push the cosine of nearly parallel edges just past 1, where acos gives
            // NaN. The clamp prevents that.
            smallest =
                std::min(smallest, std::acos(std::clamp(c, -1.0, 1.0)) * 180 / std::numbers::pi);
        }
        out.push_back(smallest);
    }
    // Sorted ascending, so front() is the worst triangle and the entry at size / 20 marks the 5th
    // percentile.
    std::sort(out.begin(), out.end());
    return out;
}

// The corners of a regular polygon with radius r around c, starting at angle 0. Clockwise rings
// serve as holes, as the triangulator tells a hole from an outline by its direction.
SimplePolygon regular(double r, int n, Vec2 c = {}, bool clockwise = false) {
    SimplePolygon out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n * (clockwise ? -1 : 1);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// The flat faces of Booleans' results with at least 8 corners, as the cuts left them: those of
// a union of a cube and its copy turned 30 degrees about z alone, or those of the others.
std::vector<std::pair<std::string, Polygons>> boolean_faces(bool turned_cubes) {
    // Cuts 25 holes one at a time, so the top and bottom faces pass through 25 Booleans. The
    // cylinders are 20 high and centred, and stick out 5 on both sides of the plate of thickness
    // 10, which keeps their ends off its faces.
    const Solid plate = [] {
        Solid out = Solid::cube({100, 100, 10}, true);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                out = out - Solid::cylinder(20, 1.5, -1, 48, true)
                                .translate({-40.0 + 20 * i, -40.0 + 20 * j, 0});
        return out;
    }();
    const Solid cube = Solid::cube({20, 20, 20}, true);
    std::vector<std::pair<const char*, Solid>> results;
    if (turned_cubes) {
        // The turned cubes are kept apart from the other solids so that their tied corners are
        // judged by a test of their own.
        results = {{"turned_cubes", cube + cube.rotate(0, 0, 30)}};
    } else {
        // Between them these give flat faces with many holes, faces with an arc bitten out, and
        // round ends notched by a box.
        results = {
            {"plate", plate},
            {"cube_less_sphere", cube - Solid::sphere(12, 48).translate({10, 10, 10})},
            {"cylinder_less_cube", Solid::cylinder(10, 10, -1, 96) - cube.translate({10, 3, 0})},
            {"cylinders_crossed", Solid::cylinder(30, 8, -1, 64, true) +
                                      Solid::cylinder(30, 8, -1, 64, true).rotate(90, 0, 0)},
        };
    }
    std::vector<std::pair<std::string, Polygons>> out;
    for (const auto& [name, solid] : results) {
        const Mesh64 mesh = solid.to_mesh();
        std::vector<std::array<double, 3>> vertices;
        for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
            // A row holds num_prop values, and the position is the first three. Stepping by
            // num_prop keeps this right if a solid carries more properties.
            const double* p = &mesh.vert_properties[v * mesh.num_prop];
            vertices.push_back({p[0], p[1], p[2]});
        }
        // The mesh's 64-bit indices are narrowed to 32 bits for flat_faces, which is ample for
        // solids of this size.
        std::vector<std::array<std::uint32_t, 3>> triangles;
        for (std::size_t t = 0; t < mesh.num_tri(); ++t)
            triangles.push_back({std::uint32_t(mesh.tri_verts[3 * t]),
                                 std::uint32_t(mesh.tri_verts[3 * t + 1]),
                                 std::uint32_t(mesh.tri_verts[3 * t + 2])});
        // Numbering starts again for each solid, so a failing case reads like plate_face_1. It
        // follows the order in which flat_faces lists the faces.
        int k = 0;
        for (Polygons& face : test::flat_faces(vertices, triangles, 8))
            out.emplace_back(std::string(name) + "_face_" + std::to_string(k++), std::move(face));
    }
    return out;
}

// The same triangle count as the reference engine's triangulator on every polygon of the
// table, and smallest angles (the least, and the 5th percentile) no worse than its own less
// half a degree.
void expect_angles_like_the_reference(const std::vector<std::pair<std::string, Polygons>>& table) {
    // Sends all polygons in one run. The "indices" flag asks for the triangles themselves, where
    // the count alone would say nothing about their angles.
    json requests = json::array();
    for (const auto& [name, rings] : table) {
        json polys = json::array();
        for (const auto& ring : rings) {
            json r = json::array();
            for (const Vec2& p : ring) r.push_back({p.x, p.y});
            polys.push_back(r);
        }
        // The rings are sent in their given order, since the indices that come back are looked up
        // in the same joined list of corners as our own.
        requests.push_back({{"op", "triangulate"}, {"polygons", polys}, {"indices", true}});
    }
    const json answers = json::parse(run_oracle(requests.dump()), nullptr, false);
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [name, rings] = table[i];
        SCOPED_TRACE(name);
        const auto ours = triangulate_polygons(rings);
        // A failed ASSERT leaves this helper at once, so the polygons after the first failing one
        // are not checked.
        ASSERT_TRUE(ours.has_value()) << ours.error();
        std::vector<Triangle> theirs;
        for (const json& t : answers[i]["indices"])
            theirs.push_back(
                {t[0].get<std::uint32_t>(), t[1].get<std::uint32_t>(), t[2].get<std::uint32_t>()});
        // Must come before the angles: only with equal counts does the same rank in both sorted
        // lists mean the same share of the triangles.
        ASSERT_EQ(ours->size(), theirs.size());
        const std::vector<double> a = smallest_angles(rings, *ours),
                                  b = smallest_angles(rings, theirs);
        // The worst angles are compared by value and not triangle by triangle, so another diagonal
        // is accepted if it is as good. With 30 degrees on their side, ours may go down to 29.5.
        EXPECT_GE(a.front(), b.front() - 0.5);
        // An outline with one hole, 96 corners each, has 192 triangles, so this compares the tenth
        // smallest angle. Below 20 triangles the index is 0 and the check repeats the one above.
        EXPECT_GE(a[a.size() / 20], b[b.size() / 20] - 0.5);
    }
}

// A polygon written as `case NAME RINGS`, then per ring `N x1 y1 ... xN yN`.
Polygons read_polygon(const std::string& file) {
    // The path is built from a folder set at compile time, so the test does not depend on the
    // directory it is started in.
    std::ifstream in(std::string(QM_SOLID_TEST_DATA) + "/" + file);
    std::string word, name;
    // Starts at zero so that a file that cannot be opened gives no rings instead of a random
    // number of them.
    std::size_t rings = 0;
    in >> word >> name >> rings;
    Polygons out(rings);
    for (SimplePolygon& ring : out) {
        std::size_t n = 0;
        in >> n;
        // Each ring is sized from its own count before its points are read, so a wrong count
        // shifts every number after it.
        ring.resize(n);
        for (Vec2& p : ring) in >> p.x >> p.y;
    }
    // The stream state catches a file that ends early or holds something other than a number, and
    // the emptiness test catches one with no rings. The check does not stop the caller, which
    // still gets what was read.
    EXPECT_TRUE(in && !out.empty()) << file;
    return out;
}

// Bands between an outline and its inset (the rims of rounded edges), a glyph-like outline with
// counters, a star's band, a cap with many holes and the faces Booleans cut: the reference
// engine's triangulator picks ears by quality too, and ours gives as many triangles and
// smallest angles (the least, and the 5th percentile) no worse than its own less half a degree.
TEST(Oracle, SmallestAnglesMatchTheReferenceEngine) {
    if (!oracle_available())
        QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    // A ring of 2 * n corners that alternate between the outer radius (even i) and the inner one.
    // With n = 12 that is 24 corners, 15 degrees apart.
    auto star = [](double outer, double inner, int n, bool clockwise) {
        SimplePolygon out;
        for (int i = 0; i < 2 * n; ++i) {
            const double a = std::numbers::pi * i / n * (clockwise ? -1 : 1),
                         r = i % 2 ? inner : outer;
            out.push_back({r * std::cos(a), r * std::sin(a)});
        }
        return out;
    };
    // A square outline, to which the loop adds 25 clockwise holes. Their centres run from -47.5 to
    // 47.5, so the outermost holes of radius 1.5 come within 1 of the edge, and long thin
    // triangles there are hard to avoid.
    Polygons plate{{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            plate.push_back(regular(1.5, 48, {-47.5 + 23.75 * i, -47.5 + 23.75 * j}, true));
    // Each band pairs a counter-clockwise outline with a slightly smaller clockwise copy. Band_96
    // is only 0.2 wide, with edges about 0.65 long, so joining corners that are not opposite each
    // other quickly gives slivers.
    std::vector<std::pair<std::string, Polygons>> table = {
        {"band_96", {regular(10, 96), regular(9.8, 96, {}, true)}},
        {"band_48", {regular(8, 48), regular(7.6, 48, {}, true)}},
        {"band_8", {regular(8, 8), regular(7, 8, {}, true)}},
        {"star_band", {star(12, 7, 12, false), star(11.6, 6.8, 12, true)}},
        {"glyph",
         {{{0, 0}, {6, 0}, {8, 1.5}, {8, 3.5}, {7, 4}, {8, 4.5}, {8, 6.5}, {6, 8}, {0, 8}},
          {{2, 6.6}, {5.5, 6.6}, {6, 6}, {6, 5.5}, {5.5, 4.8}, {2, 4.8}},
          {{2, 3.2}, {5.5, 3.2}, {6, 2.6}, {6, 2}, {5.5, 1.4}, {2, 1.4}}}},
        {"cap_25_holes", plate},
        // A serif font's rim band, where a hole's ray meets the upright edge of a serif's step
        // just above its lower corner: a keyhole to the far corner left a sliver of 0.96 degrees.
        {"serif_band", read_polygon("band-glyph-serif-3.txt")},
    };
    const auto faces = boolean_faces(false);
    // Guards the test itself: if the Booleans or flat_faces gave few faces or none, the comparison
    // below would pass without having tested them.
    EXPECT_GE(faces.size(), 10u);
    table.insert(table.end(), faces.begin(), faces.end());
    expect_angles_like_the_reference(table);
}

// The top and bottom faces of the turned cubes' union are a 16-corner star, symmetric enough
// that its last four corners tie: two ears of equal cost, and the one cut first decides the
// diagonal (cut by the lower corner, it left 21.2 degrees where the reference leaves 30).
TEST(Oracle, TiedEarsOnASymmetricBooleanFaceGiveTheBetterDiagonal) {
    if (!oracle_available())
        QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    // A 16-corner outline without holes gives 14 triangles, so both angle checks look at the
    // single worst one. One badly chosen diagonal is enough to fail.
    expect_angles_like_the_reference(boolean_faces(true));
}

}  // namespace
}  // namespace tl::solid
