// Meshes and solids: welding, model regions as solids, imported part meshes and their tools,
// small-piece removal, region meshes and the export union.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>

#include "mesh_support.hpp"
#include "model_support.hpp"
#include "tl-kernel/build.hpp"
#include "tl-kernel/parts.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-kernel/report.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

using solid::Solid;

// The same cube with every face's corners duplicated: 24 vertices.
model::Mesh split_cube_mesh() {
    const model::Mesh cube = cube_mesh();
    model::Mesh m;
    for (const auto& t : cube.triangles) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        // Corners are copied per triangle, not shared, so the twelve triangles yield 36 vertices
        // and no two of them have an index in common. Whatever closes this mesh has to weld it by
        // position first.
        for (auto v : t) m.vertices.push_back(cube.vertices[v]);
        m.triangles.push_back({base, base + 1, base + 2});
    }
    return m;
}

TEST(Weld, OnlyBitwiseEqualPositionsUpToTheSignOfZeroMeet) {
    WeldMap map;
    std::vector<std::array<double, 3>> welded;
    // The inputs cover both sides of the rule: 0 and -0 share index 0, while the float just above
    // 1 differs in its last bit and gets index 2 of its own. No tolerance is applied, so three
    // positions remain.
    const model::Vertex v[] = {
        {0, 0, 0}, {-0.0f, 0, 0}, {1, 0, 0}, {std::nextafter(1.0f, 2.0f), 0, 0}};
    const auto index = weld_vertices(v, map, welded);
    EXPECT_EQ(index, (std::vector<std::size_t>{0, 0, 1, 2}));
    EXPECT_EQ(welded.size(), 3u);
}

TEST(PartSolid, RefusesDamagedAndOpenMeshes) {
    model::Mesh open = cube_mesh();
    open.triangles.resize(10);
    EXPECT_EQ(part_solid(open).error(), "the imported model is not a closed solid");
    model::Mesh far = cube_mesh();
    // One coordinate out of range makes check() fail, and part_solid has to pass that sentence on
    // behind its own prefix.
    far.vertices[0][0] = 20001;
    EXPECT_EQ(part_solid(far).error(), "the imported model is damaged: " + far.check().error());
    // Without shared indices this mesh is closed only after welding. The volume of 10 x 10 x 10
    // and the eight vertices on the way back show that part_solid does weld.
    auto made = part_solid(split_cube_mesh());
    ASSERT_TRUE(made);
    EXPECT_NEAR(made->volume(), 1000, 1e-9);
    EXPECT_EQ(solid_to_mesh(*made).vertices.size(), 8u);
}

TEST(ImportedPartMesh, WeldsAndGroupsRunsByPaint) {
    auto plain = imported_part_mesh(ImportedPart{split_cube_mesh(), std::nullopt}, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->positions.size(), 24u);  // 8 welded positions
    // Run starts count corners, not triangles, and end with the total: one run over 12 triangles
    // goes from 0 to 36. Run k spans run_starts[k] to run_starts[k + 1], so there is one paint
    // fewer than there are starts.
    EXPECT_EQ(plain->run_starts, (std::vector<std::uint64_t>{0, 36}));
    EXPECT_EQ(plain->run_paints.size(), 1u);

    // 0xFFFF marks a triangle without paint; other values index the table passed as the second
    // argument.
    std::vector<std::uint16_t> paint(12, 0xFFFF);
    paint[2] = paint[3] = 1;
    paint[5] = 7;  // past the table: unpainted
    // Entry 1 of the table {0, 2} gives triangles 2 and 3 paint 2, and index 7 falls outside it.
    // Ten triangles stay unpainted, so the painted run starts at corner 10 x 3 = 30. The run
    // carries the table's value, not the index into it.
    auto painted =
        imported_part_mesh(ImportedPart{cube_mesh(), paint}, std::vector<std::uint16_t>{0, 2});
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->run_starts, (std::vector<std::uint64_t>{0, 30, 36}));
    EXPECT_EQ(painted->run_paints,
              (std::vector<std::optional<std::uint16_t>>{std::nullopt, std::uint16_t{2}}));
    // The top triangles moved to the end in their order.
    EXPECT_EQ(std::vector<std::uint64_t>(painted->corners.begin() + 30, painted->corners.end()),
              (std::vector<std::uint64_t>{4, 5, 6, 4, 6, 7}));

    // The first two vertices weld into one, which leaves the triangle two distinct corners and no
    // area. The answer is an error, not an empty mesh.
    model::Mesh collapsed;
    collapsed.vertices = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    collapsed.triangles = {{0, 1, 2}};
    EXPECT_EQ(imported_part_mesh(ImportedPart{collapsed, std::nullopt}, std::nullopt).error(),
              "the imported model is not a closed solid");
}

