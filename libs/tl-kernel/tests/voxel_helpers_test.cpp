// The voxel engine's small readers and helpers that the kernel calls.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "support.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

// Tests the kernel's small readers and helpers with fixed inputs: JSON lists read into paint
// indices, outline points, rings and sections, then mesh measures, tool lists and two cancellable
// jobs. The readers run as parameterized tests, where a row holds JSON text and either the
// expected value or the exact refusal sentence. The body parses the text, calls the reader and
// takes the success or failure branch according to the row. The sentences are compared whole, so
// rewording one in the kernel means changing its rows here.
struct PaintRow {
    const char* name;
    std::string list;
    std::size_t palette;
    std::optional<std::vector<std::uint16_t>> indices;  // none: the paint sentence
};
// googletest finds this overload through the row's namespace and uses it to show a parameter;
// without it a failure would print the struct's raw bytes.
void PrintTo(const PaintRow& row, std::ostream* out) {
    *out << row.name;
}

class PaintIndices : public ::testing::TestWithParam<PaintRow> {};
TEST_P(PaintIndices, ReadOrRefuse) {
    const PaintRow& row = GetParam();
    const json::Value list = parse(row.list);
    auto read = read_paint_indices(list.as_array(), row.palette);
    if (row.indices) {
        // ASSERT rather than EXPECT, because the next line dereferences the result and must not
        // run after a refusal.
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, *row.indices);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "the imported model's paint isn't in the palette");
    }
}
// An index must be below the palette size: with 3 entries, 2 is read and 3 is refused. A whole
// number written as 1.0 is refused too, so the JSON type counts as well as the value. The "empty"
// row holds an empty vector, not nullopt, so an empty list has to succeed.
INSTANTIATE_TEST_SUITE_P(
    Helpers, PaintIndices,
    ::testing::Values(PaintRow{"empty", "[]", 1, std::vector<std::uint16_t>{}},
                      PaintRow{"in range", "[2,0,1]", 3, std::vector<std::uint16_t>{2, 0, 1}},
                      PaintRow{"at the palette size", "[0,3]", 3, std::nullopt},
                      PaintRow{"negative", "[-1]", 3, std::nullopt},
                      PaintRow{"float", "[1.0]", 3, std::nullopt},
                      PaintRow{"string", R"(["1"])", 3, std::nullopt},
                      PaintRow{"null", "[null]", 3, std::nullopt}),
    RowName{});

struct PointRow {
    const char* name;
    std::string element;
    std::optional<std::pair<double, double>> point;
    // Compared only when `point` is none; rows that succeed leave it empty.
    std::string sentence;
};
void PrintTo(const PointRow& row, std::ostream* out) {
    *out << row.name;
}

class OutlinePoint : public ::testing::TestWithParam<PointRow> {};
TEST_P(OutlinePoint, ReadOrRefuse) {
    const PointRow& row = GetParam();
    auto read = parse_outline_point(parse(row.element), "outline");
    if (row.point) {
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, *row.point);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), row.sentence);
    }
}
// A wrong length and a non-array share one sentence, while a bad coordinate gets another that
// doesn't say whether x or y failed.
INSTANTIATE_TEST_SUITE_P(
    Helpers, OutlinePoint,
    ::testing::Values(
        PointRow{"integers", "[1,-2]", std::pair{1.0, -2.0}, ""},
        PointRow{"floats", "[0.5,1e3]", std::pair{0.5, 1000.0}, ""},
        PointRow{"three", "[1,2,3]", std::nullopt, "outline points must be [x, y]"},
        PointRow{"object", R"({"x":1})", std::nullopt, "outline points must be [x, y]"},
        PointRow{"y a string", R"([1,"2"])", std::nullopt, "outline must be a number"},
        PointRow{"x null", "[null,2]", std::nullopt, "outline must be a number"}),
    RowName{});

