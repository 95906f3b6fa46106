// The tessellations other parts of the system count on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

// One row of the figure table. The solid is held as a callable, so it is built inside the test
// body and not while the table is put together. Counts must match exactly; the volume only to
// within tolerance, which goes unread when volume is NaN.
struct Figure {
    const char* name;
    std::function<Solid()> make;
    std::size_t tris, verts;
    double volume;  // NaN: not checked
    double tolerance;
};

// NaN is unequal even to itself, so a row marked with this has to be recognised by std::isnan; an
// == against it never holds.
const double kAny = std::nan("");

class PrimitiveFigures : public ::testing::TestWithParam<Figure> {};

TEST_P(PrimitiveFigures, CountsAndVolume) {
    const Figure& f = GetParam();
    const Solid s = f.make();
    // An assertion, not an expectation: counts and volume mean nothing for a figure that failed to
    // build.
    ASSERT_EQ(s.status(), Status::NoError);
    EXPECT_EQ(s.num_tri(), f.tris);
    EXPECT_EQ(s.num_vert(), f.verts);
    if (!std::isnan(f.volume)) {
        EXPECT_NEAR(s.volume(), f.volume, f.tolerance);
    }
    // Every primitive is a closed manifold: its own mesh reads back unchanged.
    const Solid again = Solid::from_mesh(s.to_mesh());
    EXPECT_EQ(again.status(), Status::NoError);
    EXPECT_EQ(again.num_tri(), s.num_tri());
}

// Centred on the origin and listed counter-clockwise. Its area is side squared, so square(10)
// extruded by 2 gives the 200 in the table.
CrossSection square(double side) {
    const double h = side / 2;
    return CrossSection({{{-h, -h}, {h, -h}, {h, h}, {-h, h}}}, FillRule::NonZero);
}

