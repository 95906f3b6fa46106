// Imported-mesh repair: the roads (as it is, welded and closed, cavities, united shells, voxel
// rebuild), their notices in order, the refusals, and the same result at any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "mesh_support.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

// These tests feed small synthetic meshes to the repair and judge its outcome. Helpers turn a raw
// cube or sphere into a float mesh, then join, unweld, cut open or corrupt it, and the rows of the
// two parameterised suites are built from them. Accepted inputs are checked for their exact
// notices, body count and approximate volume, and then handed back to the solid engine as a mesh
// that must load without error. Refused inputs are checked for their sentence alone. The remaining
// tests cover cancellation, number formatting and equality across thread counts.
model::Mesh model_of(const RawMesh& raw, double scale = 1, std::array<double, 3> shift = {}) {
    model::Mesh mesh;
    for (const auto& p : raw.positions)
        mesh.vertices.push_back({float(p[0] * scale + shift[0]), float(p[1] * scale + shift[1]),
                                 float(p[2] * scale + shift[2])});
    mesh.triangles = raw.triangles;
    return mesh;
}

model::Mesh joined(model::Mesh a, const model::Mesh& b) {
    // The offset has to be read before the insert lengthens the vertex list. If the first mesh has
    // 8 vertices, triangle {0, 1, 2} of the second becomes {8, 9, 10}.
    const auto base = std::uint32_t(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (auto t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    return a;
}

// An unwelded soup, as STL stores a mesh.
model::Mesh soup(const model::Mesh& mesh) {
    // Each corner gets its own vertex, so 12 triangles give 36 vertices and no two triangles share
    // an index. Neighbours then match by position alone, which is what makes the repair weld them.
    model::Mesh out;
    for (const auto& t : mesh.triangles) {
        const auto base = std::uint32_t(out.vertices.size());
        for (std::uint32_t c : t) out.vertices.push_back(mesh.vertices[c]);
        out.triangles.push_back({base, base + 1, base + 2});
    }
    return out;
}

// The numbers refer to the order before any removal, so {2, 3} takes out the third and fourth
// triangles. Vertices stay in place, which keeps the remaining indices valid even if some vertices
// are no longer used.
model::Mesh without(model::Mesh mesh, std::initializer_list<std::size_t> triangles) {
    std::vector<model::Triangle> kept;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        if (std::find(triangles.begin(), triangles.end(), t) == triangles.end())
            kept.push_back(mesh.triangles[t]);
    mesh.triangles = kept;
    return mesh;
}

model::Mesh sphere(double r, std::array<double, 3> centre, bool inward = false) {
    RawMesh raw = raw_mesh_of(solid::Solid::sphere(1, 48));
    if (inward)
        for (auto& t : raw.triangles) std::swap(t[1], t[2]);
    return model_of(raw, r, centre);
}

// A cube whose top is pushed below its bottom and mirrored, so its sides cross each other.
model::Mesh crossed_box() {
    RawMesh raw = unit_cube();
    // The exact comparison relies on the raw corners being exactly 0 or 1. Corner (1, 0, 1) moves
    // to (0, 0, -1), then to (0, 0, -4) after scaling. Triangles and their indices are untouched,
    // so the surface stays closed while it crosses itself.
    for (auto& p : raw.positions)
        if (p[2] == 1) p = {1 - p[0], p[1], -1};
    return model_of(raw, 4);
}

const char* const unit_hint_1mm =
    "The model is only 1.000 mm across, so it was probably saved in other units: scale it ×1000 "
    "if in meters, ×25.4 if in inches, ×10 if in centimeters.";

struct RepairRow {
    const char* name;
    model::Mesh mesh;
    std::vector<std::string> warnings;  // exact, in order
    double volume;                      // of the repaired solid (within 3 %), 0: not checked
    std::uint32_t bodies;
    // Rows leave this at 0 unless a unit hint or a body count is expected. The holed cube in
    // metres has two warnings but a count of 1, because the closed hole isn't counted.
    std::size_t whole_model = 0;        // the last warnings that speak of the whole mesh
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const RepairRow& row, std::ostream* out) {
    *out << row.name;
}

class Repair : public ::testing::TestWithParam<RepairRow> {};
TEST_P(Repair, GivesAClosedSolidWithItsNotices) {
    const RepairRow& row = GetParam();
    const CancelToken token = running_token();
    auto repaired = repair_mesh(row.mesh, token);
    // A fatal check, because the lines below dereference the result.
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(repaired->report.warnings, row.warnings);
    EXPECT_EQ(repaired->report.bodies, row.bodies);
    EXPECT_EQ(repaired->whole_model_warnings, row.whole_model);
    EXPECT_EQ(repaired->report.triangles, repaired->mesh.triangles.size());
    // The tolerance is relative: an expected 1000 accepts 970 to 1030. It leaves room for faceted
    // spheres, which hold slightly less than the ideal ones.
    if (row.volume > 0) {
        EXPECT_NEAR(repaired->mesh.volume(), row.volume, row.volume * 0.03);
    }
    // The output mesh is itself a closed solid.
    RawMesh raw;
    for (const auto& v : repaired->mesh.vertices) raw.positions.push_back({v[0], v[1], v[2]});
    raw.triangles = repaired->mesh.triangles;
    EXPECT_EQ(solid_of(raw).status(), solid::Status::NoError);
}

// For radius 1, so a radius multiplies it by its cube. The hollow row expects 1000 - 125 = 875
// times this, about 3665.
const double sphere_volume = 4.0 / 3 * std::numbers::pi;

// The shifted cubes overlap in a 5 × 5 × 5 corner, hence 2000 - 125. The inner sphere spans x from
// -4 to 6, well within the outer radius of 10, and both have the same winding, yet it has to come
// out as a cavity. Removing triangles 2 and 3 opens one hole, and removing 0 and 1 as well opens a
// second.
INSTANTIATE_TEST_SUITE_P(
    Rows, Repair,
    ::testing::Values(
        RepairRow{"closed_cube_as_it_is", model_of(unit_cube(), 10), {}, 1000, 1},
        RepairRow{"cube_soup_welded", soup(model_of(unit_cube(), 10)), {}, 1000, 1},
        RepairRow{"cube_in_metres", model_of(unit_cube(), 1), {unit_hint_1mm}, 1, 1, 1},
        RepairRow{"holed_cube_in_metres", without(soup(model_of(unit_cube(), 1)), {2, 3}),
                  {"Closed 1 hole in the mesh to make it a solid.", unit_hint_1mm}, 1, 1, 1},
        RepairRow{"one_missing_face", without(soup(model_of(unit_cube(), 10)), {2, 3}),
                  {"Closed 1 hole in the mesh to make it a solid."}, 1000, 1},
        RepairRow{"two_missing_faces", without(model_of(unit_cube(), 10), {2, 3, 0, 1}),
                  {"Closed 2 holes in the mesh to make it a solid."}, 1000, 1},
        RepairRow{"interpenetrating_cubes",
                  joined(model_of(unit_cube(), 10), model_of(unit_cube(), 10, {5, 5, 5})),
                  {"The file had overlapping shells, so they were united into one watertight "
                   "solid."},
                  2000 - 125, 1},
        RepairRow{"sphere_in_a_sphere_is_hollow",
                  joined(sphere(10, {0, 0, 0}), sphere(5, {1, 0, 0})), {},
                  sphere_volume * (1000 - 125), 1},
        RepairRow{"two_apart",
                  joined(model_of(unit_cube(), 10), model_of(unit_cube(), 10, {20, 0, 0})),
                  {"2 separate bodies; parts that should connect must overlap."}, 2000, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Repair, ASelfIntersectingSurfaceIsRebuiltThroughVoxels) {
    const CancelToken token = running_token();
    auto repaired = repair_mesh(crossed_box(), token);
    ASSERT_TRUE(repaired) << repaired.error();
    ASSERT_FALSE(repaired->report.warnings.empty());
    // The first notice is fixed and any later ones are left open.
    EXPECT_EQ(repaired->report.warnings[0],
              "The file had holes or overlapping shells, so it was rebuilt as a watertight solid "
              "with 0.05 mm detail.");
    EXPECT_GT(repaired->mesh.volume(), 0);
}

struct RefusalRow {
    const char* name;
    model::Mesh mesh;
    std::string sentence;
};
void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

model::Mesh with_nan() {
    model::Mesh mesh = model_of(unit_cube(), 10);
    // One bad coordinate among otherwise valid ones must be enough for a refusal.
    mesh.vertices[3][1] = std::nanf("");
    return mesh;
}
model::Mesh index_past_end() {
    model::Mesh mesh = model_of(unit_cube(), 10);
    // Valid indices end at size - 1, so this is the smallest one out of range.
    mesh.triangles[5][2] = std::uint32_t(mesh.vertices.size());
    return mesh;
}
model::Mesh all_collapsed() {
    model::Mesh mesh = model_of(unit_cube(), 10);
    // With two equal corners each triangle has no area, while its indices and coordinates stay
    // valid. That leaves flatness as the reason to refuse.
    for (auto& t : mesh.triangles) t[1] = t[0];
    return mesh;
}

class RepairRefusal : public ::testing::TestWithParam<RefusalRow> {};
TEST_P(RepairRefusal, SaysWhy) {
    const CancelToken token = running_token();
    auto repaired = repair_mesh(GetParam().mesh, token);
    // Reading the error of a result that holds a value is undefined, so this check has to stop the
    // test first.
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.error(), GetParam().sentence);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, RepairRefusal,
    ::testing::Values(
        RefusalRow{"missing_vertex", index_past_end(),
                   "the imported model refers to missing vertices"},
        RefusalRow{"nan_coordinate", with_nan(),
                   "the imported model has coordinates that aren't numbers"},
        RefusalRow{"all_collapsed", all_collapsed(), "the imported model is flat or empty"},
        RefusalRow{"no_triangles", model::Mesh{{{0, 0, 0}}, {}},
                   "the imported model is flat or empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Repair, NoticesCountInThousandsAndCancellationIsReported) {
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
    EXPECT_EQ(format_thousands(350000), "350,000");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(reduced_notice("Very dense model", 400000, 350000),
              "Very dense model: reduced from 400,000 to 350,000 triangles.");
    EXPECT_EQ(run_repair_job([] { return true; }, model_of(unit_cube(), 10)).error(),
              "Edit cancelled.");
    // A token built by hand on this thread whose callback asks to stop from the first query. It
    // covers the repair called directly, where the line above goes through the job.
    const CancelToken stop(solid::ExecutionContext{}, std::this_thread::get_id(),
                           [] { return true; });
    EXPECT_EQ(repair_mesh(crossed_box(), stop).error(), "Edit cancelled.");
}

TEST(Repair, TheSameResultAtAnyThreadCount) {
    // The soup needs welding and the overlapping cubes need uniting, so both steps are compared
    // across thread counts.
    const model::Mesh input =
        soup(joined(model_of(unit_cube(), 10), model_of(unit_cube(), 10, {5, 5, 5})));
    std::vector<model::Mesh> meshes;
    for (int threads : {1, 2, 8}) {
        const CancelToken token = running_token();
        auto repaired = with_threads(threads, [&] { return repair_mesh(input, token); });
        ASSERT_TRUE(repaired) << repaired.error();
        meshes.push_back(repaired->mesh);
    }
    // Whole meshes are compared, so a result with the same shape but other vertices or triangles
    // would fail.
    EXPECT_EQ(meshes[0], meshes[1]);
    EXPECT_EQ(meshes[0], meshes[2]);
}

}  // namespace
}  // namespace tl::kernel::tests
