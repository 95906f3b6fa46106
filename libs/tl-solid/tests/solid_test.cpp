// The handle: deferred work, contexts, source ids, transforms, compose and decompose.
#include <gtest/gtest.h>

#include <thread>

#include "fixtures.hpp"
#include "mesh_io.hpp"
#include "node.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

// Each test builds solids from primitives or meshes, chains operations on them, and then asks for
// a status, volume, count or mesh, which is the point where deferred work has to run. Source ids
// are followed from a handle through transforms and composition into the runs of the output mesh
// and back out of the decomposed pieces. The evaluation tests watch the same pending work through
// several handles, threads and contexts. Two of them also compare process-wide counters, so the
// starting value must be read before the work being measured is triggered.
std::vector<std::uint32_t> run_ids(const Solid& s) {
    return s.to_mesh().run_source_id;
}

TEST(SourceIds, ReservedBlocksAreConsecutiveAndFresh) {
    const std::uint32_t a = Solid::reserve_source_ids(3);
    const std::uint32_t b = Solid::reserve_source_ids(1);
    // The first block covers a, a + 1 and a + 2, so the next one can begin no earlier than a + 3.
    // The check is an inequality because it allows for ids handed out in between.
    EXPECT_GE(b, a + 3);
    const Solid cube = Solid::cube();
    EXPECT_GT(cube.source_id(), std::int64_t{b});
    const Solid marked = cube.as_new_source();
    EXPECT_NE(marked.source_id(), cube.source_id());
    EXPECT_GE(marked.source_id(), 0);
    // An empty solid reports -1, and marking it as a new source does not change that.
    EXPECT_EQ(Solid().source_id(), -1);
    EXPECT_EQ(Solid().as_new_source().source_id(), -1);
}

TEST(SourceIds, SurviveTransformComposeAndDecompose) {
    const Solid a = Solid::cube().as_new_source();
    const Solid b = Solid::sphere(1, 8).translate({5, 0, 0}).as_new_source();
    const auto ida = static_cast<std::uint32_t>(a.source_id());
    const auto idb = static_cast<std::uint32_t>(b.source_id());
    // The negative x factor makes this a mirror, so the id has to survive a change of orientation
    // as well as plain motion.
    const Solid moved = a.rotate(30, 40, 50).scale({-1, 2, 3}).translate({0, 0, 9});
    EXPECT_EQ(moved.source_id(), std::int64_t{ida});

    // The part with the later mark goes first, so part order and id order can be told apart: the
    // mesh runs come out in ascending id order, while decompose follows the order of the parts.
    const Solid parts[] = {b, moved};
    const Solid both = Solid::compose(parts);
    // With two sources in one solid there is no single id to report, hence -1.
    EXPECT_EQ(both.source_id(), -1);
    const auto ids = run_ids(both);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], std::min(ida, idb));
    EXPECT_EQ(ids[1], std::max(ida, idb));

    const auto pieces = both.decompose();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].source_id(), std::int64_t{idb});  // first triangle order
    EXPECT_EQ(pieces[1].source_id(), std::int64_t{ida});
    EXPECT_EQ(pieces[0].num_tri(), b.num_tri());
}

TEST(SourceIds, MeshRunsKeepTheirIdsTriangleByTriangle) {
    Mesh64 m = test::cube_mesh();
    // Run starts count entries of the triangle index list, three per triangle, and the last one
    // closes the list: 0 to 6 gives two triangles to id 41, and 6 to 36 gives the other ten to id
    // 42.
    m.run_starts = {0, 6, 36};
    m.run_source_id = {41, 42};
    const Solid s = Solid::from_mesh(m);
    EXPECT_EQ(s.source_id(), -1);
    const Mesh64 out = s.translate({1, 2, 3}).to_mesh();
    EXPECT_EQ(out.run_source_id, (std::vector<std::uint32_t>{41, 42}));
    EXPECT_EQ(out.run_starts, (std::vector<std::uint64_t>{0, 6, 36}));
    // Without ids the whole mesh is one new source.
    EXPECT_GE(Solid::from_mesh(test::cube_mesh()).source_id(), 0);
}