TEST(ModelTool, RunsTakeConsecutiveIdsAndKeepTheirPaintWhenReidentified) {
    ImportedModel model;
    // Paint splits the first part into three runs (unpainted, 0 and 1) and the second into two
    // (unpainted and 1), hence five origins. The second part does not use index 0, so no id may be
    // spent on it.
    std::vector<std::uint16_t> three(12, 0xFFFF), two(12, 0xFFFF);
    three[0] = three[1] = 0;
    three[2] = three[3] = 1;
    two[2] = two[3] = 1;
    model.parts.push_back({cube_mesh(), three});
    model.parts.push_back({cube_mesh(10, 20), two});
    auto tool = model_tool(model, std::vector<std::uint16_t>{3, 4});
    ASSERT_TRUE(tool) << tool.error();
    ASSERT_EQ(tool->origins.size(), 5u);
    // The first id depends on what was made earlier in the process, so the others are checked
    // relative to it.
    const std::uint32_t first = tool->origins[0].id;
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(tool->origins[k].id, first + k);
    const std::vector<ToolOrigin> expected = {{first, false, 0},
                                              {first + 1, true, 3},
                                              {first + 2, true, 4},
                                              {first + 3, false, 0},
                                              {first + 4, true, 4}};
    EXPECT_EQ(tool->origins, expected);
    EXPECT_NEAR(tool->solid.volume(), 2000, 1e-9);

    // New ids must leave the order of the runs alone, because old and new origins are matched by
    // position below.
    auto again = reidentify_tool(*tool);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->origins.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NE(again->origins[k].id, tool->origins[k].id);
        EXPECT_EQ(again->origins[k].painted, tool->origins[k].painted);
        EXPECT_EQ(again->origins[k].paint, tool->origins[k].paint);
    }
    EXPECT_EQ(model_tool(ImportedModel{}, std::nullopt).error(), "the imported model is empty");
}

TEST(MarkTool, GivesOneFreshSourceId) {
    const Solid cube = Solid::cube({1, 1, 1});
    auto tool = mark_tool(cube);
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->origins.size(), 1u);
    EXPECT_EQ(tool->origins[0].id, tool->solid.source_id());
    EXPECT_NE(tool->solid.source_id(), cube.source_id());
    EXPECT_EQ(tool->triangles, 12u);
}

// ---- voxel helpers -----------------------------------------------------------------------

TEST(DropSmallPieces, AHollowCubeKeepsItsCavity) {
    const Solid hollow = Solid::cube({10, 10, 10}, true) - Solid::cube({8, 8, 8}, true);
    const Solid crumb = Solid::cube({0.5, 0.5, 0.5}).translate({20, 0, 0});
    const Solid both[] = {hollow, crumb};
    // The crumb's sides of 0.5 are below the limit of 3, so it goes. The cavity is a surface of
    // its own once the solid is split; if it were dropped as a piece, the hollow would fill up and
    // the volume would be 1000, not 488.
    const Solid kept = drop_small_pieces(Solid::compose(both), 3);
    EXPECT_NEAR(kept.volume(), 1000 - 512, 1e-6);
    EXPECT_EQ(kept.decompose().size(), 2u);  // the shell and its cavity
    // The crumb reached x = 20.5, so a maximum of 5 shows that it is gone.
    EXPECT_NEAR(kept.bounding_box()->max.x, 5, 1e-12);
}

