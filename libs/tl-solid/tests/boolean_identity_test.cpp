// Booleans of random boxes, cylinders and spheres on a coarse grid (so that faces, edges and
// vertices coincide), turned by quarter turns and mirrored: every result is closed, the
// volumes obey the inclusion-exclusion identities, every triangle keeps a source id of its
// operands, and a sample agrees with the reference engine in volume, bodies and genus.
//
// QM_BOOLEAN_CASES (default 2000) sets how many pairs are tried, QM_BOOLEAN_ORACLE_CASES
// (default 400) how many of them also go to the reference engine.
#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>

#include "boolean_checks.hpp"
#include "oracle_client.hpp"

namespace tl::solid {
namespace {

using test::json;

std::size_t env_count(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// A random operand as a request both engines build.
json random_shape(std::mt19937& rng) {
    auto pick = [&](std::initializer_list<double> values) {
        std::uniform_int_distribution<std::size_t> d(0, values.size() - 1);
        return *(values.begin() + d(rng));
    };
    json shape;
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
        case 1:
            shape = {{"op", "cube"},
                     {"size", {pick({1, 2, 3}), pick({1, 2}), pick({1, 2, 3})}},
                     {"center", rng() % 2 == 0}};
            break;
        case 2:
            shape = {{"op", "cylinder"},
                     {"height", pick({1, 2, 3})},
                     {"low", pick({0.5, 1, 1.5})},
                     {"high", pick({-1, 0.5, 1})},
                     {"segments", pick({4, 6, 8, 12})},
                     {"center", rng() % 2 == 0}};
            break;
        default:
            shape = {
                {"op", "sphere"}, {"radius", pick({0.5, 1, 1.5})}, {"segments", pick({4, 8, 12})}};
            break;
    }
    if (rng() % 2)
        shape = {{"op", "rotate"},
                 {"of", shape},
                 {"v", {90 * (rng() % 4), 90 * (rng() % 4), 90 * (rng() % 4)}}};
    if (rng() % 4 == 0)
        shape = {
            {"op", "scale"}, {"of", shape}, {"v", {rng() % 2 ? -1 : 1, 1, rng() % 2 ? -1 : 1}}};
    return {{"op", "translate"},
            {"of", shape},
            {"v", {pick({-1, -0.5, 0, 0.5, 1}), pick({-1, 0, 0.5, 1}), pick({-1, 0, 1})}}};
}

struct Pair {
    json a, b;
};

std::vector<Pair> cases(std::size_t n) {
    std::mt19937 rng(20240611);
    std::vector<Pair> out;
    for (std::size_t i = 0; i < n; ++i) {
        json a = random_shape(rng);
        // Every fourth pair is a shape with a mirrored or turned copy of itself.
        json b =
            i % 4 == 3 ? json{{"op", "scale"}, {"of", a}, {"v", {-1, 1, 1}}} : random_shape(rng);
        out.push_back({std::move(a), std::move(b)});
    }
    return out;
}

const char* kOps[] = {"union", "intersection", "difference"};

// Every result closed, of the operands' ids and without pieces of no volume (the sheets and
// needles where surfaces touch, which would count as bodies and holes), and the
// inclusion-exclusion identities. On the coarse grid a piece is either empty or sizeable; in
// general position a cut can leave a real piece of any size, so there a piece is empty when
// its volume is nothing beside the cube of its own extent.
void expect_identities(const Pair& pair, bool general = false) {
    const Solid a = test::build(pair.a).as_new_source(), b = test::build(pair.b).as_new_source();
    const Solid u = a + b, n = a ^ b, d = a - b;
    const std::set<std::int64_t> ids{a.source_id(), b.source_id()};
    const double scale = 1 + std::abs(a.volume()) + std::abs(b.volume());
    for (const Solid* r : {&u, &n, &d}) {
        ASSERT_EQ(r->status(), Status::NoError);
        ASSERT_EQ(test::clean_fault(*r), "");
        for (std::uint32_t id : r->to_mesh().run_source_id) ASSERT_TRUE(ids.count(id));
        for (const Solid& piece : r->decompose()) {
            const Vec3 extent = piece.bounding_box()->size();
            const double own = std::pow(length(extent), 3);
            ASSERT_GT(std::abs(piece.volume()), general ? 1e-6 * own : 1e-9 * scale);
        }
    }
    EXPECT_NEAR(u.volume() + n.volume(), a.volume() + b.volume(), 1e-9 * scale);
    EXPECT_NEAR(d.volume(), a.volume() - n.volume(), 1e-9 * scale);
    EXPECT_LE(n.volume(), std::min(a.volume(), b.volume()) + 1e-9 * scale);
}

TEST(BooleanIdentities, HoldOnRandomCoincidentShapes) {
    const std::vector<Pair> table = cases(env_count("QM_BOOLEAN_CASES", 2000));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "case " << i << ": " << table[i].a.dump() << " and " << table[i].b.dump());
        expect_identities(table[i]);
    }
}