// A corner tetrahedron with unit legs. Its faces are wound counter-clockwise seen from outside,
// which makes the signed volume positive: 1 × 1 × 1 / 6. Reversing the faces would flip the sign.
RawMesh tetrahedron() {
    return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
            {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
}

TEST(RawMeshMeasures, VolumeBoundsAndCorners) {
    const RawMesh mesh = tetrahedron();
    EXPECT_DOUBLE_EQ(signed_volume(mesh), 1.0 / 6);
    const auto box = bounds_of_triangles(mesh);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (solid::Vec3{0, 0, 0}));
    EXPECT_EQ(box->max, (solid::Vec3{1, 1, 1}));
    // Triangle 3 is {1, 2, 3}, so its last corner is vertex 3, at (0, 0, 1).
    EXPECT_EQ(triangle_corners(mesh, 3)[2], (std::array<double, 3>{0, 0, 1}));

    RawMesh points_only{{{5, 5, 5}}, {}};
    EXPECT_FALSE(bounds_of_triangles(points_only));  // vertices without triangles have no box
    // With no triangles the volume must be negative zero. An equality check would miss this, since
    // -0.0 == 0.0; a sum started at +0.0 would fail here.
    EXPECT_TRUE(std::signbit(signed_volume(points_only)));
}

// New origins are appended after the existing {9, false, 0}. Three ids meet two paints, so id 6
// has no partner and adds nothing.
TEST(ToolHelpers, ZipStopsAtTheShorterList) {
    std::vector<ToolOrigin> origins{{9, false, 0}};
    const std::vector<std::uint32_t> ids{4, 5, 6};
    const std::vector<PaintWord> paints{{true, 2}, {false, 0}};
    zip_tool_origins(ids, paints, origins);
    EXPECT_EQ(origins, (std::vector<ToolOrigin>{{9, false, 0}, {4, true, 2}, {5, false, 0}}));
}

// Both kinds of empty solid are dropped: a default-constructed one and the difference a - a. The
// volumes 1 and 2 × 2 × 2 = 8 identify the survivors and their order.
TEST(ToolHelpers, NonEmptySolidsKeepTheirOrder) {
    const solid::Solid a = solid::Solid::cube(), b = solid::Solid::cube({2, 2, 2});
    const std::vector<std::pair<std::uint16_t, solid::Solid>> pieces{
        {0, a}, {1, solid::Solid()}, {2, b}, {3, a - a}};
    const auto kept = collect_nonempty_solids(pieces);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_DOUBLE_EQ(kept[0].volume(), 1);
    EXPECT_DOUBLE_EQ(kept[1].volume(), 8);
}

// Of six entries, three have an array under "steps". An empty array still counts and keeps its
// place, while an object under "steps" is skipped without an error.
TEST(KernelInputs, ObjectStepsSkipEntriesWithoutAStepArray) {
    const json::Value objects = parse(
        R"([{"steps":[1,2]}, {"name":"x"}, 3, {"steps":{"a":1}}, {"steps":[]}, {"steps":[9]}])");
    const auto steps = collect_object_steps(objects.as_array());
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0]->size(), 2u);
    EXPECT_TRUE(steps[1]->empty());
    EXPECT_EQ((*steps[2])[0].as_uint(), 9u);
    EXPECT_TRUE(collect_object_steps(parse(R"([{"a":1},{}])").as_array()).empty());
}

struct ListRow {
    const char* name;
    std::string list;
    std::string sentence;  // empty: read
};
void PrintTo(const ListRow& row, std::ostream* out) {
    *out << row.name;
}

