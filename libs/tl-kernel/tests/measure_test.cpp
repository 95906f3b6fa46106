// An object's measure over parts that touch: the same figures as the one solid they make
// together, found without a Boolean where the contact is clear-cut, and by the union where it
// is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node.hpp"  // the engine's count of pairwise Booleans that did real work
#include "support.hpp"
#include "tl-kernel/report.hpp"

namespace tl::kernel::tests {
namespace {

using solid::Solid;

// A running count that is never reset here, so a test has to compare two readings taken around the
// call it is interested in.
std::uint64_t booleans() {
    return solid::detail::boolean_pairs_started.load();
}

// The last three arguments are the centre, not a corner: a height of 10 at z = 5 stands on z = 0.
Solid cube(double x, double y, double z, double at_x, double at_y, double at_z) {
    return Solid::cube({x, y, z}, true).translate({at_x, at_y, at_z});
}

// Keeps the order of `parts`, and a part's position serves as its filament number in the checks
// below.
std::shared_ptr<const EvaluatedObject> object_of(const std::vector<Solid>& parts) {
    auto object = std::make_shared<EvaluatedObject>();
    for (const Solid& s : parts) object->parts.push_back(part_from_solid(s));
    return object;
}

struct MeasureRow {
    std::string name;
    std::vector<Solid> parts;  // by filament
    Solid whole;               // the same material as one solid
    // Pieces count as one body when they share a face. Blocks that only meet along an edge stay
    // two.
    std::uint64_t bodies;
    bool clear_cut = true;  // measured without a Boolean
};
void PrintTo(const MeasureRow& row, std::ostream* out) {
    *out << row.name;
}

// Each row gives the parts and, built separately, the solid they should add up to. The parts of a
// row may touch but must not overlap, or their volumes would count shared material twice.
std::vector<MeasureRow> measure_rows() {
    const Solid base = cube(20, 20, 10, 0, 0, 5);
    // Spans z = 9 to 11 and so sticks out of the base, whose top is at 10. `base ^ inlay` keeps
    // the lower half, a 10 × 10 × 1 plate flush with the top.
    const Solid inlay = cube(10, 10, 2, 0, 0, 10);
    const Solid core = cube(6, 6, 4, 0, 0, 5);
    const Solid hole = Solid::cylinder(20, 2, -1, 24, true).translate({3, 3, 5});
    const Solid post = Solid::cylinder(10, 8, -1, 64).translate({40, 0, 0});
    // Centred on the post's top face at z = 10, so half of it sits in a socket and half stands
    // out.
    const Solid ball = Solid::sphere(5, 32).translate({40, 0, 10});
    // `left` ends and `right` begins at x = -15, sharing a whole face. `right` also reaches x =
    // -5, into the base, which is why the two-body row moves the pair away first.
    const Solid left = cube(10, 10, 10, -20, 0, 5), right = cube(10, 10, 10, -10, 0, 5);
    // `diagonal` touches `left` only along the line x = -15, y = 5.
    const Solid diagonal = cube(10, 10, 10, -10, 10, 5), far = cube(10, 10, 10, 30, 0, 5);
    const Solid top = cube(6, 6, 5, -15, 0, 12.5);
    // A cap 1e-7 mm above the block, with a leg down its side: faces that face each other
    // without coinciding.
    const Solid block = cube(10, 10, 10, 0, 0, 5);
    // The plate and the leg overlap each other, so the cap is one piece. Its gaps to the block,
    // above z = 10 and beside x = 5, are both 1e-7.
    const Solid cap = cube(12, 10, 2, 1, 0, 11 + 1e-7) + cube(2, 10, 11, 6 + 1e-7, 0, 5.5);
    std::vector<Solid> stud_list;
    // Four studs stand on the base's top at x = -6, -2, 2 and 6; the fifth stands alone at x = 30.
    // One filament thus adds to the plate's body and also makes a second one.
    for (int i = 0; i < 4; ++i) stud_list.push_back(cube(2, 2, 2, -6 + 4 * i, 6, 11));
    stud_list.push_back(cube(2, 2, 2, 30, 0, 1));
    const Solid studs = Solid::compose(stud_list);
    return {
        {"an inlay in the top face", {base - inlay, base ^ inlay}, base, 1},
        {"studs on a plate and one beside it", {base, studs}, base + studs, 2},
        {"an inlay enclosed in the body", {base - core, base ^ core}, base, 1},
        {"a hole through an inlay and the body",
         {(base - inlay) - hole, (base ^ inlay) - hole},
         base - hole,
         1},
        {"a ball set into a post", {post - ball, ball}, post + ball, 1},
        {"three blocks, two side by side and one on them",
         {left, right, top},
         (left + right) + top,
         1},
        {"blocks that meet along an edge", {left, diagonal}, left + diagonal, 2},
        {"blocks apart", {left, far}, left + far, 2},
        {"two filaments in each of two bodies",
         {(base - inlay) + left.translate({-20, 0, 0}),
          (base ^ inlay) + right.translate({-40, 0, 0})},
         base + (left.translate({-20, 0, 0}) + right.translate({-40, 0, 0})),
         2},
        {"faces a hair apart", {block, cap}, block + cap, 2, false},
    };
}

class Measure : public testing::TestWithParam<MeasureRow> {};

TEST_P(Measure, EqualsTheWholeSolid) {
    const MeasureRow& row = GetParam();
    const auto whole = object_of({row.whole});
    const auto expected = measure_united(*whole, solid::ExecutionContext());
    ASSERT_TRUE(expected) << expected.error();

    const auto parts = object_of(row.parts);
    // Read after the reference measurement, so that whatever `measure_united` starts stays out of
    // the difference.
    const std::uint64_t before = booleans();
    const auto measured = measure_parts(*parts, solid::ExecutionContext());
    ASSERT_TRUE(measured) << measured.error();
    // Checks both directions: a clear-cut row must start no Boolean, and the hair's-breadth row
    // must start at least one.
    EXPECT_EQ(booleans() > before, !row.clear_cut);

    EXPECT_NEAR(measured->volume, expected->volume, 1e-9 * expected->volume);
    EXPECT_NEAR(measured->area, expected->area, 1e-9 * expected->area);
    EXPECT_EQ(measured->bodies, row.bodies);
    EXPECT_EQ(expected->bodies, row.bodies);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(measured->min[a], expected->min[a], 1e-9);
        EXPECT_NEAR(measured->max[a], expected->max[a], 1e-9);
    }
    ASSERT_EQ(measured->filament_volumes.size(), row.parts.size());
    for (std::size_t f = 0; f < row.parts.size(); ++f) {
        EXPECT_EQ(measured->filament_volumes[f].first, f);
        // Compared exactly, because a filament's figure should be its part's own volume and not
        // one recomputed from the joined shape.
        EXPECT_EQ(measured->filament_volumes[f].second, parts->parts[f]->volume());
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, Measure, testing::ValuesIn(measure_rows()), RowName());

// The cancelled object is the plain inlay, which the rows above measure without a Boolean, so
// cancelling has to be noticed on that path as well.
TEST(Measure, NothingLeftAndCancellation) {
    const auto none = object_of({});
    EXPECT_EQ(measure_parts(*none, solid::ExecutionContext()).error(),
              "this operation removed all material");

    const Solid base = cube(20, 20, 10, 0, 0, 5), inlay = cube(10, 10, 2, 0, 0, 10);
    const auto parts = object_of({base - inlay, base ^ inlay});
    solid::ExecutionContext cancelled;
    cancelled.cancel();
    EXPECT_EQ(measure_parts(*parts, cancelled).error(), "Edit cancelled.");
}

}  // namespace
}  // namespace tl::kernel::tests