TEST(Transforms, MirrorsStayOutward) {
    const Solid cube = Solid::cube({1, 2, 3});
    // Each factor has an odd number of negative components, so each one mirrors the box. The last
    // scales the volume of 6 by 2 * 3 * 1, giving 36.
    for (const Vec3 f : {Vec3{-1, 1, 1}, Vec3{1, -1, 1}, Vec3{-1, -1, -1}, Vec3{2, -3, 1}}) {
        const Solid s = cube.scale(f);
        EXPECT_NEAR(s.volume(), 6 * std::abs(f.x * f.y * f.z), 1e-12);
        EXPECT_EQ(Solid::from_mesh(s.to_mesh()).status(), Status::NoError);
    }
    // Only two columns are set and the rest keep their defaults. Exchanging x and y has
    // determinant -1, a mirror that has no negative scale factor to give it away.
    Mat3x4 swap_xy;
    swap_xy.col[0] = {0, 1, 0};
    swap_xy.col[1] = {1, 0, 0};
    EXPECT_NEAR(cube.transform(swap_xy).volume(), 6, 1e-12);
}

TEST(Transforms, QuarterTurnsAreExact) {
    // The box starts at x 0.1 to 1.1, y 0.2 to 2.2 and z 0.3 to 3.3, and the turns carry z to x, x
    // to y and y to z. Exact comparison works only if the quarter-turn sines and cosines are
    // exactly 0 and 1, since a cosine of about 6e-17 taken from radians could leak into the
    // coordinates.
    const Solid s = Solid::cube({1, 2, 3}).translate({0.1, 0.2, 0.3}).rotate(90, 0, 90);
    const Box b = *s.bounding_box();
    // (x, y, z) -> about X: (x, -z, y) -> about Z: (z, x, y)
    EXPECT_EQ(b.min.x, 0.3);
    EXPECT_EQ(b.max.x, 0.3 + 3);
    EXPECT_EQ(b.min.y, 0.1);
    EXPECT_EQ(b.min.z, 0.2);
    EXPECT_EQ(b.max.z, 0.2 + 2);
    EXPECT_EQ(sind(180), 0.0);
    EXPECT_EQ(cosd(-90), 0.0);
    EXPECT_EQ(cosd(720), 1.0);
}

TEST(Transforms, NonFiniteResultsFail) {
    EXPECT_EQ(Solid::cube().translate({std::nan(""), 0, 0}).status(), Status::NonFiniteVertex);
    // A singular scale keeps the flattened mesh, as a zero-volume solid.
    const Solid flat = Solid::cube().scale({0, 1, 1});
    EXPECT_EQ(flat.status(), Status::NoError);
    EXPECT_EQ(flat.volume(), 0);
}

