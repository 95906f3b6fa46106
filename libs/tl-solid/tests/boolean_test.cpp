// Booleans on the cases users make all day: touching, coplanar, flush, mirrored, chained.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <set>
#include <thread>
#include <utility>

#include "boolean_checks.hpp"
#include "boolean_topology.hpp"
#include "cancel_probe.hpp"
#include "fixtures.hpp"
#include "menger.hpp"
#include "node.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

using test::bodies;
using test::clean_fault;
using test::membrane_fault;

Solid box(Vec3 size, Vec3 at = {}) {
    return Solid::cube(size).translate(at);
}

// Expected figures as the reference engine gives them.
struct Convention {
    const char* name;
    std::function<Solid()> make;
    double volume, area;
    std::size_t pieces;
    long genus;
};

class Conventions : public ::testing::TestWithParam<Convention> {};

TEST_P(Conventions, MatchTheReferenceEngine) {
    const Convention& c = GetParam();
    const Solid s = c.make();
    ASSERT_EQ(s.status(), Status::NoError);
    EXPECT_EQ(clean_fault(s), "");
    EXPECT_NEAR(s.volume(), c.volume, 1e-9);
    EXPECT_NEAR(s.surface_area(), c.area, 1e-9);
    EXPECT_EQ(s.decompose().size(), c.pieces);
    EXPECT_EQ(test::genus(s), c.genus);
}

const Solid unit = Solid::cube();
const Solid two = Solid::cube({2, 2, 2});

// Bars of a Menger sponge: 3 wide, 29.7 long, along z, y and x, centred on the given line.
Solid z_bar(double x, double y) {
    return Solid::cube({3, 3, 29.7}, true).translate({x, y, 0});
}
Solid y_bar(double x, double z) {
    return Solid::cube({3, 29.7, 3}, true).translate({x, 0, z});
}
Solid x_bar(double y, double z) {
    return Solid::cube({29.7, 3, 3}, true).translate({0, y, z});
}

// A square cone turned so that its slanted faces are not axis-aligned, and its mirror image,
// which is the same solid triangulated the other way.
Solid cone() {
    return Solid::cylinder(1, 1, -1, 6, true).rotate(0, 0, 270).translate({0, -1, -1});
}

// An octagonal plate 1 thick, of radius 2, turned onto its side: its caps at x = ±0.5.
Solid plate_on_its_side() {
    return Solid::cylinder(1, 2, 2, 8, true).rotate(270, 270, 270);
}
const double kPlateVolume = 8 * std::sqrt(2.0);
const double kPlateArea = 16 * std::sqrt(2.0) + 32 * std::sin(std::numbers::pi / 8);
Solid plate_cut_by_prism(bool mirrored) {
    const Solid plate = plate_on_its_side();
    return (mirrored ? plate.scale({-1, 1, 1}) : plate) - Solid::cylinder(1, 1, 1, 3, true);
}
// The octagon's area less the prism's part inside the plate; the octagon's faces less the
// prism's two ends there, plus its four walls inside.
const double kPlateCutVolume = kPlateVolume - 2 * std::sqrt(3.0) / 3;
const double kPlateCutArea = kPlateArea + 4 * std::sqrt(3.0) / 3;