TEST(DropSmallPieces, SinglePiecesAndEmptySolids) {
    EXPECT_TRUE(drop_small_pieces(Solid::empty(), 3).is_empty());
    // A solid made of a single piece is measured too, so the result can be empty. The limit is not
    // a plain volume: this cube holds 8 and still goes, while the box below, with one side of 4,
    // stays.
    EXPECT_TRUE(drop_small_pieces(Solid::cube({2, 2, 2}), 3).is_empty());
    const Solid tall = Solid::cube({2, 2, 4});
    // Nodes are compared, not shapes: when nothing is dropped, the very same solid comes back
    // instead of one rebuilt from its pieces.
    EXPECT_EQ(drop_small_pieces(tall, 3).node(), tall.node());
    const Solid three[] = {Solid::cube({4, 4, 4}), Solid::cube({4, 4, 4}).translate({10, 0, 0}),
                           Solid::cube({4, 4, 4}).translate({20, 0, 0})};
    const Solid all = Solid::compose(three);
    EXPECT_EQ(drop_small_pieces(all, 3).node(), all.node());
}

TEST(SolidFromRawMesh, BuildsOrNamesTheStatus) {
    // The callback answers false each time, so this token asks for no stop and the outcome depends
    // on the mesh alone.
    const CancelToken token(solid::ExecutionContext(), std::thread::id{}, [] { return false; });
    auto cube = solid_from_raw_mesh(unit_cube(), token);
    ASSERT_TRUE(cube);
    EXPECT_NEAR(cube->volume(), 1, 1e-12);
    RawMesh open = unit_cube();
    open.triangles.pop_back();
    EXPECT_EQ(solid_from_raw_mesh(open, token).error(), "manifold3d status: NotManifold");
    // Seven numbers at three to a row make two full rows; the seventh is dropped, not padded. In
    // the same way four indices make one triangle.
    const double seven[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(split_vertex_rows(seven, 3).size(), 2u);
    const std::uint64_t four[] = {1, 2, 3, 4};
    EXPECT_EQ(split_triangle_rows(four).size(), 1u);
}

// ---- region meshes -----------------------------------------------------------------------

TEST(MeshRegion, DropsSliversAndRenumbersTheRest) {
    const Solid cube = Solid::cube({10, 10, 10}).as_new_source();
    const Solid sliver = Solid::cube({1e-3, 1e-2, 1e-2}).translate({20, 0, 0});
    const Solid both[] = {sliver, cube};
    SourceOrigins origins{{static_cast<std::uint32_t>(cube.source_id()), pack_origin(0, 0, false)}};
    const std::uint16_t refs[] = {5};
    // The lookup goes from source id to origin to refs: the cube's origin points at entry 0, hence
    // feature 5 on all twelve triangles. The sliver's id has no entry in origins.
    const auto region = mesh_region(Solid::compose(both), 0, 1, object_lookup(origins, refs));
    EXPECT_EQ(region.mesh.vertices.size(), 8u);
    EXPECT_EQ(region.mesh.triangles.size(), 12u);
    EXPECT_EQ(region.feature_refs, std::vector<std::uint16_t>(12, 5));
    EXPECT_FALSE(region.paint);
    EXPECT_NEAR(region.mesh.volume(), 1000, 1e-3);
    // A number left over from the combined mesh could point past the eight vertices that remain.
    for (const auto& t : region.mesh.triangles)
        for (auto v : t) EXPECT_LT(v, 8u);
}

TEST(MeshRegion, PaintInTheRegionsOwnFilamentIsNotWritten) {
    const Solid cube = Solid::cube({1, 1, 1}).as_new_source();
    const auto id = static_cast<std::uint32_t>(cube.source_id());
    SourceOrigins origins{{id, pack_origin(0, 2, true)}};
    const std::uint16_t refs[] = {0};
    const auto other = mesh_region(cube, 0, 1, object_lookup(origins, refs));
    ASSERT_TRUE(other.paint);
    EXPECT_EQ(*other.paint, std::vector<std::uint16_t>(12, 2));
    // The solid and its origin are the same as above, but now the region's filament equals the
    // paint. The list is then left unset rather than filled with twelve 2s.
    EXPECT_FALSE(mesh_region(cube, 0, 2, object_lookup(origins, refs)).paint);
    // A source id that origins does not know is no error: its triangles get no_index.
    const SourceOrigins none;
    const auto unknown = mesh_region(cube, 0, 1, object_lookup(none, refs));
    EXPECT_EQ(unknown.feature_refs, std::vector<std::uint16_t>(12, no_index));
}

// ---- export ------------------------------------------------------------------------------

TEST(ObjectMesh, UnitesTheColoursOfAnObject) {
    model::ModelDoc doc;
    doc.palette = {model::Filament::main(), {"red", "Red", "#FF0000", {}}};
    doc.objects = {{"A"}, {"B"}};
    for (int i = 0; i < 2; ++i) {
        model::ModelRegion region;
        region.filament = static_cast<std::uint16_t>(i);
        region.mesh = cube_mesh(10, 10.0f * i);  // two cubes sharing the face x = 10
        region.feature_refs.assign(12, no_index);
        doc.regions.push_back(region);
    }
    auto whole = object_mesh(doc, std::nullopt);
    ASSERT_TRUE(whole) << whole.error();
    auto first = object_mesh(doc, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(whole->triangles.size(), first->triangles.size());
    EXPECT_NEAR(whole->volume(), 2000, 1e-3);
    auto again = part_solid(*whole);
    ASSERT_TRUE(again);
    // The joined box measures 20 x 10 x 10, so its surface is 2 x (200 + 200 + 100) = 1000. Two
    // cubes merely set side by side would show 1200.
    EXPECT_NEAR(again->surface_area(), 1000, 1e-3);  // the shared wall is gone
    // B is listed in doc.objects but has no region, and that is enough for the refusal.
    EXPECT_EQ(object_mesh(doc, 1).error(), "The model has no such object.");
    // One open region makes the whole union fail; the sound region is not returned alone.
    doc.regions[1].mesh.triangles.pop_back();
    EXPECT_EQ(object_mesh(doc, std::nullopt).error(), "the imported model is not a closed solid");
}

// ---- slots and groups --------------------------------------------------------------------

TEST(PartSlots, AddingIntoALaterFilamentGrowsTheList) {
    const solid::ExecutionContext context;
    const Parts parts{part_from_solid(Solid::cube({1, 1, 1}))};
    SourceOrigins origins;
    const Solid tool = Solid::cube({1, 1, 1}).translate({5, 0, 0});
    // A slot's position is its filament, so adding into filament 3 makes a list of four, with null
    // pointers at 1 and 2. Code that walks the slots has to expect them.
    auto added = apply_step_op(context, parts, Op::Add, 3, tool, *tool.bounding_box(), origins, 1);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->first.size(), 4u);
    EXPECT_EQ(added->first[0], parts[0]);  // out of the tool's box: shared, not re-evaluated
    EXPECT_FALSE(added->first[1] || added->first[2]);
    EXPECT_NEAR(added->first[3]->volume(), 1, 1e-12);
}

// Two parts that fail with different sentences: the first in slot order answers on any number
// of threads, as on the serial path, even when the later one fails long before it (the first is
// a Boolean moved to infinity, which fails only once the Boolean is done; the second a box of
// negative size, refused at once).
TEST(PartSlots, TheFirstFailingSlotAnswersOnAnyNumberOfThreads) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::size_t threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        // The cap on threads holds while this object lives, which is one pass of the loop, so it
        // has to stand before finish_parts.
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        const Solid lens = Solid::sphere(10, 128) + Solid::sphere(10, 128).translate({5, 0, 0});
        const Solid slow = lens.scale({inf, 1, 1});
        const PartSlots slots{PartSlot::owned(slow), PartSlot::owned(Solid::cube({-1, 1, 1}))};
        const auto finished = finish_parts(solid::ExecutionContext(), slots);
        ASSERT_FALSE(finished);
        // The negative box would answer with the InvalidConstruction sentence, so this one shows
        // that slot order decided, not the time of failure.
        EXPECT_EQ(finished.error(), "a shape has an invalid coordinate");
    }
}

