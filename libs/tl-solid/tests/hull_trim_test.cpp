// Convex hulls of awkward point sets, and trims that must close their cut.
#include <gtest/gtest.h>

#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

// Exports the solid and imports the result again, so the importer's own manifold check proves the
// surface closed. A failed ASSERT returns from this helper only, and the calling test goes on.
void expect_closed(const Solid& s) {
    ASSERT_EQ(s.status(), Status::NoError);
    EXPECT_EQ(Solid::from_mesh(s.to_mesh()).status(), Status::NoError);
}

TEST(Hull, LatticeWithManyCoplanarPointsIsItsBox) {
    std::vector<Vec3> points;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k <= 4; ++k) points.push_back({double(i), double(j), double(k)});
    // The point (2, 2, 2) is already in the lattice and lies inside it, so neither copy may become
    // a corner. The box has side 4: volume 4 * 4 * 4 = 64 and area 6 * 16 = 96.
    points.push_back({2, 2, 2});  // a duplicate
    const Solid h = Solid::hull(points);
    expect_closed(h);
    EXPECT_DOUBLE_EQ(h.volume(), 64);
    EXPECT_DOUBLE_EQ(h.surface_area(), 96);
    const Box b = *h.bounding_box();
    EXPECT_EQ(b.max.x, 4);
    EXPECT_EQ(b.min.z, 0);
}

TEST(Hull, OfASolidsVertices) {
    const Solid h = Solid::sphere(3, 48).hull();
    expect_closed(h);
    EXPECT_NEAR(h.volume(), Solid::sphere(3, 48).volume(), 1e-9);
    EXPECT_EQ(h.num_vert(), Solid::sphere(3, 48).num_vert());
}

TEST(Hull, PointSetsWithoutVolumeAreEmpty) {
    const std::vector<Vec3> flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.2, 0}};
    const std::vector<Vec3> line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    const std::vector<Vec3> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Leaving out the NaN row, three points remain, and those span no volume.
    const std::vector<Vec3> with_nan{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, std::nan("")}};
    for (const auto* p : {&flat, &line, &three, &with_nan}) {
        const Solid h = Solid::hull(*p);
        // A point set without volume is no error: the result is empty and its status stays
        // NoError.
        EXPECT_EQ(h.status(), Status::NoError);
        EXPECT_TRUE(h.is_empty());
    }
}

TEST(Trim, CutsCloseWithANewSourceAndKeepTheRest) {
    const Solid cube = Solid::cube({2, 2, 2}, true).as_new_source();
    const Solid cut = cube.trim_by_plane({1, 2, 3}, 0.4);
    expect_closed(cut);
    const auto ids = cut.to_mesh().run_source_id;
    ASSERT_EQ(ids.size(), 2u);
    // Runs are exported by ascending source id, so the cube's id comes first and the cut face's
    // new id second.
    EXPECT_EQ(ids[0], cube.source_id());
    // The other side of the same plane makes up the rest.
    const Solid rest = cube.trim_by_plane({-1, -2, -3}, -0.4);
    // Negating both the normal and the offset names the same plane with the other side kept, so
    // the two volumes must add up to the cube's 2 * 2 * 2 = 8.
    expect_closed(rest);
    EXPECT_NEAR(cut.volume() + rest.volume(), 8, 1e-12);
}

TEST(Trim, PlanesThroughVerticesAndFacesCutCleanly) {
    const Solid sphere = Solid::sphere(5, 32);
    // The heights run from the sphere's lowest point at -5, through its middle and a hair above
    // it, to 4.999, which leaves only a tiny tip.
    for (const double z : {-5.0, -2.5, 0.0, 1e-9, 4.999})
        expect_closed(sphere.trim_by_plane({0, 0, 1}, z));
    // A torus-like ring cut through its hole leaves two caps per piece.
    const Solid ring = Solid::revolve(CrossSection::circle(1, 16).translate({3, 0}), 32);
    const Solid half = ring.trim_by_plane({0, 1, 0}, 0);
    expect_closed(half);
    EXPECT_NEAR(half.volume(), ring.volume() / 2, 1e-9);
    // The two caps belong to one C-shaped half, so there is a single piece.
    EXPECT_EQ(half.decompose().size(), 1u);
    const Solid slab = ring.trim_by_plane({0, 0, 1}, 0.2);
    expect_closed(slab);
    EXPECT_TRUE(Solid::cube().trim_by_plane({0, 0, 1}, 2).is_empty());
}

}  // namespace
}  // namespace tl::solid
