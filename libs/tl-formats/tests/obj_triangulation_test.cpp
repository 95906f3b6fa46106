// Triangulation judged by geometry: a face's triangles cover its area and keep its orientation.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "invariants.hpp"
#include "tl-formats/obj.hpp"

namespace tl::formats {
namespace {

using P = std::array<double, 2>;

struct Polygon {
    std::string name;
    std::vector<P> points;  // counter-clockwise unless `clockwise`
    bool clockwise = false;
    // A ring that touches itself: the clipping may leave a sliver wound against the face where
    // the ring meets itself, so only the signed coverage is judged.
    bool touching = false;
};
void PrintTo(const Polygon& p, std::ostream* os) { *os << p.name; }

double shoelace(const std::vector<P>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P& u = p[i];
        const P& v = p[(i + 1) % p.size()];
        a += u[0] * v[1] - v[0] * u[1];
    }
    return a / 2;
}

std::vector<Polygon> polygons() {
    std::vector<Polygon> v;
    v.push_back({"convex_hexagon", {{0, 0}, {4, 0}, {6, 3}, {4, 6}, {0, 6}, {-2, 3}}});
    v.push_back({"l_shape", {{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}}});
    v.push_back({"l_shape_from_reflex_corner", {{2, 2}, {2, 6}, {0, 6}, {0, 0}, {6, 0}, {6, 2}}});
    std::vector<P> star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 2.0 : 5.0, a = i * std::numbers::pi / 5;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    v.push_back({"star", star});
    std::vector<P> comb;
    for (int i = 0; i < 6; ++i) comb.insert(comb.end(), {{i * 2.0, 0}, {i * 2.0 + 1, 5}});
    comb.push_back({11, -2});
    comb.push_back({0, -2});
    std::reverse(comb.begin(), comb.end());
    v.push_back({"comb", comb});
    // Two squares meeting at the corner (2, 2), walked as one ring.
    v.push_back({"self_touching", {{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}}, false, true});
    v.push_back({"clockwise_l_shape", {{0, 0}, {0, 6}, {2, 6}, {2, 2}, {6, 2}, {6, 0}}, true});
    return v;
}

// The polygon on the tilted plane z = 0.5 x + 0.25 y, as one face; `extra` adds a tetrahedron so
// that even small faces leave a solid.
std::string obj_of(const std::vector<P>& points) {
    std::string s = "v 100 100 100\nv 101 100 100\nv 100 101 100\nv 100 100 101\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    for (const P& p : points) s += fmt::format("v {} {} {}\n", p[0], p[1], 0.5 * p[0] + 0.25 * p[1]);
    s += "g face\nf";
    for (std::size_t i = 0; i < points.size(); ++i) s += fmt::format(" {}", 5 + i);
    return s + "\n";
}

std::expected<ImportedModel, std::string> read_checked(const std::string& text) {
    auto m = read_obj(testing::bytes_of(text), {});
    if (m) {
        EXPECT_TRUE(testing::holds_reader_invariants(*m));
    }
    return m;
}

class Triangulation : public ::testing::TestWithParam<Polygon> {};

TEST_P(Triangulation, CoversTheFaceAndKeepsItsOrientation) {
    const Polygon& poly = GetParam();
    const auto m = read_checked(obj_of(poly.points));
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->objects[0].parts.size(), 2u);
    const auto& mesh = m->objects[0].parts[1].mesh;
    EXPECT_EQ(mesh.triangles.size(), poly.points.size() - 2);
    double area = 0;
    for (const auto& t : mesh.triangles) {
        // Signed area in the xy projection; the tilt keeps the projection's orientation.
        const auto& a = mesh.vertices[t[0]];
        const auto& b = mesh.vertices[t[1]];
        const auto& c = mesh.vertices[t[2]];
        const double s = ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1])) / 2;
        if (!poly.touching) {
            EXPECT_EQ(s < 0, poly.clockwise) << "triangle flips the face";
        }
        area += s;
    }
    EXPECT_NEAR(area, shoelace(poly.points), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Polygons, Triangulation, ::testing::ValuesIn(polygons()),
                         [](const auto& info) { return info.param.name; });

TEST(Triangulation, ConvexPentagonIsFanned) {
    const auto m = read_checked("v 0 0 0\nv 2 0 0\nv 3 2 0\nv 1 3 0\nv -1 2 0\nf 1 2 3 4 5\nf 1 5 4\n");
    ASSERT_TRUE(m.has_value()) << m.error();
    const auto& t = m->objects[0].parts[0].mesh.triangles;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], (tl::model::Triangle{0, 1, 2}));
    EXPECT_EQ(t[1], (tl::model::Triangle{0, 2, 3}));
    EXPECT_EQ(t[2], (tl::model::Triangle{0, 3, 4}));
}