// The counts follow from the shape. An n-gon cap takes n - 2 triangles and a straight wall two per
// edge, so a cylinder has 2n + 2(n - 2) = 4n - 4; a cone has one wall triangle per edge and one
// cap, 2n - 2. Three divisions cut a square's walls into four layers: 4 * 4 * 2 + 4 = 36 triangles
// on 5 * 4 = 20 vertices.
INSTANTIATE_TEST_SUITE_P(
    DesignFigures, PrimitiveFigures,
    ::testing::Values(
        Figure{"cube",
               [] {
                   return Solid::cube({1, 2, 3});
               },
               12, 8, 6, 1e-12},
        Figure{"sphere96", [] { return Solid::sphere(10, 96); }, 4608, 2306, 4178.26, 0.005},
        Figure{"sphere24", [] { return Solid::sphere(10, 24); }, 288, 146, kAny, 0},
        Figure{"sphere10", [] { return Solid::sphere(10, 10); }, 8 * 3 * 3, 4 * 9 + 2, kAny, 0},
        Figure{"sphere512", [] { return Solid::sphere(10, 512); }, 131072, 65538, kAny, 0},
        Figure{"cylinder48", [] { return Solid::cylinder(20, 1.5, 1.5, 48, true); }, 4 * 48 - 4, 96,
               kAny, 0},
        Figure{"cylinder3", [] { return Solid::cylinder(1, 1, 1, 3); }, 8, 6,
               3 * std::sqrt(3.0) / 4, 1e-12},
        Figure{"cone12", [] { return Solid::cylinder(2, 1, 0, 12); }, 2 * 12 - 2, 13, 2.0, 1e-12},
        Figure{"cone_on_apex", [] { return Solid::cylinder(1, 0, 1, 8); }, 14, 9, kAny, 0},
        Figure{"halfsphere96",
               [] {
                   // Half of the 4608 triangles remain, 2304, and the cut closes with a 96-gon of
                   // 94 more. The 96 equator vertices stay whole: (2306 - 96) / 2 + 96 = 1201.
                   return Solid::sphere(10, 96).trim_by_plane({0, 0, 1}, 0);
               },
               2398, 1201, kAny, 0},
        Figure{"revolve24x96",
               [] {
                   return Solid::revolve(CrossSection::circle(2, 24).translate({5, 0}), 96);
               },
               4608, 2304, kAny, 0},
        Figure{"revolve_axis_points",
               [] {
                   // The two corners on the axis stay single vertices while (3, 0) sweeps a ring
                   // of 8, hence 10 vertices and two fans of 8 triangles.
                   return Solid::revolve(
                       CrossSection({{{0, 0}, {3, 0}, {0, 3}}}, FillRule::NonZero), 8);
               },
               16, 10, kAny, 0},
        Figure{"extrude", [] { return Solid::extrude(square(10), 2); }, 12, 8, 200, 1e-9},
        Figure{"extrude_divisions", [] { return Solid::extrude(square(10), 2, 3); }, 36, 20, 200,
               1e-9},
        Figure{"extrude_apex",
               [] {
                   // A top scale of zero draws the top to one point: four walls and two base
                   // triangles, with a third of the prism's volume.
                   return Solid::extrude(square(10), 2, 0, 0, {0, 0});
               },
               6, 5, 200.0 / 3, 1e-9},
        Figure{"extrude_annulus_apex",
               [] {
                   // Each contour gets an apex vertex of its own although both lie at the same
                   // place: 48 + 2 = 50 vertices. One shared apex would pinch the surface there.
                   return Solid::extrude(CrossSection::circle(5, 24) - CrossSection::circle(3, 24),
                                         2, 0, 0, {0, 0});
               },
               96, 50, kAny, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Segments round up to a multiple of four, and each octant holds k * k triangles for k segments
// per quarter. For n = 5, k = 2 and the sphere has 32; n = 1 still gives an octahedron.
TEST(Primitives, SphereTrianglesFollowTheSegmentRule) {
    for (int n : {1, 4, 5, 8, 13, 24, 96, 100})
        EXPECT_EQ(Solid::sphere(1, n).num_tri(), 8u * ((n + 3) / 4) * ((n + 3) / 4)) << n;
}

TEST(Primitives, CylindersAndConesFollowTheSegmentRule) {
    for (int n : {3, 4, 7, 32, 96}) {
        EXPECT_EQ(Solid::cylinder(2, 1, 1, n).num_tri(), 4u * n - 4) << n;
        EXPECT_EQ(Solid::cylinder(2, 1, 0, n).num_tri(), 2u * n - 2) << n;
    }
}

TEST(Primitives, SphereRingsLieExactlyOnTheAxisPlanes) {
    const Mesh64 m = Solid::sphere(10, 96).to_mesh();
    std::size_t on_equator = 0, on_x0 = 0;
    for (std::size_t v = 0; v < m.num_vert(); ++v) {
        // Exact comparison on purpose: a coordinate taken from plain radians, such as cos(pi/2),
        // leaves about 6e-17 and would not be counted.
        on_equator += m.vert_properties[3 * v + 2] == 0.0;
        on_x0 += m.vert_properties[3 * v] == 0.0;
    }
    EXPECT_EQ(on_equator, 96u);
    EXPECT_EQ(on_x0, 96u);
    const Box b = *Solid::sphere(10, 96).bounding_box();
    EXPECT_EQ(b.max.z, 10.0);
    EXPECT_EQ(b.min.x, -10.0);
}

TEST(Primitives, CentredShapesAreCentred) {
    const Box c = *Solid::cube({2, 4, 6}, true).bounding_box();
    EXPECT_EQ(c.min.x, -1);
    EXPECT_EQ(c.max.z, 3);
    const Box y = *Solid::cylinder(20, 1.5, 1.5, 48, true).bounding_box();
    EXPECT_EQ(y.min.z, -10);
    EXPECT_EQ(y.max.z, 10);
    EXPECT_EQ(y.max.x, 1.5);
    // A cone standing on its apex has the apex at the bottom.
    const Solid apex_low = Solid::cylinder(2, 0, 1, 16);
    EXPECT_EQ(apex_low.bounding_box()->min.z, 0);
    // A positive volume shows that the faces still point outwards with the apex below.
    EXPECT_GT(apex_low.volume(), 0);
}

TEST(Primitives, TwistTurnsCounterClockwise) {
    // A right triangle turned a quarter turn at the top: its corner on +X moves to +Y.
    const Solid s = Solid::extrude(Polygons{{{0, 0}, {1, 0}, {0, 1}}}, 1, 0, 90);
    const Mesh64 m = s.to_mesh();
    bool found = false;
    for (std::size_t v = 0; v < m.num_vert(); ++v)
        found = found || (m.vert_properties[3 * v] == 0 && m.vert_properties[3 * v + 1] == 1 &&
                          m.vert_properties[3 * v + 2] == 1);
    EXPECT_TRUE(found);
    // Depends on which diagonal splits each wall. Ruled walls would enclose 1/3; the outward
    // diagonals add 1/12, 1/6 and 1/12, making 2/3. Any other choice gives less.
    EXPECT_NEAR(s.volume(), 2.0 / 3, 1e-12);
}

struct Invalid {
    const char* name;
    std::function<Solid()> make;
};

class InvalidConstructions : public ::testing::TestWithParam<Invalid> {};

// A refusal shows in the status of an ordinary, empty solid, which can still be queried.
TEST_P(InvalidConstructions, AreRefusedWithTheirStatus) {
    const Solid s = GetParam().make();
    EXPECT_EQ(s.status(), Status::InvalidConstruction);
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.num_tri(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, InvalidConstructions,
    ::testing::Values(Invalid{"negative_cube",
                              [] {
                                  return Solid::cube({-1, 1, 1});
                              }},
                      Invalid{"zero_cube",
                              [] {
                                  return Solid::cube({0, 0, 0});
                              }},
                      Invalid{"nan_cube",
                              [] {
                                  // NaN fails every ordered comparison, so a test for size <= 0
                                  // alone would let it through.
                                  return Solid::cube({std::nan(""), 1, 1});
                              }},
                      Invalid{"flat_cylinder", [] { return Solid::cylinder(0, 1); }},
                      Invalid{"negative_radius", [] { return Solid::cylinder(1, -1, 1); }},
                      Invalid{"no_radius", [] { return Solid::cylinder(1, 0, 0); }},
                      Invalid{"zero_sphere", [] { return Solid::sphere(0); }},
                      Invalid{"flat_extrusion",
                              [] { return Solid::extrude(CrossSection::circle(1), 0); }},
                      Invalid{"empty_extrusion", [] { return Solid::extrude(CrossSection(), 1); }},
                      Invalid{"negative_divisions",
                              [] { return Solid::extrude(CrossSection::circle(1), 1, -1); }},
                      Invalid{"revolve_left_half",
                              [] {
                                  return Solid::revolve(CrossSection({{{-3, 0}, {-1, 0}, {-1, 3}}},
                                                                     FillRule::NonZero),
                                                        8);
                              }},
                      Invalid{"zero_plane",
                              [] {
                                  return Solid::cube().trim_by_plane({0, 0, 0}, 0);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameters are valid in kind, so the status differs from InvalidConstruction. By the segment
// rules the sphere would need 8 * 50000 * 50000 = 20 billion triangles and the cylinder nearly 4
// billion.
TEST(Primitives, HugeSegmentCountsAreTooLarge) {
    EXPECT_EQ(Solid::sphere(1, 200000).status(), Status::ResultTooLarge);
    EXPECT_EQ(Solid::cylinder(1, 1, 1, 1'000'000'000).status(), Status::ResultTooLarge);
}

}  // namespace
}  // namespace tl::solid
