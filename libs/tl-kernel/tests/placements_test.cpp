// Placements: every feature step's world placements and bounds from the cache alone, before
// and after a build, without a Boolean step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "node.hpp"  // the engine's count of pairwise Booleans that did real work
#include "spec_text.hpp"
#include "support.hpp"
#include "tl-kernel/editor.hpp"

namespace tl::kernel::tests {
namespace {

// This text is spliced in right after the opening brace of a spec, so it has to end with its own
// comma.
const std::string ids = feature_ids(10);

// What a row expects of one Placement. The copies are the placements written on the step itself;
// the instances are those in the world, once the enclosing groups are multiplied in. The bounds
// are empty when the tool cannot be built.
struct Record {
    std::uint64_t feature;
    std::uint64_t object;
    std::string op;
    std::uint64_t copies;
    std::size_t instances;
    std::optional<Bounds> bounds;
};

struct PlacementsRow {
    const char* name;
    std::string spec;
    std::vector<Record> records;
};
// GoogleTest finds this function by argument lookup and then prints the name in place of the
// struct's raw bytes.
void PrintTo(const PlacementsRow& row, std::ostream* out) {
    *out << row.name;
}

Bounds bounds(double x0, double y0, double z0, double x1, double y1, double z1) {
    return {{x0, y0, z0}, {x1, y1, z1}};
}

std::vector<PlacementsRow> placements_rows() {
    const std::string o = at(0, 0, 0);
    // In the row that uses this blend, the add has no feature and so gets no record, yet it sets
    // the blend's bounds to -1 to 1. The cut near x = 50 is recorded but does not stretch them.
    const std::string blend = R"({"id":"s","op":"blend","voxel":1,"smooth":0,"feature":9})";
    // Boxes are centred on their placement: a side of 2 at z = 1 spans 0 to 2. In the group row, 3
    // copies of the step times 2 of the group make 6 instances. The cylinder turned by 45 degrees
    // keeps a half-width of 1, where turning its box would give about 1.414.
    return {
        {"one box placed twice",
         "{" + ids + R"("steps":[)" +
             step("a", "add", box(2, 2, 2), at(0, 0, 1) + "," + at(10, 0, 1), R"("feature":0)") +
             "]}",
         {{0, 0, "add", 2, 2, bounds(-1, -1, 0, 11, 1, 2)}}},
        {"three placements inside a group placed twice",
         "{" + ids + R"("steps":[)" +
             step("g", "add",
                  group(step("f", "add", box(2, 2, 2),
                             at(0, 0, 1) + "," + at(5, 0, 1) + "," + at(10, 0, 1),
                             R"("feature":1)")),
                  o + "," + at(0, 20, 0), R"("feature":0)") +
             "]}",
         // Before any build the group's bounds are what its steps added.
         {{0, 0, "add", 2, 2, bounds(-1, -1, 0, 11, 21, 2)},
          {1, 0, "add", 3, 6, bounds(-1, -1, 0, 11, 21, 2)}}},
        {"a turned cylinder is measured at its vertices, not by its turned box",
         "{" + ids + R"("steps":[)" +
             step("a", "add", R"({"kind":"cylinder","radius":1,"height":2})",
                  "[0.7071067811865476,-0.7071067811865476,0,0,0.7071067811865476,"
                  "0.7071067811865476,0,0,0,0,1,0,0,0,0,1]",
                  R"("feature":0)") +
             "]}",
         {{0, 0, "add", 1, 1, bounds(-1, -1, -1, 1, 1, 1)}}},
        {"an unnamed add widens the bounds of a blend, a cut does not",
         "{" + ids + R"("steps":[)" + step("a", "add", box(2, 2, 2), o) + "," +
             step("c", "cut", box(2, 2, 2), at(50, 0, 0), R"("feature":3)") + "," + blend + "]}",
         {{3, 0, "cut", 1, 1, bounds(49, -1, -1, 51, 1, 1)},
          {9, 0, "blend", 1, 1, bounds(-1, -1, -1, 1, 1, 1)}}},
        {"sorted by feature whatever the object order",
         "{" + ids + R"("objects":[{"steps":[)" +
             step("a", "add", box(2, 2, 2), o, R"("feature":2)") + R"(]},{"steps":[)" +
             step("b", "add", box(2, 2, 2), at(0, 0, 5), R"("feature":0)") + "," +
             step("c", "paint", box(2, 2, 2), at(0, 0, 5), R"("feature":2,"color":0)") + "]}]}",
         {{0, 1, "add", 1, 1, bounds(-1, -1, 4, 1, 1, 6)},
          {2, 0, "add", 1, 1, bounds(-1, -1, -1, 1, 1, 1)},
          {2, 1, "paint", 1, 1, bounds(-1, -1, 4, 1, 1, 6)}}},
        {"a tool that cannot be built has no bounds",
         "{" + ids + R"("steps":[)" + step("a", "add", box(0, 2, 2), o, R"("feature":0)") + "]}",
         {{0, 0, "add", 1, 1, std::nullopt}}},
        {"a malformed input gives nothing",
         R"({"palette":[],"steps":[)" + step("a", "add", box(2, 2, 2), o, R"("feature":0)") + "]}",
         {}},
    };
}

void expect_records(const std::vector<Placement>& got, const std::vector<Record>& want) {
    // The sizes must agree before the loop indexes got by the length of want. A failed ASSERT
    // leaves this helper, not the test that called it.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].feature, want[i].feature);
        EXPECT_EQ(got[i].object, want[i].object);
        EXPECT_EQ(got[i].op, want[i].op);
        EXPECT_EQ(got[i].copies, want[i].copies);
        EXPECT_EQ(got[i].instances.size(), want[i].instances);
        // Once both or neither are known to have bounds, looking at want alone is enough before
        // both are dereferenced.
        ASSERT_EQ(got[i].bounds.has_value(), want[i].bounds.has_value());
        if (!want[i].bounds) continue;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(got[i].bounds->first[a], want[i].bounds->first[a], 1e-9);
            EXPECT_NEAR(got[i].bounds->second[a], want[i].bounds->second[a], 1e-9);
        }
    }
}