INSTANTIATE_TEST_SUITE_P(
    Cases, Conventions,
    ::testing::Values(
        Convention{"sharing_a_face_unite",
                   [] {
                       return unit + box({1, 1, 1}, {1, 0, 0});
                   },
                   2, 10, 1, 0},
        Convention{"sharing_an_edge_stay_two",
                   [] {
                       return unit + box({1, 1, 1}, {1, 1, 0});
                   },
                   2, 12, 2, -1},
        Convention{"sharing_a_vertex_stay_two",
                   [] {
                       return unit + box({1, 1, 1}, {1, 1, 1});
                   },
                   2, 12, 2, -1},
        Convention{"overlapping_corners",
                   [] {
                       return unit + box({1, 1, 1}, {0.5, 0.5, 0.5});
                   },
                   1.875, 10.5, 1, 0},
        Convention{"overlapping_by_half",
                   [] {
                       return unit + box({1, 1, 1}, {0.5, 0, 0});
                   },
                   1.5, 8, 1, 0},
        Convention{"same_solid_union", [] { return two + two; }, 8, 24, 1, 0},
        Convention{"same_solid_intersection", [] { return two ^ two; }, 8, 24, 1, 0},
        Convention{"same_solid_difference", [] { return two - two; }, 0, 0, 0, 1},
        Convention{"flush_cut",
                   [] {
                       return two - box({1, 2, 2}, {1, 0, 0});
                   },
                   4, 16, 1, 0},
        Convention{"corner_cut_flush_on_three_faces",
                   [] {
                       return two - box({1, 1, 1}, {1, 1, 1});
                   },
                   7, 24, 1, 0},
        Convention{"pocket_flush_with_the_top",
                   [] {
                       return two - box({1, 1, 1}, {0.5, 0.5, 1});
                   },
                   7, 28, 1, 0},
        Convention{"cut_that_misses_by_touching",
                   [] {
                       return two - box({1, 2, 2}, {2, 0, 0});
                   },
                   8, 24, 1, 0},
        Convention{"cut_touching_the_top",
                   [] {
                       return two - box({1, 1, 1}, {0.5, 0.5, 2});
                   },
                   8, 24, 1, 0},
        Convention{"touching_intersection_is_empty",
                   [] {
                       return two ^ box({1, 1, 1}, {0.5, 0.5, 2});
                   },
                   0, 0, 0, 1},
        Convention{"block_on_top",
                   [] {
                       return two + box({1, 1, 1}, {0.5, 0.5, 2});
                   },
                   9, 28, 1, 0},
        Convention{"block_inside_flush",
                   [] {
                       return two + box({1, 1, 1}, {0.5, 0.5, 1});
                   },
                   8, 24, 1, 0},
        Convention{
            "mirrored_copy_sharing_a_face",
            [] {
                return box({1, 2, 3}, {0, 0, 0}) + box({1, 2, 3}, {0, 0, 0}).scale({-1, 1, 1});
            },
            12, 32, 1, 0},
        Convention{"through_hole",
                   [] {
                       return two - box({1, 1, 4}, {0.5, 0.5, -1});
                   },
                   6, 30, 1, 1},
        Convention{"hole_flush_with_both_faces",
                   [] {
                       return two - box({1, 1, 2}, {0.5, 0.5, 0});
                   },
                   6, 30, 1, 1},
        // Three bars crossing in one cube, each pair sharing two faces there: the cut leaves
        // zero-width shells along the shared edges, which must not count as bodies.
        Convention{"bars_crossing_on_shared_faces",
                   [] {
                       const Solid ab = y_bar(9, 0) + x_bar(9, 0);
                       return ab.as_new_source() + z_bar(9, 9);
                   },
                   747.9, 1015.2, 1, 0},
        // The last bar's edge runs along the inner corners the others made: no tunnel.
        Convention{"bar_along_inner_corners",
                   [] {
                       Solid s = z_bar(0, 9) + y_bar(0, 9);
                       s = (s.as_new_source() + y_bar(9, 9)).as_new_source() + z_bar(9, 9);
                       return s.as_new_source() + x_bar(9, 9);
                   },
                   1228.5, 1656, 1, 0},
        // The cylinder's side edge is the box's edge: rounding in the perturbation directions
        // of symmetric vertices must not tilt it into the box.
        Convention{"cylinder_sharing_an_edge_with_a_box_stays_two",
                   [] {
                       return Solid::cylinder(1, 0.5, -1, 8, true) + box({1, 1, 1}, {0, 0.5, -0.5});
                   },
                   1.7071067811865475, 10.475681021293813, 2, -1},
        // Coincident faces triangulated differently leave sheets of no volume.
        Convention{"mirrored_copy_on_itself",
                   [] {
                       return cone() + cone().scale({-1, 1, 1});
                   },
                   2.598076211353316, 11.196152422706632, 1, 0},
        // An octagonal plate turned onto its side, its cap at x = -0.5 exactly, cut by a
        // triangular prism whose side there is the rounding of cos 120 degrees, a hair inside:
        // boxes square to the axis a hair apart must still make the faces meet, or the cap
        // stays across the hole.
        Convention{"cap_a_rounding_off_the_cutter_side", [] { return plate_cut_by_prism(false); },
                   kPlateCutVolume, kPlateCutArea, 1, 1},
        Convention{"mirrored_cap_a_rounding_off_the_cutter_side",
                   [] { return plate_cut_by_prism(true); }, kPlateCutVolume, kPlateCutArea, 1, 1},
        // Boxes a rounding apart are not apart: their faces are one face, which only the
        // Boolean fuses.
        Convention{"a_rounding_apart_unite",
                   [] {
                       return unit + box({1, 1, 1}, {std::nextafter(1.0, 2.0), 0, 0});
                   },
                   2, 10, 1, 0},
        Convention{"block_a_rounding_off_a_turned_cap_unite",
                   [] {
                       return plate_on_its_side() +
                              box({1, 1, 1}, {std::nextafter(0.5, 1.0), -0.5, -0.5});
                   },
                   kPlateVolume + 1, kPlateArea + 4, 1, 0},
        Convention{"ring_of_four_blocks",
                   [] {
                       return box({3, 1, 1}) + box({1, 3, 1}) + box({3, 1, 1}, {0, 2, 0}) +
                              box({1, 3, 1}, {2, 0, 0});
                   },
                   8, 32, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Two parts of one object that only touch (an inlay and the plate it is set into, a ball and
// the post cut to take it): their union is the same material as one solid, so the faces they
// share must go, leaving its volume, area, pieces and genus.
struct TouchingParts {
    const char* name;
    std::function<std::pair<Solid, Solid>()> parts;
    std::function<Solid()> whole;
};
void PrintTo(const TouchingParts& row, std::ostream* out) {
    *out << row.name;
}

class TouchingPartsUnite : public ::testing::TestWithParam<TouchingParts> {};

TEST_P(TouchingPartsUnite, AsTheWholeSolid) {
    const auto [a, b] = GetParam().parts();
    const Solid whole = GetParam().whole();
    const Solid united = a + b;
    ASSERT_EQ(united.status(), Status::NoError);
    ASSERT_EQ(whole.status(), Status::NoError);
    EXPECT_EQ(clean_fault(united), "");
    EXPECT_NEAR(united.volume(), whole.volume(), 1e-9 * whole.volume());
    EXPECT_NEAR(united.surface_area(), whole.surface_area(), 1e-9 * whole.surface_area());
    EXPECT_EQ(united.decompose().size(), whole.decompose().size());
    EXPECT_EQ(test::genus(united), test::genus(whole));
}

// A post with a band painted round it, as the kernel makes the two filaments: the band is
// the post's material inside a wider ring, the rest of the post keeps the other filament.
// Their shared faces are the band's caps, triangulated differently on the two sides.
Solid post(int segments) {
    return Solid::cylinder(10, 8, 8, segments, true).translate({0, 0, 5});
}
Solid ring(int segments, double radius) {
    return Solid::cylinder(2, radius, radius, segments, true).translate({0, 0, 3});
}
Solid ball() {
    return Solid::sphere(1, 96).scale({5, 5, 5}).translate({0, 0, 10});
}
std::pair<Solid, Solid> banded(int segments, int ring_segments, double radius) {
    const Solid band = ring(ring_segments, radius);
    return {post(segments) - band, post(segments) ^ band};
}
Solid slot_cutter() {
    return Solid::cube({2, 30, 30}, true).translate({3, 0, 5});
}
// The band's parts from primitives turned off the axes, with a slot cut through both.
std::pair<Solid, Solid> banded_built_turned_in_a_slot(int segments, int ring_segments,
                                                      double radius) {
    auto at = [](const Solid& s) { return s.rotate(20, 30, 10); };
    const Solid whole = at(post(segments)), band = at(ring(ring_segments, radius)),
                cut = at(slot_cutter());
    return {(whole - band) - cut, (whole ^ band) - cut};
}
// A ball set into the post and a ring painted round it in the ball's filament; `slot` cuts
// a slot through both afterwards.
std::pair<Solid, Solid> ball_and_ring(bool slot, bool built_turned = false) {
    auto at = [built_turned](const Solid& s) { return built_turned ? s.rotate(20, 30, 10) : s; };
    Solid rest = at(post(64)) - at(ball()), mark = at(ball());
    const Solid painted = (rest ^ at(ring(40, 9))).as_new_source();
    rest = rest - at(ring(40, 9));
    mark = mark + painted;
    if (!slot) return {rest, mark};
    const Solid cut = at(slot_cutter());
    return {rest - cut, mark - cut};
}
Solid ball_and_ring_whole(bool slot, bool built_turned = false) {
    auto at = [built_turned](const Solid& s) { return built_turned ? s.rotate(20, 30, 10) : s; };
    Solid all = at(post(64)) + at(ball());
    all = (all - at(ring(40, 9))) + (all ^ at(ring(40, 9))).as_new_source();
    return slot ? all - at(slot_cutter()) : all;
}
template <class F>
std::function<std::pair<Solid, Solid>()> swapped(F parts) {
    return [parts] {
        auto [a, b] = parts();
        return std::pair{b, a};
    };
}
// Turned off the axes, the shared faces' corners are rounded off their planes.
template <class F>
std::function<std::pair<Solid, Solid>()> turned(F parts) {
    return [parts] {
        auto [a, b] = parts();
        return std::pair{a.rotate(20, 30, 10), b.rotate(20, 30, 10)};
    };
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TouchingPartsUnite,
    ::testing::Values(
        // The hexagon's flats cut the octagon: the band's caps are an irregular polygon.
        TouchingParts{"post_with_a_painted_band", [] { return banded(8, 6, 9); },
                      [] { return post(8); }},
        TouchingParts{"ball_and_painted_ring_in_a_post", [] { return ball_and_ring(false); },
                      [] { return ball_and_ring_whole(false); }},
        TouchingParts{"ball_and_painted_ring_in_a_post_united_the_other_way",
                      swapped([] { return ball_and_ring(false); }),
                      [] { return ball_and_ring_whole(false); }},
        // The band's corners touch the post's wall, which leaves slivers there.
        TouchingParts{"band_whose_corners_touch_the_post", [] { return banded(64, 40, 8); },
                      [] { return post(64); }},
        // The same at other segment counts, the corners landing elsewhere along the wall (a
        // tidy that ran its collapses in another order left slivers on these).
        TouchingParts{"band_of_32_touching_a_post_of_72", [] { return banded(72, 32, 8); },
                      [] { return post(72); }},
        TouchingParts{"band_of_56_touching_a_post_of_72", [] { return banded(72, 56, 8); },
                      [] { return post(72); }},
        TouchingParts{"band_of_64_touching_a_post_of_80", [] { return banded(80, 64, 8); },
                      [] { return post(80); }},
        TouchingParts{"band_of_64_touching_a_post_of_96", [] { return banded(96, 64, 8); },
                      [] { return post(96); }},
        TouchingParts{"band_of_40_touching_a_post_of_128", [] { return banded(128, 40, 8); },
                      [] { return post(128); }},
        // The slot splits the shared caps into pieces that no two sides triangulate alike.
        TouchingParts{"ball_and_painted_ring_in_a_slotted_post", [] { return ball_and_ring(true); },
                      [] { return ball_and_ring_whole(true); }},
        TouchingParts{"post_with_a_painted_band_turned", turned([] { return banded(8, 6, 9); }),
                      [] { return post(8).rotate(20, 30, 10); }},
        TouchingParts{"ball_and_painted_ring_in_a_slotted_post_turned",
                      turned([] { return ball_and_ring(true); }),
                      [] { return ball_and_ring_whole(true).rotate(20, 30, 10); }},
        TouchingParts{"ball_and_painted_ring_built_turned",
                      [] { return ball_and_ring(false, true); },
                      [] { return ball_and_ring_whole(false, true); }},
        // Built from turned primitives and cut by the slot, the shared caps' corners are
        // rounded apart in the Booleans that made each side: the two sides' faces end at
        // distinct vertices a rounding apart, whose edges do not net.
        TouchingParts{"post_with_a_painted_band_built_turned_in_a_slot",
                      [] { return banded_built_turned_in_a_slot(8, 6, 9); },
                      [] { return post(8).rotate(20, 30, 10) - slot_cutter().rotate(20, 30, 10); }},
        // The same with the ball: the slot also cuts the ball's contact with its socket into
        // pieces, in some seventy planes besides the caps'.
        TouchingParts{"ball_and_painted_ring_built_turned_in_a_slotted_post",
                      [] { return ball_and_ring(true, true); },
                      [] { return ball_and_ring_whole(true, true); }},
        TouchingParts{"ball_and_painted_ring_built_turned_in_a_slotted_post_united_the_other_way",
                      swapped([] { return ball_and_ring(true, true); }),
                      [] { return ball_and_ring_whole(true, true); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A union grows its first operand along the directions of its vertices, so that faces it
// shares with the second go on both sides. That needs every face round a vertex to move
// forward: at the corners of a notch's wall the angle-weighted normal leans away from the
// wall, which then stays on both sides of the union with the face of the part in the notch.
TEST(Booleans, GrowingMovesEveryFaceForward) {
    const Solid notched = post(8) - ring(6, 9);
    for (const Solid& s : {notched, notched.rotate(20, 30, 10)}) {
        const detail::Evaluated e = detail::evaluate(s);
        ASSERT_TRUE(e.ok() && e.has_mesh());
        const detail::MeshData& m = *e.mesh;
        bool cancelled = false;
        const std::optional<detail::Topology> top = detail::build_topology(m, {}, cancelled);
        ASSERT_TRUE(top);
        const std::optional<std::vector<Vec3>> dir = detail::vertex_normals(m, *top, {});
        ASSERT_TRUE(dir);
        std::size_t backwards = 0;
        for (const detail::Tri& t : m.tri) {
            const Vec3 n = cross(m.pos[t[1]] - m.pos[t[0]], m.pos[t[2]] - m.pos[t[0]]);
            for (const std::int32_t v : t)
                if (!(dot(n, (*dir)[v]) > 0)) ++backwards;
        }
        EXPECT_EQ(backwards, 0u);
    }
}

TEST(Booleans, MengerSpongeKeepsItsHoles) {
    const Solid sponge = test::menger_sponge(2);
    ASSERT_EQ(sponge.status(), Status::NoError);
    EXPECT_EQ(clean_fault(sponge), "");
    EXPECT_NEAR(sponge.volume(), 10800, 1e-6);
    EXPECT_NEAR(sponge.surface_area(), 9504, 1e-6);
    EXPECT_EQ(sponge.decompose().size(), 1u);
    EXPECT_EQ(test::genus(sponge), 81);
}

TEST(Booleans, OperandWithCoincidentVerticesStillGivesClosedResults) {
    // Two vertices of the first box on one spot (a corner edge of zero length): flat triangles
    // around them end on distinct vertices that cannot be merged, and the result must still
    // close up.
    Mesh64 a, b;
    const std::vector<std::uint64_t> faces = {0, 3, 2, 0, 1, 3, 4, 7, 5, 4, 6, 7, 0, 5, 1, 0, 4, 5,
                                              2, 7, 6, 2, 3, 7, 0, 6, 4, 0, 2, 6, 1, 7, 3, 1, 5, 7};
    a.vert_properties = {-1.25, -1.25, 0.75,  -1.25, -1.25, 0.75,  -1.25, -1.25,
                         1.25,  -0.75, -1.25, 1.75,  -1.25, 0.25,  0.75,  -0.75,
                         0.25,  0.75,  -1.25, 0.25,  1.25,  -0.75, 0.25,  1.25};
    a.tri_verts = faces;
    b.vert_properties = {0, 0,   1.75, -1, 0,   1.75, 0, 0,   -0.25, -1.5, 0,   0.25,
                         0, 1.5, 1.25, -1, 1.5, 1.75, 0, 1.5, 0.25,  -1,   1.5, 0.25};
    b.tri_verts = faces;
    const Solid p = Solid::from_mesh(a), q = Solid::from_mesh(b);
    ASSERT_EQ(p.status(), Status::NoError);
    ASSERT_EQ(q.status(), Status::NoError);
    const Solid u = p + q, n = p ^ q, d = p - q;
    for (const Solid* r : {&u, &n, &d}) {
        ASSERT_EQ(r->status(), Status::NoError);
        EXPECT_EQ(clean_fault(*r), "");
    }
    EXPECT_NEAR(u.volume() + n.volume(), p.volume() + q.volume(), 1e-9);
    EXPECT_NEAR(d.volume(), p.volume() - n.volume(), 1e-9);
}

TEST(Booleans, EveryTriangleKeepsTheIdOfTheSolidItCameFrom) {
    const Solid plate = Solid::cube({10, 10, 2}, true).as_new_source();
    const Solid pin = Solid::cylinder(4, 1, 1, 24, true).as_new_source();
    const Solid cut = plate - pin;
    const Mesh64 m = cut.to_mesh();
    ASSERT_EQ(m.run_source_id.size(), 2u);
    const std::set<std::int64_t> ids{plate.source_id(), pin.source_id()};
    for (std::uint32_t id : m.run_source_id) EXPECT_TRUE(ids.count(id)) << id;
    // Triangles of the hole's wall come from the pin, the rest from the plate.
    for (std::size_t run = 0; run < m.run_source_id.size(); ++run)
        for (std::uint64_t c = m.run_starts[run]; c < m.run_starts[run + 1]; c += 3) {
            double r2 = 0;
            for (int i = 0; i < 3; ++i) {
                const double* p = &m.vert_properties[3 * m.tri_verts[c + i]];
                r2 = std::max(r2, p[0] * p[0] + p[1] * p[1]);
            }
            const bool wall = r2 <= 1 + 1e-9;
            EXPECT_EQ(m.run_source_id[run], wall ? pin.source_id() : plate.source_id());
        }
    // Ids survive a second Boolean.
    const Solid again = cut + Solid::cube({1, 1, 1}).translate({4.5, 4.5, 0.5});
    std::set<std::uint32_t> seen;
    for (std::uint32_t id : again.to_mesh().run_source_id) seen.insert(id);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Booleans, ExtraPropertiesFollowTheTrianglesTheyCameFrom) {
    // A box with a fourth property that is linear in position, cut by a box without one: on the
    // first box's faces the property stays the same linear field (blended exactly at new
    // vertices), on the cut's faces it is zero.
    Mesh64 m = test::cube_mesh(2);
    std::vector<double> rows;
    for (std::size_t v = 0; v < 8; ++v) {
        const double* p = &m.vert_properties[3 * v];
        rows.insert(rows.end(), {p[0], p[1], p[2], p[0] + 2 * p[1] + 3 * p[2]});
    }
    m.num_prop = 4;
    m.vert_properties = rows;
    const Solid painted = Solid::from_mesh(m);
    const Solid cut =
        painted - Solid::cylinder(4, 0.7, -1, 12, true).rotate(20, 30, 0).translate({1, 1, 1});
    ASSERT_EQ(cut.status(), Status::NoError);
    EXPECT_EQ(clean_fault(cut), "");
    const Mesh64 out = cut.to_mesh();
    ASSERT_EQ(out.num_prop, 4u);
    const std::uint32_t painted_id = static_cast<std::uint32_t>(painted.source_id());
    for (std::size_t run = 0; run < out.run_source_id.size(); ++run)
        for (std::uint64_t c = out.run_starts[run]; c < out.run_starts[run + 1]; ++c) {
            const double* r = &out.vert_properties[4 * out.tri_verts[c]];
            const double want =
                out.run_source_id[run] == painted_id ? r[0] + 2 * r[1] + 3 * r[2] : 0.0;
            EXPECT_NEAR(r[3], want, 1e-9);
        }
}

TEST(Booleans, LongChainsOfEvaluatedOperationsStayClosed) {
    // Each step is evaluated before the next, so the chain runs as hundreds of pairwise
    // Booleans on results of Booleans, with holes touching and overlapping.
    Solid s = Solid::cube({20, 20, 4}, true);
    for (int i = 0; i < 200; ++i) {
        const double x = -9 + 0.9 * (i % 21), y = -9 + 1.8 * ((i * 7) % 11);
        const Solid tool = (i % 3 == 0)
                               ? Solid::cube({1, 1, 6}, true)
                               : Solid::cylinder(6, 0.5 + 0.1 * (i % 4), -1, 8 + i % 9, true);
        s = (i % 5 == 4 ? s + tool.translate({x, y, 2}) : s - tool.translate({x, y, 0}));
        ASSERT_EQ(s.status(), Status::NoError) << i;
    }
    EXPECT_EQ(clean_fault(s), "");
    EXPECT_GT(s.volume(), 0);
}

TEST(Booleans, DeferredChainsRunAsOneBatch) {
    Solid plate = Solid::cube({100, 100, 10}, true);
    const Solid hole = Solid::cylinder(20, 1.5, 1.5, 48, true);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            plate = plate - hole.translate({-45 + 10.0 * i, -45 + 10.0 * j, 0});
    ASSERT_EQ(plate.status(), Status::NoError);
    EXPECT_EQ(clean_fault(plate), "");
    EXPECT_EQ(test::genus(plate), 100);
    EXPECT_NEAR(plate.volume(), 100000 - 100 * hole.volume() / 2, 1e-6);
}

// Source ids numbered by first appearance: a recipe built again gets new ids.
std::vector<std::uint32_t> by_appearance(const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> seen, out;
    for (const std::uint32_t id : ids) {
        const auto at = std::find(seen.begin(), seen.end(), id);
        out.push_back(static_cast<std::uint32_t>(at - seen.begin()));
        if (at == seen.end()) seen.push_back(id);
    }
    return out;
}

// Two spheres cut on the pool; parts whose shared faces, turned off the axes, go in the sheet
// cut, their rounded-apart corners joined first (every Boolean of the recipe runs at each
// thread count); and Booleans whose crossings, candidate points and sheet triangles run to
// thousands, sorted and grouped in pieces on the pool: two fine balls, and a plate drilled at
// once by a grid of pins as deep as it is thick, their ends in its faces.
TEST(Booleans, ResultsDoNotDependOnTheThreadCount) {
    const Solid s = Solid::sphere(10, 160);
    const std::vector<std::function<Solid()>> table = {
        [&] {
            return s - s.translate({5, 3, 2});
        },
        [] {
            const auto [a, b] = ball_and_ring(true, true);
            return a + b;
        },
        [] {
            const Solid fine = Solid::sphere(10, 320);
            return fine - fine.translate({5, 3, 2});
        },
        [] {
            std::vector<Solid> pins;
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j)
                    pins.push_back(
                        Solid::cylinder(4, 2, 2, 48).translate({7.0 * i + 4, 7.0 * j + 4, 0}));
            return Solid::cube({60, 60, 4}) - Solid::compose(pins);
        },
    };
    for (std::size_t row = 0; row < table.size(); ++row) {
        SCOPED_TRACE(row);
        Mesh64 single;
        {
            tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
            single = table[row]().to_mesh();
        }
        const Mesh64 many = table[row]().to_mesh();
        EXPECT_EQ(single.vert_properties, many.vert_properties);
        EXPECT_EQ(single.tri_verts, many.tri_verts);
        EXPECT_EQ(by_appearance(single.run_source_id), by_appearance(many.run_source_id));
    }
}

// A solid and its copies moved without a mirror have the same triangles: the first Boolean
// that pairs their edges keeps the structure for all of them, and what comes out is what a
// copy made afresh gives. A mirrored copy's triangles are turned round: it pairs its own.
TEST(Booleans, MovedCopiesShareTheirEdgeStructure) {
    const Solid s = Solid::sphere(10, 48);
    const Solid moved = s.translate({5, 3, 2}), mirrored = s.scale({-1, 1, 1}).translate({1, 0, 0});
    const Solid cut = s - moved, mirrored_cut = s - mirrored;
    ASSERT_EQ(cut.status(), Status::NoError);
    ASSERT_EQ(mirrored_cut.status(), Status::NoError);
    auto mesh = [](const Solid& x) { return detail::evaluate(x).mesh; };
    const std::shared_ptr<const detail::Topology> top = mesh(s)->topology.get();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(mesh(moved)->topology.get(), top);
    EXPECT_EQ(mesh(mirrored)->topology.get(), nullptr);
    // A copy of a mesh starts without: its triangles may be changed.
    EXPECT_EQ(detail::MeshData(*mesh(s)).topology.get(), nullptr);

    // The same Booleans on copies of the operands that share nothing.
    auto alone = [&](const Solid& x) {
        return detail::make_solid(std::make_shared<detail::MeshData>(*mesh(x)));
    };
    for (const auto& [with, without] : {std::pair{cut, alone(s) - alone(moved)},
                                        std::pair{mirrored_cut, alone(s) - alone(mirrored)}}) {
        const detail::MeshPtr a = mesh(with), b = mesh(without);
        EXPECT_EQ(a->pos, b->pos);
        EXPECT_EQ(a->tri, b->tri);
        EXPECT_EQ(a->tri_source, b->tri_source);
    }
}

void expect_same_topology(const detail::Topology& a, const detail::Topology& b) {
    EXPECT_EQ(a.edge_verts, b.edge_verts);
    EXPECT_EQ(a.edge_tris, b.edge_tris);
    EXPECT_EQ(a.halfedge_edge, b.halfedge_edge);
    EXPECT_EQ(a.vert_start, b.vert_start);
    EXPECT_EQ(a.vert_out, b.vert_out);
}

// The edge structure searched for afresh: a copy of a mesh keeps no pairing.
detail::Topology searched_topology(const detail::MeshData& m) {
    bool cancelled = false;
    const std::optional<detail::Topology> top =
        detail::build_topology(detail::MeshData(m), {}, cancelled);
    EXPECT_TRUE(top);
    return top ? *top : detail::Topology{};
}

// A Boolean's result keeps the pairing its tidy made, and the next Boolean reads its edge
// structure from it instead of searching: it must be the structure the search finds. A chain
// with faces that coincide (a block sharing the plate's side, a pocket flush with its top) and
// with parts that touch the plate along an edge and at a corner, on one thread and on several.
TEST(Booleans, KeptPairingGivesTheSearchedEdgeStructure) {
    for (const int threads : {1, 3, 16}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        std::vector<Solid> chain{Solid::cube({40, 20, 4}, true)};
        auto then = [&](const Solid& s) { chain.push_back(s); };
        then(chain.back() - Solid::cylinder(6, 2, 2, 32, true).translate({-10, 0, 0}));
        then(chain.back() + Solid::cube({10, 10, 4}, true).translate({25, 0, 0}));
        then(chain.back() - Solid::cube({6, 6, 2}).translate({0, -3, 0}));
        then(chain.back() + Solid::cube({4, 4, 4}).translate({-24, 10, -2}));
        then(chain.back() - Solid::cylinder(6, 1.5, 1.5, 24, true).translate({10, 5, 0}));
        then(chain.back() + Solid::cube({2, 2, 2}).translate({30, 5, 2}));
        then(chain.back() - Solid::cylinder(6, 1, 1, 16, true).translate({5, -6, 0}));
        for (std::size_t step = 1; step < chain.size(); ++step) {
            const detail::Evaluated e = detail::evaluate(chain[step]);
            ASSERT_TRUE(e.ok() && e.has_mesh()) << step;
            const detail::MeshData& m = *e.mesh;
            const detail::Topology searched = searched_topology(m);
            // Every result is read from its pairing: its vertex pairs are used once each way,
            // touching parts too (a vertex per fan). The next step has not taken it yet.
            const detail::PoolList<std::int32_t> twin = m.pairing.take();
            ASSERT_FALSE(twin.empty()) << step;
            bool cancelled = false;
            const std::optional<detail::Topology> read =
                detail::topology_from_pairing(m, twin, {}, cancelled);
            ASSERT_TRUE(read) << step;
            expect_same_topology(*read, searched);
            // Read by a Boolean, the pairing is gone, and the search gives the same.
            detail::MeshData kept(m);
            kept.pairing.keep(twin);
            const std::optional<detail::Topology> built =
                detail::build_topology(kept, {}, cancelled);
            ASSERT_TRUE(built) << step;
            expect_same_topology(*built, searched);
            EXPECT_TRUE(kept.pairing.take().empty()) << step;
            const std::optional<detail::Topology> again =
                detail::build_topology(kept, {}, cancelled);
            ASSERT_TRUE(again) << step;
            expect_same_topology(*again, searched);
        }
    }
}

// A pairing that does not match the triangles, or a mesh using a vertex pair more than once
// each way (where only the search knows which use pairs with which), is not read: the search
// builds the structure.
TEST(Booleans, UnusablePairingFallsBackToTheSearch) {
    const detail::Evaluated e = detail::evaluate(
        Solid::cube({4, 4, 4}) - Solid::cylinder(6, 1, 1, 12, true).translate({2, 2, 2}));
    ASSERT_TRUE(e.ok() && e.has_mesh());
    detail::PoolList<std::int32_t> wrong = e.mesh->pairing.take();
    ASSERT_FALSE(wrong.empty());
    // Two tetrahedra on one edge, 0 -> 1 used twice each way, each use paired with the one the
    // search does not pick.
    detail::MeshData two;
    two.pos = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, -1}};
    two.tri = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3},
               {0, 4, 1}, {0, 1, 5}, {0, 5, 4}, {1, 4, 5}};
    auto reversed_last = [](const detail::MeshData& m) {
        const std::size_t nh = 3 * m.tri.size();
        auto ends = [&](std::size_t h) {
            const detail::Tri& t = m.tri[h / 3];
            return std::pair{t[h % 3], t[(h % 3 + 1) % 3]};
        };
        detail::PoolList<std::int32_t> twin(nh, -1);
        for (std::size_t h = 0; h < nh; ++h)
            for (std::size_t o = nh; o-- > 0 && twin[h] < 0;)
                if (twin[o] < 0 && ends(o) == std::pair{ends(h).second, ends(h).first}) {
                    twin[h] = static_cast<std::int32_t>(o);
                    twin[o] = static_cast<std::int32_t>(h);
                }
        return twin;
    };
    detail::MeshData swapped(*e.mesh);
    std::swap(wrong[0], wrong[1]);
    swapped.pairing.keep(std::move(wrong));
    two.pairing.keep(reversed_last(two));
    for (detail::MeshData* m : {&swapped, &two}) {
        bool cancelled = false;
        const detail::PoolList<std::int32_t> twin = m->pairing.take();
        EXPECT_FALSE(detail::topology_from_pairing(*m, twin, {}, cancelled));
        m->pairing.keep(twin);
        EXPECT_FALSE(cancelled);
        const std::optional<detail::Topology> built = detail::build_topology(*m, {}, cancelled);
        ASSERT_TRUE(built);
        expect_same_topology(*built, searched_topology(*m));
    }
}

// A triangle that repeats a vertex has no edge there: no structure, rather than an edge
// numbered from nothing.
TEST(Booleans, TriangleRepeatingAVertexHasNoEdgeStructure) {
    detail::MeshData m;
    m.pos = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.tri = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 1, 1}};
    bool cancelled = false;
    EXPECT_FALSE(detail::build_topology(m, {}, cancelled));
    EXPECT_FALSE(cancelled);
}

TEST(Booleans, ObserveCancellation) {
    ExecutionContext context;
    context.cancel();
    const Solid s = Solid::sphere(10, 64);
    const Solid pending = (s - s.translate({5, 3, 2})).with_context(context);
    EXPECT_EQ(pending.status(), Status::Cancelled);
    // A cancel from another thread once the large Boolean is running: it must stop.
    const Solid big = Solid::sphere(10, 512);
    const test::CancelOutcome out = test::cancel_after(big - big.translate({5, 3, 2}), 1);
    ASSERT_FALSE(out.finished_first);
    EXPECT_EQ(out.status, Status::Cancelled);
}

// An apex of 100,000 segments cut by a cube: its pairwise Boolean holds lists of a million
// corners, whose fills and joins look at the context as they go. Cancelled at points through
// the first 160 ms of the Boolean (on a fast machine some 0.3 s in all, so that no cancel comes
// after its last look), every evaluation that was still running answers Cancelled (a stop half
// way through a fill, a tree or a ring is never used), and the solid then evaluates whole under
// a fresh context.
TEST(Booleans, ACancelAnywhereInALargeBooleanAnswersCancelled) {
    const Solid cone = Solid::cylinder(10, 5, 0, 100000);
    const Solid cube = Solid::cube({1, 1, 1}, true).translate({0, 0, 10});
    cone.status();
    cube.status();
    const Solid cut = cone - cube;
    for (const double delay_ms : {0.0, 10.0, 20.0, 40.0, 60.0, 80.0, 120.0, 160.0}) {
        SCOPED_TRACE(delay_ms);
        const test::CancelOutcome out = test::cancel_after(cut, 1, delay_ms);
        if (!out.finished_first) {
            EXPECT_EQ(out.status, Status::Cancelled);
        }
    }
    EXPECT_EQ(cut.status(), Status::NoError);
    // What is left is the cone below the cube's bottom face.
    EXPECT_NEAR(cut.volume(), cone.trim_by_plane({0, 0, -1}, -9.5).volume(), 1e-9 * cone.volume());
}

TEST(Booleans, TheMembraneDetectorSeesSheetsOfZeroThickness) {
    // Two cubes side by side without a Boolean keep the faces they share: a sheet.
    const Solid pair[] = {box({1, 1, 1}, {0, 0, 0}), box({1, 1, 1}, {1, 0.5, 0})};
    EXPECT_NE(membrane_fault(Solid::compose(pair)), "");
    // United, the shared part of the faces goes.
    EXPECT_EQ(clean_fault(pair[0] + pair[1]), "");
    EXPECT_EQ(membrane_fault(box({1, 1, 1}, {0, 0, 0})), "");
}

TEST(Booleans, BodiesOfTouchingPiecesAreCountedApart) {
    // Four cubes meeting along one edge, united: they share only edges in pairs across the
    // axis and faces with their neighbours, so they form one body.
    const Solid all = box({1, 1, 1}, {0, 0, 0}) + box({1, 1, 1}, {-1, 0, 0}) +
                      box({1, 1, 1}, {0, -1, 0}) + box({1, 1, 1}, {-1, -1, 0});
    EXPECT_EQ(bodies(all, 1e-12).count, 1u);
    EXPECT_NEAR(all.volume(), 4, 1e-12);
    EXPECT_EQ(clean_fault(all), "");
    // A checkerboard pair: only the edge is shared.
    const Solid diagonal = box({1, 1, 1}, {0, 0, 0}) + box({1, 1, 1}, {-1, -1, 0});
    EXPECT_EQ(bodies(diagonal, 1e-12).count, 2u);
}

}  // namespace
}  // namespace tl::solid