// A turned frustum intersected with its mirror image, whose side quads are split along the
// other diagonals: the coincident faces leave, among the cut pieces, triangles that are the
// exact reverse of one another, and once they were let stand they closed into a sheet.
TEST(BooleanIdentities, MirroredFrustumIntersectedWithItselfLeavesNoMembrane) {
    const json frustum = {
        {"op", "translate"},
        {"v", {0, 0.5, -1}},
        {"of",
         {{"op", "rotate"},
          {"v", {270, 270, 180}},
          {"of",
           {{"op", "cylinder"}, {"height", 3}, {"low", 1.5}, {"high", 0.5}, {"segments", 8}}}}}};
    expect_identities({frustum, {{"op", "scale"}, {"of", frustum}, {"v", {-1, 1, 1}}}});
}

// A ∪ A = A and A ∩ A = A for prisms, frusta and pyramids moved on a grid. Moved by −1 in x,
// a hexagonal frustum's corners at 120 and 240 degrees round off its axis, and a side edge
// lying along the top cap's diagonal, seen from above, ended by rounding just outside that
// diagonal's triangle: its crossing was pulled to the edge's far end and given the cap's
// height, a corner on no face of A, and the intersection kept a folded sheet.
TEST(BooleanIdentities, ShapesMovedOnAGridUnitedOrIntersectedWithThemselvesAreThemselves) {
    const double steps[] = {-1, -0.75, -0.5, 0, 0.5};
    for (int segments = 3; segments <= 8; ++segments)
        for (const double high : {1.0, 1.5, 0.0})
            for (const double x : steps)
                for (const double y : steps)
                    for (const double z : steps) {
                        SCOPED_TRACE(::testing::Message() << segments << " segments, top radius "
                                                          << high << ", moved by " << x << ", "
                                                          << y << ", " << z);
                        const Solid a =
                            Solid::cylinder(1, 1, high, segments, true).translate({x, y, z});
                        for (const Solid& r : {a + a, a ^ a}) {
                            ASSERT_EQ(test::clean_fault(r), "");
                            ASSERT_NEAR(r.volume(), a.volume(), 1e-12);
                        }
                    }
}