TEST(PlaceGroup, TheLaterCopyWinsWhereTwoColourCopiesOverlap) {
    const Parts group{nullptr, part_from_solid(Solid::cube({2, 2, 2})), nullptr,
                      part_from_solid(Solid::cube({2, 2, 2}).translate({2, 0, 0}))};
    PlacementMatrix shifted;
    // Element 9 is the x part of the shift because the matrix runs column by column.
    shifted.m[9] = 1;  // one mm along x: the copies overlap
    const PlacementMatrix placements[] = {PlacementMatrix{}, shifted};
    const PlacedGroup placed = place_group(group, placements);
    ASSERT_EQ(placed.pieces.size(), 2u);
    EXPECT_EQ(placed.pieces[0].first, 1);
    EXPECT_EQ(placed.pieces[1].first, 3);
    // Filament 1: copy one's [0,2] loses [1,2] to copy two, which shows its own [1,3] in 1.
    EXPECT_NEAR(placed.pieces[0].second.volume(), 4 + 8, 1e-9);
    // Filament 3: copy one's [2,4] gives way entirely; copy two's [3,5] stays.
    EXPECT_NEAR(placed.pieces[1].second.volume(), 8, 1e-9);
    // Copy one spans [0,4] and copy two [1,5], a union of 5 x 2 x 2 = 20. The pieces add up to 12
    // + 8 = 20 as well, so nothing is counted twice or lost.
    EXPECT_NEAR(union_solids(placed.placed).volume(), 20, 1e-9);  // [0,5] along x
}