// Kept apart from SweepSections although both take ListRow: googletest runs a suite's tests on all
// rows instantiated for it, so one shared class would feed rings to the section reader.
class LoftRings : public ::testing::TestWithParam<ListRow> {};
TEST_P(LoftRings, ReadInOrderOrStopAtTheFirstFailure) {
    const json::Value list = parse(GetParam().list);
    const auto rings = read_loft_rings(list.as_array());
    // The expected values of this branch are fixed in the body, so a further row with an empty
    // sentence must also describe two rings at z 0 and 5, the second with three points.
    if (GetParam().sentence.empty()) {
        ASSERT_TRUE(rings) << rings.error();
        ASSERT_EQ(rings->size(), 2u);
        EXPECT_EQ((*rings)[0].first, 0);
        EXPECT_EQ((*rings)[1].first, 5);
        EXPECT_EQ((*rings)[1].second.size(), 3u);
    } else {
        ASSERT_FALSE(rings);
        EXPECT_EQ(rings.error(), GetParam().sentence);
    }
}
// In "first_failure_wins" the first entry has a bad z and no outline, which shows that z is judged
// first and the second entry's fault is not reported. "outline_missing_second" passes its first
// ring with an empty outline. The names go to googletest unchanged, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoftRings,
    ::testing::Values(
        ListRow{"two_rings", R"([{"z":0,"outline":[[0,0],[1,0],[0,1]]},
                                 {"z":5,"outline":[[0,0],[2,0],[0,2]]}])", ""},
        ListRow{"z_missing", R"([{"outline":[[0,0],[1,0],[0,1]]}])", "the shape has no z"},
        ListRow{"outline_missing_second", R"([{"z":0,"outline":[]},{"z":1}])",
                "the shape has no outline"},
        ListRow{"first_failure_wins", R"([{"z":"a"},{"outline":1}])", "z must be a number"},
        ListRow{"bad_point", R"([{"z":0,"outline":[[0,0,0]]}])",
                "outline points must be [x, y]"}),
    [](const auto& info) { return std::string(info.param.name); });

class SweepSections : public ::testing::TestWithParam<ListRow> {};
TEST_P(SweepSections, ReadInOrderOrStopAtTheFirstFailure) {
    const json::Value list = parse(GetParam().list);
    const auto sections = read_sweep_sections(list.as_array());
    if (GetParam().sentence.empty()) {
        ASSERT_TRUE(sections) << sections.error();
        ASSERT_EQ(sections->size(), 2u);
        EXPECT_EQ((*sections)[1].first, (std::array<double, 3>{1, 2, 3}));
        EXPECT_EQ((*sections)[1].second, 4);
    } else {
        ASSERT_FALSE(sections);
        EXPECT_EQ(sections.error(), GetParam().sentence);
    }
}
// "center_first" lacks a center and has a bad radius, yet the center is reported, so it is read
// first. In "radius_second" a valid first section does not save the list.
INSTANTIATE_TEST_SUITE_P(
    Rows, SweepSections,
    ::testing::Values(
        ListRow{"two_sections", R"([{"center":[0,0,0],"radius":1},{"center":[1,2,3],"radius":4}])",
                ""},
        ListRow{"center_first", R"([{"radius":"x"}])", "the shape has no center"},
        ListRow{"center_length", R"([{"center":[1,2],"radius":1}])",
                "center must be three numbers"},
        ListRow{"radius_second", R"([{"center":[0,0,0],"radius":1},{"center":[0,0,0]}])",
                "the shape has no radius"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each job gets the same failing input twice, and only the stop callback differs. Cancellation
// must therefore win over the job's own refusal.
TEST(VoxelJobs, BlendAndRepairAnswerCancelledFirstThenTheirOwnSentence) {
    const auto stop = [] { return true; };
    const auto go = [] { return false; };
    EXPECT_EQ(run_blend_job(stop, solid::Solid::cube(), 1, 0).error(), "Edit cancelled.");
    EXPECT_EQ(run_blend_job(go, solid::Solid::cube(), 1, 0).error(),
              "the parts are smaller than 3 voxels; use a smaller blend voxel");
    // The only triangle repeats corner 1, so it has no area and encloses nothing.
    const model::Mesh mesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 1}}};
    EXPECT_EQ(run_repair_job(stop, mesh).error(), "Edit cancelled.");
    EXPECT_EQ(run_repair_job(go, mesh).error(), "the imported model is flat or empty");
}

}  // namespace
}  // namespace tl::kernel::tests