// A ∪ A' = A and A ∩ A' = A, A − A' = ∅ for a copy A' moved by less than the tolerance (and
// turned by a hair): same volume, pieces and genus, no membrane, nothing left of the
// difference but pieces of no volume.
TEST(BooleanIdentities, NearCoincidentCopiesAreTheSameSolid) {
    std::mt19937 rng(99);
    const std::size_t n = env_count("QM_BOOLEAN_CASES", 2000) / 5;
    for (std::size_t i = 0; i < n; ++i) {
        const json shape = random_shape(rng);
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << shape.dump());
        const Solid a = test::build(shape);
        const double size = length(a.bounding_box()->size());
        const Solid near = i % 2 ? a.translate({size * 1e-14, -size * 2e-14, size * 1e-14})
                                 : a.rotate(0, 0, 1e-13);
        const std::size_t pieces = a.decompose().size();
        for (const Solid& r : {a + near, a ^ near}) {
            ASSERT_EQ(r.status(), Status::NoError);
            EXPECT_EQ(test::clean_fault(r), "");
            EXPECT_NEAR(r.volume(), a.volume(), 1e-9 * size * size * size);
            EXPECT_EQ(r.decompose().size(), pieces);
            EXPECT_EQ(test::genus(r), test::genus(a));
        }
        const Solid d = a - near;
        ASSERT_EQ(d.status(), Status::NoError);
        EXPECT_NEAR(d.volume(), 0, 1e-9 * size * size * size);
        EXPECT_EQ(test::bodies(d, 1e-9 * size * size * size).count, 0u);
    }
}

// The coincident shapes of the sweep above, both turned by one arbitrary rotation and moved,
// each on its own (as the parts of a design turned as a whole are), so that faces which
// coincide exactly before the turn coincide only up to rounding after it.
std::vector<Pair> turned_cases(std::size_t n) {
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> angle(0, 360), offset(-20, 20);
    std::vector<Pair> out;
    for (const Pair& pair : cases(n)) {
        const json turn = {angle(rng), angle(rng), angle(rng)};
        const json move = {offset(rng), offset(rng), offset(rng)};
        auto turned = [&](const json& shape) {
            return json{{"op", "translate"},
                        {"v", move},
                        {"of", {{"op", "rotate"}, {"v", turn}, {"of", shape}}}};
        };
        out.push_back({turned(pair.a), turned(pair.b)});
    }
    return out;
}

TEST(BooleanIdentities, HoldOnTurnedCoincidentShapes) {
    const std::vector<Pair> table = turned_cases(env_count("QM_BOOLEAN_CASES", 2000) / 4);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "case " << i << ": " << table[i].a.dump() << " and " << table[i].b.dump());
        expect_identities(table[i]);
    }
}

// A − (A − B) is A ∩ B in volume, pieces and genus, and clean. On a turned box and frustum
// the second difference once left a corner of three triangles in one plane, one folded back
// over the others, where three source faces meet.
TEST(BooleanIdentities, DifferenceOfTheDifferenceIsTheIntersectionWhenTurned) {
    const std::vector<Pair> table = turned_cases(env_count("QM_BOOLEAN_CASES", 2000) / 4);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "case " << i << ": " << table[i].a.dump() << " and " << table[i].b.dump());
        const Solid a = test::build(table[i].a), b = test::build(table[i].b);
        const double scale = 1 + std::abs(a.volume()) + std::abs(b.volume());
        const Solid both = a ^ b, again = a - (a - b);
        EXPECT_EQ(test::clean_fault(again), "");
        EXPECT_NEAR(again.volume(), both.volume(), 1e-9 * scale);
        EXPECT_EQ(test::bodies(again, 1e-9 * scale), test::bodies(both, 1e-9 * scale));
    }
}

// The everyday case: shapes turned by any angle and placed anywhere.
TEST(BooleanIdentities, HoldInGeneralPosition) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> size(0.3, 2), angle(0, 360), offset(-1, 1);
    auto shape = [&] {
        json s;
        switch (rng() % 3) {
            case 0:
                s = {{"op", "cube"}, {"size", {size(rng), size(rng), size(rng)}}, {"center", true}};
                break;
            case 1:
                s = {{"op", "cylinder"},
                     {"height", size(rng)},
                     {"low", size(rng)},
                     {"high", rng() % 3 == 0 ? 0.0 : size(rng)},
                     {"segments", 3 + int(rng() % 30)},
                     {"center", true}};
                break;
            default:
                s = {{"op", "sphere"}, {"radius", size(rng)}, {"segments", 4 + int(rng() % 40)}};
                break;
        }
        s = {{"op", "rotate"}, {"of", s}, {"v", {angle(rng), angle(rng), angle(rng)}}};
        return json{{"op", "translate"}, {"of", s}, {"v", {offset(rng), offset(rng), offset(rng)}}};
    };
    for (std::size_t i = 0; i < env_count("QM_BOOLEAN_CASES", 2000) / 4; ++i) {
        const Pair pair{shape(), shape()};
        SCOPED_TRACE(::testing::Message()
                     << "case " << i << ": " << pair.a.dump() << " and " << pair.b.dump());
        expect_identities(pair, true);
    }
}