TEST(Boxes, OverlapIsStrict) {
    const solid::Box a{{0, 0, 0}, {1, 1, 1}}, b{{1, 0, 0}, {2, 1, 1}}, c{{0.5, 0, 0}, {2, 1, 1}};
    EXPECT_FALSE(boxes_overlap(a, b));
    EXPECT_TRUE(boxes_overlap(a, c));
    // Comparisons with NaN are false, so an overlap has to be claimed by comparisons that hold,
    // not by the lack of one that rules it out.
    EXPECT_FALSE(boxes_overlap(a, {{NAN, 0, 0}, {2, 1, 1}}));
}

// ---- solid status ------------------------------------------------------------------------

TEST(SolidStatus, SentencesAndCancellation) {
    using solid::SolidError;
    using solid::Status;
    EXPECT_EQ(solid_error_message(SolidError::of_status(Status::ResultTooLarge)),
              "the result is too large; use fewer or simpler features");
    EXPECT_EQ(solid_error_message(SolidError::of_status(Status::Cancelled)), "Edit cancelled.");
    EXPECT_EQ(solid_error_message(SolidError::of_status(Status::NonFiniteVertex)),
              "a shape has an invalid coordinate");
    EXPECT_EQ(solid_error_message(SolidError::of_status(Status::InvalidConstruction)),
              "the geometry engine could not compute this (InvalidConstruction)");
    EXPECT_EQ(solid_error_message(SolidError::of_status(Status::NoError)),
              "the geometry engine could not compute this (NoError)");
    EXPECT_EQ(solid_error_message(SolidError::invalid_input("odd")),
              "the geometry engine could not compute this (invalid input: odd)");
    solid::ExecutionContext cancelled;
    cancelled.cancel();
    // The subtraction stays unevaluated until its status is asked for, so the cancelled context
    // still finds work to stop.
    const Solid pending = Solid::cube({1, 1, 1}) - Solid::cube({1, 1, 1}).translate({0.5, 0, 0});
    EXPECT_EQ(check_solid(pending, cancelled).error(), "Edit cancelled.");
    // The same solid passes under a fresh context: a cancelled check must not leave its failure
    // behind in the solid.
    EXPECT_TRUE(check_solid(pending, solid::ExecutionContext()));
}

}  // namespace
}  // namespace tl::kernel::tests
