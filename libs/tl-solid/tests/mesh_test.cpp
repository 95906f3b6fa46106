// Mesh records in and out: the checks, the tolerated shapes and the exported layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "fixtures.hpp"
#include "mesh_io.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

using test::cube_mesh;
using test::cube_triangles;
using test::cube_vertices;

// One row of the table: the name becomes the test's suffix, damage changes a whole cube's record
// in place, and status is what the import must then report.
struct Fault {
    const char* name;
    std::function<void(Mesh64&)> damage;
    Status status;
};

class MeshFaults : public ::testing::TestWithParam<Fault> {};

// Every case starts from a fresh cube, so the damage of one never reaches another.
TEST_P(MeshFaults, GiveTheirStatus) {
    Mesh64 m = cube_mesh();
    GetParam().damage(m);
    const Solid s = Solid::from_mesh(m);
    EXPECT_EQ(s.status(), GetParam().status);
    // A refused record must leave an empty solid without a bounding box, not a partly built one.
    // Accepted records are checked for their status alone, as the "empty" case is accepted too and
    // has no volume to look at.
    if (GetParam().status != Status::NoError) {
        EXPECT_TRUE(s.is_empty());
        EXPECT_FALSE(s.bounding_box().has_value());
    }
}

// The closing lambda names each test after its Fault, so names must be unique and hold only
// letters, digits and underscores, as GoogleTest asks of them.
INSTANTIATE_TEST_SUITE_P(
    Statuses, MeshFaults,
    ::testing::Values(
        Fault{"whole_cube", [](Mesh64&) {}, Status::NoError},
        Fault{"two_properties", [](Mesh64& m) { m.num_prop = 2; },
              Status::MissingPositionProperties},
        Fault{"partial_row", [](Mesh64& m) { m.vert_properties.push_back(1); },
              Status::PropertiesWrongLength},
        Fault{"partial_triangle", [](Mesh64& m) { m.tri_verts.push_back(0); }, Status::NotManifold},
        Fault{"merge_lengths", [](Mesh64& m) { m.merge_from_vert = {1}; },
              Status::MergeVectorsDifferentLengths},
        Fault{"merge_index",
              [](Mesh64& m) {
                  // Both lists have one entry, so the length check passes and only the index is
                  // wrong: 99 is past the cube's eight vertices.
                  m.merge_from_vert = {1};
                  m.merge_to_vert = {99};
              },
              Status::MergeIndexOutOfBounds},
        Fault{"transform_length",
              [](Mesh64& m) {
                  // The run itself is valid, covering all 36 entries of tri_verts under one id.
                  // That leaves the three transform values as the only fault.
                  m.run_starts = {0, 36};
                  m.run_source_id = {7};
                  m.run_transform = {1, 2, 3};
              },
              Status::TransformWrongLength},
        Fault{"run_starts_past_end",
              [](Mesh64& m) {
                  // The count is right, three starts for two ids, and 39 is a multiple of 3. It
                  // fails only because tri_verts ends at 36.
                  m.run_starts = {0, 18, 39};
                  m.run_source_id = {7, 8};
              },
              Status::RunIndexWrongLength},
        Fault{"run_starts_count",
              [](Mesh64& m) {
                  // The starts ascend and end at 36, but there are four of them for a single id.
                  // One id goes with a start and, at most, a closing end.
                  m.run_starts = {0, 3, 18, 36};
                  m.run_source_id = {7};
              },
              Status::RunIndexWrongLength},
        Fault{"run_starts_decreasing",
              [](Mesh64& m) {
                  // Four starts for three ids is a valid count and the last is 36, so the step
                  // back from 18 to 9 is all that is wrong.
                  m.run_starts = {0, 18, 9, 36};
                  m.run_source_id = {7, 8, 9};
              },
              Status::RunIndexWrongLength},
        Fault{"run_without_end",
              [](Mesh64& m) {
                  // Here the closing 36 is left out: two starts for two ids are accepted as well
                  // as three.
                  m.run_starts = {0, 18};
                  m.run_source_id = {7, 8};
              },
              Status::NoError},
        Fault{"face_ids",
              [](Mesh64& m) {
                  // The cube has 12 triangles, so three face ids cannot be one per triangle.
                  m.face_id = {1, 2, 3};
              },
              Status::FaceIdWrongLength},
        Fault{"tangents",
              [](Mesh64& m) {
                  m.halfedge_tangent = {1, 2, 3};
              },
              Status::InvalidTangents},
        Fault{"index_past_end", [](Mesh64& m) { m.tri_verts.back() = 8; },
              Status::VertexOutOfBounds},
        Fault{"nan_position", [](Mesh64& m) { m.vert_properties[4] = std::nan(""); },
              Status::NonFiniteVertex},
        Fault{"nan_unused_vertex",
              [](Mesh64& m) {
                  // The new row becomes vertex 8, which no triangle uses. Positions are checked
                  // for every row, used or not, so the infinity is still refused.
                  m.vert_properties.insert(m.vert_properties.end(), {INFINITY, 0, 0});
              },
              Status::NonFiniteVertex},
        Fault{"nan_extra_property",
              [](Mesh64& m) {
                  // Rebuilds the eight rows with a fourth value of NaN. Only the three position
                  // values have to be finite, so this record is accepted.
                  std::vector<double> v;
                  for (std::size_t i = 0; i < 8; ++i)
                      v.insert(v.end(), {m.vert_properties[3 * i], m.vert_properties[3 * i + 1],
                                         m.vert_properties[3 * i + 2], std::nan("")});
                  // The rows and num_prop have to change together: 32 values read as rows of 3
                  // would fail the length check before the NaN mattered.
                  m.vert_properties = v;
                  m.num_prop = 4;
              },
              Status::NoError},
        Fault{"open", [](Mesh64& m) { m.tri_verts.resize(33); }, Status::NotManifold},
        Fault{"flipped_triangle", [](Mesh64& m) { std::swap(m.tri_verts[0], m.tri_verts[1]); },
              Status::NotManifold},
        Fault{"repeated_index_dropped",
              [](Mesh64& m) {
                  // A triangle that names a vertex twice has no area. It is dropped on import, and
                  // the other 12 still close the cube.
                  m.tri_verts.insert(m.tri_verts.end(), {0, 0, 1});
              },
              Status::NoError},
        Fault{"empty", [](Mesh64& m) { m = Mesh64{}; }, Status::NoError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeshImport, TheFirstFaultInOrderIsReported) {
    Mesh64 m = cube_mesh();
    // Two faults are planted at once, which pins the order of the checks: indices come before
    // positions. Reordering the importer's checks changes the status callers see.
    m.tri_verts.back() = 99;              // index fault
    m.vert_properties[0] = std::nan("");  // position fault, checked later
    EXPECT_EQ(Solid::from_mesh(m).status(), Status::VertexOutOfBounds);
}

TEST(MeshImport, ACollapsedEdgeLeavesTenTriangles) {
    Mesh64 m = cube_mesh();
    // Moving corner 1 onto corner 0 gives the two triangles along that edge a repeated index, so
    // they drop out: 12 - 2 = 10. The volume lost is a pyramid on a unit face with height 1, which
    // is 1/3.
    for (auto& i : m.tri_verts)
        if (i == 1) i = 0;
    const Solid s = Solid::from_mesh(m);
    ASSERT_EQ(s.status(), Status::NoError);
    EXPECT_EQ(s.num_tri(), 10u);
    EXPECT_EQ(s.num_vert(), 7u);
    EXPECT_NEAR(s.volume(), 2.0 / 3, 1e-12);
}

// Two unit cubes whose second copy reuses corner indices of the first.
Mesh64 touching_cubes(Vec3 offset, std::vector<std::pair<std::uint64_t, std::uint64_t>> shared) {
    // The shared list holds pairs of a corner of the second cube and the corner of the first that
    // replaces it. The offset must make the two coincide, or the second cube would be bent.
    Mesh64 m;
    m.vert_properties = cube_vertices();
    const auto second = cube_vertices(1, offset);
    m.vert_properties.insert(m.vert_properties.end(), second.begin(), second.end());
    m.tri_verts = cube_triangles();
    // The second cube's corners are rows 8 to 15. A replaced index falls below 8, so no later pair
    // in the list can match it again.
    for (std::uint64_t i : cube_triangles(8)) {
        for (const auto& [own, first] : shared)
            if (i == own + 8) i = first;
        m.tri_verts.push_back(i);
    }
    // Rows that lost their last use stay in the record: with the pair {0, 7}, row 8 is still there
    // but no triangle names it.
    return m;
}

TEST(MeshImport, SurfacesTouchingAtAVertexOrEdgeComeApart) {
    // With offset (1, 1, 1) the second cube's corner 0 lies on the first's corner 7. With (1, 1,
    // 0) a whole upright edge coincides, so four triangles meet along it and the importer has to
    // pair them up by cube.
    const Mesh64 at_vertex = touching_cubes({1, 1, 1}, {{0, 7}});
    const Mesh64 at_edge = touching_cubes({1, 1, 0}, {{0, 3}, {4, 7}});
    for (const Mesh64* m : {&at_vertex, &at_edge}) {
        const Solid s = Solid::from_mesh(*m);
        ASSERT_EQ(s.status(), Status::NoError);
        EXPECT_EQ(s.num_tri(), 24u);
        EXPECT_EQ(s.num_vert(), 16u);  // the shared corners are split again
        const auto pieces = s.decompose();
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_NEAR(pieces[0].volume(), 1, 1e-12);
        EXPECT_NEAR(pieces[1].volume(), 1, 1e-12);
    }
}

TEST(MeshImport, MergeListsJoinVerticesSplitByProperties) {
    // A cube whose top corners carry a second copy with another colour value.
    Mesh64 m;
    // Rows are x, y, z and a colour. Corner k takes its coordinates from its bits, so corner 6 is
    // (0, 1, 1), and rows 0 to 7 have colour 0.
    m.num_prop = 4;
    for (int k = 0; k < 8; ++k)
        m.vert_properties.insert(m.vert_properties.end(),
                                 {double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1), 0.0});
    // Rows 8 to 11 repeat corners 4 to 7 with colour 1, and each is paired with its original in
    // the merge lists: row 10 merges into row 6.
    for (int k = 4; k < 8; ++k) {
        m.vert_properties.insert(m.vert_properties.end(),
                                 {double(k & 1), double((k >> 1) & 1), 1.0, 1.0});
        m.merge_from_vert.push_back(8 + (k - 4));
        m.merge_to_vert.push_back(k);
    }
    // The shift below relies on the order of cube_triangles: entries 6 to 11 must be the two top
    // triangles, with corners 4 to 7. Adding 4 turns corner 7 into its copy, row 11.
    m.tri_verts = cube_triangles();
    // The top face uses the second copies.
    for (int i = 6; i < 12; ++i) m.tri_verts[i] += 4;
    const Solid s = Solid::from_mesh(m);
    ASSERT_EQ(s.status(), Status::NoError);
    // The merged pairs count as one vertex each in the solid, while the differing colours are kept
    // beside them.
    EXPECT_EQ(s.num_vert(), 8u);
    EXPECT_EQ(s.num_prop(), 4u);
    EXPECT_NEAR(s.volume(), 1, 1e-12);
    // Without the merge lists the top face is a separate, open sheet.
    Mesh64 unmerged = m;
    unmerged.merge_from_vert.clear();
    unmerged.merge_to_vert.clear();
    EXPECT_EQ(Solid::from_mesh(unmerged).status(), Status::NotManifold);

    // The export has to split the top corners again, as one row holds one colour: 8 + 4 = 12 rows,
    // with four merge pairs that let a second import get back to 8 vertices.
    const Mesh64 out = s.to_mesh();
    EXPECT_EQ(out.num_prop, 4u);
    EXPECT_EQ(out.num_vert(), 12u);
    EXPECT_EQ(out.merge_from_vert.size(), 4u);
    EXPECT_EQ(Solid::from_mesh(out).num_vert(), 8u);
    // Of the eight rows at z = 1, four carry colour 0 and four carry colour 1, so the sum is 4
    // only if no colour was lost or mixed.
    double top_colour = 0;
    for (std::size_t v = 0; v < out.num_vert(); ++v)
        if (out.vert_properties[4 * v + 2] == 1) top_colour += out.vert_properties[4 * v + 3];
    EXPECT_EQ(top_colour, 4);  // the four top corners of the top face, coloured 1
}

TEST(MeshImport, AHollowCubeDecomposesIntoOuterAndCavity) {
    Mesh64 m;
    // The outer cube runs from -1.5 to 1.5 and holds 27. The inner one runs from -0.5 to 0.5 and
    // holds 1.
    m.vert_properties = cube_vertices(3, {-1.5, -1.5, -1.5});
    const auto inner = cube_vertices(1, {-0.5, -0.5, -0.5});
    m.vert_properties.insert(m.vert_properties.end(), inner.begin(), inner.end());
    m.tri_verts = cube_triangles();
    // The first argument moves the indices on to the inner cube's rows, and the second turns its
    // triangles inside out, so that the cavity counts as -1.
    const auto cavity = cube_triangles(8, true);
    m.tri_verts.insert(m.tri_verts.end(), cavity.begin(), cavity.end());
    const Solid s = Solid::from_mesh(m);
    ASSERT_EQ(s.status(), Status::NoError);
    EXPECT_NEAR(s.volume(), 26, 1e-9);
    // Decomposing splits by connected surface, so the cavity becomes a piece of its own with
    // negative volume. Code that adds up pieces depends on that sign: 27 - 1 = 26.
    const auto pieces = s.decompose();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0].volume(), 27, 1e-9);
    EXPECT_NEAR(pieces[1].volume(), -1, 1e-9);
    EXPECT_NEAR(Solid::compose(pieces).volume(), 26, 1e-9);
}