// Edges of both operands in one vertical plane, collinear seen from above, so that they meet
// only once P is perturbed: which passes below must follow that perturbation.
TEST(BooleanIdentities, HoldWhereEdgesMeetOnlyUnderThePerturbation) {
    const json frustum = {{"op", "rotate"},
                          {"of",
                           {{"op", "cylinder"},
                            {"height", 3},
                            {"low", 1},
                            {"high", 0.5},
                            {"segments", 6},
                            {"center", true}}},
                          {"v", {0, 0, 90}}};
    const json table[][2] = {
        // The frustum's slanted edges and cap diagonal in the cube's face x = 0.
        {frustum,
         {{"op", "translate"},
          {"of", {{"op", "cube"}, {"size", {1, 1, 1}}}},
          {"v", {0, -0.5, 0.5}}}},
        // A square frustum and a turned cone whose edges line up seen from above (0.125 off).
        {{{"op", "translate"},
          {"of", {{"op", "cylinder"}, {"height", 2}, {"low", 0.5}, {"high", 1}, {"segments", 4}}},
          {"v", {0.5, 1, 1}}},
         {{"op", "translate"},
          {"of",
           {{"op", "rotate"},
            {"of",
             {{"op", "cylinder"}, {"height", 2}, {"low", 1.5}, {"high", -1}, {"segments", 12}}},
            {"v", {270, 180, 270}}}},
          {"v", {0.5, 0.5, 1}}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(::testing::Message() << row[0].dump() << " and " << row[1].dump());
        expect_identities({row[0], row[1]});
    }
}

TEST(BooleanIdentities, BodiesAndGenusMatchTheReferenceEngine) {
    if (!test::oracle_available())
        QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    const std::vector<Pair> table = cases(env_count("QM_BOOLEAN_ORACLE_CASES", 400));
    // Pairs whose operands touch only at a point or along a segment, where which side of the
    // tie each engine's perturbation takes decides the count (both results are closed and of
    // the right volume). Ours: the cavity comes apart from the outer surface at the point it
    // touches; the frustum's edge on the octahedron's edge joins them.
    const std::set<std::size_t> touching_only = {646, 2221};
    json requests = json::array();
    for (const Pair& p : table)
        for (const char* op : kOps)
            requests.push_back({{"op", op}, {"of", {p.a, p.b}}, {"parts", true}});
    const json answers = json::parse(test::run_oracle(requests.dump()), nullptr, false);
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), requests.size());
    for (std::size_t k = 0; k < requests.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "pair " << k / 3 << ": " << requests[k].dump());
        const Solid ours = test::build(requests[k]);
        const json& want = answers[k];
        const double volume = want["volume"];
        const double tolerance = 1e-6 * (1 + std::abs(volume));
        EXPECT_NEAR(ours.volume(), volume, tolerance);
        // Sheets of zero volume that the reference leaves where solids touch depend on its
        // operand order; bodies are compared by the pieces that hold volume.
        test::Bodies theirs;
        for (const json& piece : want["parts"])
            if (std::abs(piece["volume"].get<double>()) > tolerance) {
                ++theirs.count;
                theirs.genus += piece["genus"].get<long>();
            }
        const test::Bodies mine = test::bodies(ours, tolerance);
        if (touching_only.count(k / 3)) continue;
        EXPECT_EQ(mine.count, theirs.count);
        EXPECT_EQ(mine.genus, theirs.genus);
    }
}

}  // namespace
}  // namespace tl::solid