TEST(Triangulation, BowTieIsEarClipped) {
    // The quad 1 2 3 4 crosses itself; a fan from corner 0 would give (0, 1, 2), (0, 2, 3).
    const auto m = read_checked("v 0 0 0\nv 2 2 0\nv 2 0 0\nv 0 2 0\nv 0 0 5\nf 1 2 3 4\nf 1 2 5\nf 2 3 5\n");
    ASSERT_TRUE(m.has_value()) << m.error();
    const auto& t = m->objects[0].parts[0].mesh.triangles;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NE(t[0], (tl::model::Triangle{0, 1, 2}));
}

TEST(Triangulation, WorkBudgetRunsOutThenFans) {
    // A zigzag of 12,000 corners costs more than the file's budget; the L-shape after it is then
    // fanned from its first corner, which the reflex start makes visible.
    std::string s;
    const int teeth = 6000;
    for (int i = 0; i < teeth; ++i) s += fmt::format("v {} 0 0\nv {} 5 0\n", i * 2, i * 2 + 1);
    s += fmt::format("v {} -2 0\nv 0 -2 0\n", teeth * 2);
    s += "f";
    for (int i = 1; i <= 2 * teeth + 2; ++i) s += fmt::format(" {}", i);
    s += "\nv 2 2 9\nv 2 6 9\nv 0 6 9\nv 0 0 9\nv 6 0 9\nv 6 2 9\ng l\nf -6 -5 -4 -3 -2 -1\n";
    const auto m = read_checked(s);
    ASSERT_TRUE(m.has_value()) << m.error();
    const auto& parts = m->objects[0].parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].mesh.triangles.size(), 2u * teeth);
    const auto& l = parts[1].mesh.triangles;
    ASSERT_EQ(l.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(l[i], (tl::model::Triangle{0, i + 1, i + 2}));
}

// Faces of many corners, covered whole, with no crowd of triangles as long as the face is wide:
// a fan of them costs the repair's voxel passes their boxes, minutes for a million corners.
struct LargeFace {
    const char* name;
    int corners;
    double inner;  // the radius of every other corner, of 50
};
void PrintTo(const LargeFace& f, std::ostream* os) { *os << f.name; }

struct LargeFaces : ::testing::TestWithParam<LargeFace> {};

TEST_P(LargeFaces, AreCutIntoTrianglesNoLongerThanTheirNeighbourhood) {
    const LargeFace& face = GetParam();
    std::string s;
    std::vector<P> ring;
    for (int k = 0; k < face.corners; ++k) {
        const double a = 2 * std::numbers::pi * k / face.corners, r = k % 2 ? face.inner : 50.0;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
        s += fmt::format("v {:.6f} {:.6f} 0\n", ring.back()[0], ring.back()[1]);
    }
    s += "v 0 0 -10\nf";
    for (int k = 1; k <= face.corners; ++k) s += fmt::format(" {}", k);
    s += fmt::format("\nf 1 {} 2\n", face.corners + 1);
    const auto m = read_checked(s);
    ASSERT_TRUE(m.has_value()) << m.error();
    const auto& mesh = m->objects[0].parts[0].mesh;
    ASSERT_EQ(mesh.triangles.size(), std::size_t(face.corners - 2 + 1));
    std::size_t across = 0;
    double area = 0;
    for (std::size_t t = 0; t + 1 < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        double longest = 0;
        for (int k = 0; k < 3; ++k) {
            const auto& a = mesh.vertices[tri[k]];
            const auto& b = mesh.vertices[tri[(k + 1) % 3]];
            longest = std::max(longest, std::hypot(double(a[0]) - b[0], double(a[1]) - b[1]));
        }
        across += longest > 60;
        const auto& a = mesh.vertices[tri[0]];
        const auto& b = mesh.vertices[tri[1]];
        const auto& c = mesh.vertices[tri[2]];
        area += ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1])) / 2;
    }
    EXPECT_LE(across, 64u);
    if (face.inner == 50.0) EXPECT_NEAR(area, shoelace(ring), 1e-3 * std::fabs(shoelace(ring)));
}
INSTANTIATE_TEST_SUITE_P(Table, LargeFaces,
                         ::testing::Values(LargeFace{"a circle of 100,000 corners", 100'000, 50.0},
                                           LargeFace{"a star of 40,000 corners past the clipping budget", 40'000,
                                                     20.0}));

}  // namespace
}  // namespace tl::formats