TEST(MeshExport, RunsGroupTrianglesBySourceId) {
    Mesh64 m = touching_cubes({3, 0, 0}, {});
    // Starts count entries of tri_verts, not triangles: 12 triangles per cube make 36. The ids are
    // given in descending order so that the export has to swap the two runs.
    m.run_starts = {0, 36, 72};
    m.run_source_id = {900, 800};
    const Mesh64 out = Solid::from_mesh(m).to_mesh();
    EXPECT_EQ(out.run_source_id, (std::vector<std::uint32_t>{800, 900}));
    EXPECT_EQ(out.run_starts, (std::vector<std::uint64_t>{0, 36, 72}));
    // The run of id 800 holds the second cube's triangles (x from 3 to 4).
    for (std::size_t c = 0; c < 36; ++c) EXPECT_GE(out.vert_properties[3 * out.tri_verts[c]], 3.0);
    EXPECT_TRUE(out.merge_from_vert.empty());
    // Even an empty solid exports the closing end, so the list of starts is never empty.
    EXPECT_EQ(Solid().to_mesh().run_starts, (std::vector<std::uint64_t>{0}));
}

// A Boolean leaves the sources' triangles interleaved: the record lists them by ascending id and,
// within one id, in the mesh's own order.
TEST(MeshExport, InterleavedSourcesKeepTheirOrderWithinARun) {
    // The first case must come out as triangles 8, then 2, 5, 6, then 0, 1, 3, 7, then 4, 9. The
    // id 4000000000 does not fit in a signed 32-bit number and would sort first if compared as
    // one.
    const std::vector<std::vector<std::uint32_t>> cases = {
        {7, 7, 3, 7, 4000000000u, 3, 3, 7, 0, 4000000000u},
        {5, 5, 5, 5},
        {1, 2, 3, 4, 5},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
    };
    for (const auto& sources : cases) {
        detail::MeshData m;
        for (std::size_t t = 0; t < sources.size(); ++t) {
            // Triangles share no vertices, so an exported index tells which triangle it came from:
            // triangle t starts at vertex 3 * t. The mesh is not closed, which is why export_mesh
            // is called directly, without the import checks.
            const auto v = static_cast<std::int32_t>(m.pos.size());
            m.pos.insert(m.pos.end(), {{double(t), 0, 0}, {double(t), 1, 0}, {double(t), 0, 1}});
            m.tri.push_back({v, v + 1, v + 2});
        }
        m.tri_source = sources;
        std::vector<std::size_t> expected(sources.size());
        std::iota(expected.begin(), expected.end(), std::size_t{0});
        // The sort has to be stable, as it sets the expected order among triangles with equal ids.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::size_t a, std::size_t b) { return sources[a] < sources[b]; });
        const Mesh64 out = detail::export_mesh(m);
        ASSERT_EQ(out.tri_verts.size(), 3 * sources.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(out.tri_verts[3 * k], 3 * expected[k]) << "triangle " << k;
        std::vector<std::uint32_t> ids(sources);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        EXPECT_EQ(out.run_source_id, ids);
        // The last start is the end of the whole list, three entries per triangle.
        EXPECT_EQ(out.run_starts.back(), 3 * sources.size());
    }
}

TEST(MeshRecord, CreateRefusesPartialRows) {
    EXPECT_TRUE(Mesh64::create({0, 0, 0}, {}, 3).has_value());
    const auto short_rows = Mesh64::create({0, 0, 0, 1}, {}, 3);
    ASSERT_FALSE(short_rows.has_value());
    EXPECT_EQ(short_rows.error().message(),
              "invalid input: the vertex properties are not a whole number of rows of 3");
    // Two indices do not make a triangle, and in the next check rows of 2 are too short for a
    // position. Both are refused even though the vertex list is empty.
    EXPECT_FALSE(Mesh64::create({}, {0, 1}, 3).has_value());
    EXPECT_FALSE(Mesh64::create({}, {}, 2).has_value());
    EXPECT_EQ(SolidError::of_status(Status::NotManifold).message(), "NotManifold");
}

}  // namespace
}  // namespace tl::solid