TEST(Evaluation, ManyThreadsShareOneResult) {
    const Solid pending = Solid::sphere(10, 256).rotate(10, 20, 30).translate({1, 1, 1});
    std::vector<double> volumes(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is never resized meanwhile, so the
    // results need no lock.
    for (std::size_t i = 0; i < volumes.size(); ++i)
        threads.emplace_back([&, i] { volumes[i] = pending.volume(); });
    for (auto& t : threads) t.join();
    for (double v : volumes) EXPECT_EQ(v, volumes.front());
    EXPECT_EQ(pending.to_mesh().vert_properties, pending.to_mesh().vert_properties);
}

TEST(Evaluation, ACancelledContextStopsPendingWorkWithoutPoisoningIt) {
    const Solid pending = Solid::sphere(10, 96).translate({1, 0, 0});
    ExecutionContext context;
    context.cancel();
    EXPECT_TRUE(context.is_cancelled());
    // This is a second handle on the same pending work, and the cancelled context belongs to it
    // and not to the work.
    const Solid watched = pending.with_context(context);
    EXPECT_EQ(watched.status(), Status::Cancelled);
    EXPECT_TRUE(watched.is_empty());
    EXPECT_EQ(watched.status(), Status::Cancelled);  // permanent for this handle
    // Other handles of the same solid still evaluate, and afterwards the finished result is
    // readable through any handle.
    EXPECT_EQ(pending.with_context(ExecutionContext()).status(), Status::NoError);
    // The sphere has 8 * (96 / 4)^2 = 4608 triangles.
    EXPECT_EQ(pending.num_tri(), 4608u);
    // This holds only because another handle has finished the work by now; the same question
    // returned Cancelled above.
    EXPECT_EQ(watched.status(), Status::NoError);
}

TEST(Evaluation, ImmediateWorkObservesTheContext) {
    ExecutionContext context;
    context.cancel();
    EXPECT_EQ(Solid::from_mesh(Solid::sphere(5, 64).to_mesh(), context).status(),
              Status::Cancelled);
    const Solid pending = Solid::sphere(5, 64).translate({1, 0, 0}).with_context(context);
    // A cancelled decompose still returns one piece that carries the status, so front() has
    // something to read.
    EXPECT_EQ(pending.decompose().front().status(), Status::Cancelled);
    EXPECT_EQ(pending.hull().status(), Status::Cancelled);
    EXPECT_EQ(pending.trim_by_plane({0, 0, 1}, 0).status(), Status::Cancelled);
    EXPECT_EQ(Solid::from_mesh(Solid::cube().to_mesh(), ExecutionContext()).status(),
              Status::NoError);
}

TEST(Evaluation, CancellingFromAnotherThreadStopsALongImport) {
    const Mesh64 big = Solid::sphere(10, 1600).to_mesh();  // 1.28 million triangles
    ExecutionContext context;
    // The canceller waits until the import has started, so the import must stop.
    const std::uint64_t before = detail::imports_started.load();
    // The context is captured by value, so cancelling the copy must reach the one passed to the
    // import.
    std::thread canceller([context, before] {
        while (detail::imports_started.load() == before) std::this_thread::yield();
        context.cancel();
    });
    const Solid s = Solid::from_mesh(big, context);
    canceller.join();
    EXPECT_EQ(s.status(), Status::Cancelled);
    EXPECT_EQ(Solid::from_mesh(big).num_tri(), big.num_tri());
}

// A chain forced step by step, as a model build cuts one hole at a time: each finished step
// lets its operands go, so the chain holds its last mesh and not every mesh before it. The
// tool the steps share, and results forced earlier, stay readable.
TEST(Evaluation, AFinishedStepLetsItsOperandsGo) {
    const Solid hole = Solid::cylinder(20, 1, 1, 24, true);
    Solid plate = Solid::cube({40, 10, 4}, true);
    // Weak pointers observe the nodes without keeping them alive, so they expire once the last
    // handle or graph edge lets go.
    std::weak_ptr<const detail::Node> first, cut_plate;
    const Solid first_hole = hole.translate({-15, 0, 0});
    for (int i = 0; i < 4; ++i) {
        // This copy keeps the uncut plate alive through the step, so its node can still be
        // recorded below. It goes out of scope at the end of each pass.
        const Solid before = plate;
        plate = plate - (i == 0 ? first_hole : hole.translate({-15.0 + 10 * i, 0, 0}));
        ASSERT_EQ(plate.status(), Status::NoError);
        if (i == 0) {
            first = plate.node();
            cut_plate = before.node();
        }
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(cut_plate.expired());
    // The plate holds 40 * 10 * 4 = 1600. The cylinder is 20 long and the plate 4 thick, so each
    // of the four holes removes a fifth of the cylinder's volume.
    EXPECT_NEAR(plate.volume(), 1600 - 4 * hole.volume() / 5, 1e-9);
    EXPECT_EQ(first_hole.num_tri(), hole.num_tri());
    // A step of a chain that nothing else holds is still batched with the others: forcing
    // the last one runs the differences as one.
    Solid pending = Solid::cube({40, 10, 4}, true);
    for (int i = 0; i < 4; ++i) pending = pending - hole.translate({-15.0 + 10 * i, 0, 0});
    // The plate was already forced in the loop above, so evaluating it again below adds nothing to
    // the count and the difference belongs to the pending chain alone.
    const std::uint64_t pairs = detail::boolean_pairs_started.load();
    EXPECT_NEAR(pending.volume(), plate.volume(), 1e-9);
    EXPECT_EQ(detail::boolean_pairs_started.load() - pairs, 1u);
}

TEST(Evaluation, FailuresPropagateThroughOperations) {
    // A negative size yields a solid with a failure status, and the operations below must pass on
    // that same status.
    const Solid bad = Solid::cube({-1, 1, 1});
    EXPECT_EQ(bad.translate({1, 0, 0}).status(), Status::InvalidConstruction);
    EXPECT_EQ(bad.as_new_source().status(), Status::InvalidConstruction);
    const Solid parts[] = {Solid::cube(), bad};
    EXPECT_EQ(Solid::compose(parts).status(), Status::InvalidConstruction);
    EXPECT_EQ((Solid::cube() + bad).status(), Status::InvalidConstruction);
}

TEST(Compose, KeepsOverlapsAndCounts) {
    const Solid parts[] = {Solid::cube(), Solid::cube().translate({0.5, 0, 0}), Solid()};
    const Solid s = Solid::compose(parts);
    // Two cubes of 12 triangles each, with nothing from the empty part. The overlap is counted
    // twice, giving volume 2 where a union of the same cubes gives 1.5.
    EXPECT_EQ(s.num_tri(), 24u);
    EXPECT_NEAR(s.volume(), 2, 1e-12);
    EXPECT_EQ(s.decompose().size(), 2u);
    EXPECT_TRUE(Solid::compose({}).is_empty());
}

// One row of the Boolean table; an empty result is expected as NoError with volume 0.
struct BooleanCase {
    const char* name;
    Solid a, b;
    OpType op;
    Status status;
    double volume;
};

TEST(Booleans, CasesDecidedByBoxesAreExact) {
    const Solid unit = Solid::cube();
    const Solid far = Solid::cube().translate({3, 0, 0});
    // It shares half a unit cube with the first, so their union is 1 + 1 - 0.5 = 1.5.
    const Solid overlapping = Solid::cube().translate({0.5, 0, 0});
    const BooleanCase table[] = {
        {"union_apart", unit, far, OpType::Add, Status::NoError, 2},
        {"union_empty", unit, Solid(), OpType::Add, Status::NoError, 1},
        {"difference_apart", unit, far, OpType::Subtract, Status::NoError, 1},
        {"difference_from_empty", Solid(), unit, OpType::Subtract, Status::NoError, 0},
        {"intersection_apart", unit, far, OpType::Intersect, Status::NoError, 0},
        {"intersection_empty", unit, Solid(), OpType::Intersect, Status::NoError, 0},
        {"union_overlapping", unit, overlapping, OpType::Add, Status::NoError, 1.5},
        {"union_touching", unit, Solid::cube().translate({1, 0, 0}), OpType::Add, Status::NoError,
         2},
    };
    for (const BooleanCase& c : table) {
        SCOPED_TRACE(c.name);
        const Solid r = c.a.boolean(c.b, c.op);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_NEAR(r.volume(), c.volume, 1e-12);
    }
    std::vector<Solid> row;
    // Unit cubes spaced 2 apart leave gaps of 1, so the ten volumes simply add up to 10.
    for (int i = 0; i < 10; ++i) row.push_back(Solid::cube().translate({2.0 * i, 0, 0}));
    EXPECT_NEAR(Solid::batch_boolean(row, OpType::Add).volume(), 10, 1e-9);
}

}  // namespace
}  // namespace tl::solid