class Placements : public testing::TestWithParam<PlacementsRow> {};

TEST_P(Placements, ComeFromTheToolsAlone) {
    const PlacementsRow& row = GetParam();
    auto cache = EngineCache::create(EngineCache::standard_budget);
    // The counter is shared by the whole process, so the test compares it before and after the
    // call instead of expecting zero.
    const std::uint64_t before = solid::detail::boolean_pairs_started.load();
    expect_records(evaluate_placements(*cache, parse(row.spec)), row.records);
    EXPECT_EQ(solid::detail::boolean_pairs_started.load(), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, Placements, testing::ValuesIn(placements_rows()), RowName());

TEST(PlacementRecords, InstancesAreTheWorldMatricesRowByRow) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    // A group turned a quarter about z holding a step moved along x.
    const auto records = evaluate_placements(
        *cache,
        parse("{" + ids + R"("steps":[)" +
              step("g", "add", group(step("f", "add", box(1, 1, 1), at(5, 0, 0), R"("feature":0)")),
                   "[0,-1,0,1,1,0,0,2,0,0,1,3,0,0,0,1]") +
              "]}"));
    // The group has no feature and gets no record, but its matrix still enters the instance of the
    // step inside.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].instances.size(), 1u);
    // The group's matrix applies after the step's: (5, 0, 0) turns into (0, 5, 0), and the group's
    // shift of (1, 2, 3) makes it (1, 7, 3). The other order would give (6, 2, 3).
    const std::array<double, 16> rows{0, -1, 0, 1, 1, 0, 0, 7, 0, 0, 1, 3, 0, 0, 0, 1};
    EXPECT_EQ(records[0].instances[0], rows);
    EXPECT_EQ(matrix_rows(PlacementMatrix{}),
              (std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(PlacementRecords, ABuiltBlendIsMeasuredOnTheStoredObject) {
    // The stand-in blend grows the material, so the stored object is wider than what was added.
    auto cache =
        EngineCache::create(EngineCache::standard_budget,
                            [](const solid::Solid& all, double, std::uint32_t,
                               const CancelCallback&) -> std::expected<solid::Solid, std::string> {
                                // Doubling turns the added -1 to 1 into -2 to 2, so the bounds
                                // tell which of the two objects was measured.
                                return all.scale({2, 2, 2});
                            });
    const json::Value spec =
        parse("{" + ids + R"("steps":[)" + step("a", "add", box(2, 2, 2), at(0, 0, 0)) +
              R"(,{"id":"s","op":"blend","voxel":1,"smooth":0,"feature":0}]})");
    // Nothing is stored yet, so the bounds come from the add. Had this call run the blend, they
    // would already reach 2.
    expect_records(evaluate_placements(*cache, spec),
                   {{0, 0, "blend", 1, 1, bounds(-1, -1, -1, 1, 1, 1)}});
    // The build stores the object that the next call measures, so both must use the same cache and
    // spec.
    ASSERT_FALSE(evaluate_build(*cache, spec, {}, solid::ExecutionContext()).is_failed());
    expect_records(evaluate_placements(*cache, spec),
                   {{0, 0, "blend", 1, 1, bounds(-2, -2, -2, 2, 2, 2)}});
}

TEST(PlacementRecords, MissingToolsAreBuiltForEachObjectAndStoredUnderOneKey) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    const json::Value spec =
        parse("{" + ids + R"("objects":[{"steps":[)" +
              step("a", "add", box(2, 2, 2), at(0, 0, 0), R"("feature":0)") + "," +
              step("b", "add", box(2, 2, 2), at(5, 0, 0), R"("feature":1)") + R"(]},{"steps":[)" +
              step("c", "add", box(2, 2, 2), at(9, 0, 0), R"("feature":2)") + "]}]}");
    // The three boxes differ in placement alone, and placement is not part of a tool's key, so
    // three records rest on one stored tool.
    ASSERT_EQ(evaluate_placements(*cache, spec).size(), 3u);
    EXPECT_EQ(cache->usage().tools,
              1u);  // one shape, one key: the second object's store replaced the first
    // A replaced tool has to give back its triangles, or the second store would bring the count to
    // 24.
    EXPECT_EQ(cache->usage().tool_triangles, 12u);
}

}  // namespace
}  // namespace tl::kernel::tests
