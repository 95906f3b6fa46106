// Named regression rows for faults found from outside: deep graphs, dropped statuses, the
// range of magnitudes, budgets, extreme coordinates, and evaluation from inside parallel work.
#include <gtest/gtest.h>

#include <pthread.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "boolean_checks.hpp"
#include "mesh_data.hpp"
#include "tl-solid/solid.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::solid {
namespace {

// ---- graphs deeper than any call stack ---------------------------------------------------

// Runs `f` on a thread with a stack of 1 MB (the default on Windows), so that recursion as
// deep as a graph shows here as it would there.
template <class F>
void on_small_stack(F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{1} << 20);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(DeepGraphs, AChainOf40000AlternatingOperationsEvaluates) {
    // Union, difference and a turn in turn: no two neighbours batch together, so the graph is
    // as deep as the chain. The operands are empty, so each step costs little but the walk.
    Solid s = Solid::cube({1, 1, 1}, true);
    for (int i = 0; i < 40000; ++i) {
        switch (i % 3) {
            case 0:
                s = s + Solid();
                break;
            case 1:
                s = s - Solid();
                break;
            default:
                s = s.rotate(0, 0, 90);
                break;
        }
    }
    Status status = Status::InvalidConstruction;
    on_small_stack([&] { status = s.status(); });
    EXPECT_EQ(status, Status::NoError);
    EXPECT_NEAR(s.volume(), 1, 1e-12);
}

TEST(DeepGraphs, AnUnevaluatedChainOf100000OperationsIsDropped) {
    on_small_stack([] {
        Solid s = Solid::cube();
        const Solid other = Solid::cube().translate({0.5, 0.5, 0.5});
        for (int i = 0; i < 100000; ++i) s = i % 2 ? s + other : (s - other).translate({1, 0, 0});
    });  // freed there without ever being evaluated
    // A shared tail: freeing one chain must leave the other intact.
    Solid shared = Solid::cube();
    for (int i = 0; i < 1000; ++i) shared = shared + Solid();
    {
        Solid a = shared;
        for (int i = 0; i < 100000; ++i) a = a - Solid();
    }
    EXPECT_NEAR(shared.volume(), 1, 1e-12);
}

// ---- no status is ever dropped ----------------------------------------------------------

// Lowers the index range for one test, so that "too large" needs no gigabytes.
class CornerLimit {
  public:
    explicit CornerLimit(std::int64_t corners) : saved_(detail::corner_limit.exchange(corners)) {}
    ~CornerLimit() { detail::corner_limit.store(saved_); }

  private:
    std::int64_t saved_;
};

TEST(Statuses, AGroupTooLargeToComposeFailsTheUnion) {
    // Ten cubes apart from each other: the union composes them as one group of 120
    // triangles, over a limit of 100.
    std::vector<Solid> cubes;
    for (int i = 0; i < 10; ++i) cubes.push_back(Solid::cube().translate({2.0 * i, 0, 0}));
    const CornerLimit limit(300);
    EXPECT_EQ(Solid::batch_boolean(cubes, OpType::Add).status(), Status::ResultTooLarge);
    // Also as the cutter of a difference.
    std::vector<Solid> cut{Solid::cube({30, 1, 1})};
    cut.insert(cut.end(), cubes.begin(), cubes.end());
    EXPECT_EQ(Solid::batch_boolean(cut, OpType::Subtract).status(), Status::ResultTooLarge);
}

TEST(Statuses, ABooleanResultTooLargeSaysSo) {
    const Solid a = Solid::sphere(1, 16), b = a.translate({0.5, 0, 0});
    a.status();
    b.status();
    const CornerLimit limit(3 * 100);
    EXPECT_EQ((a + b).status(), Status::ResultTooLarge);
}

// ---- budgets: refused before anything is allocated ---------------------------------------

struct BudgetCase {
    const char* name;
    Solid (*make)();
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.name;
}

class Budget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, HugeSegmentCountsAreTooLarge) {
    EXPECT_EQ(GetParam().make().status(), Status::ResultTooLarge);
}

Polygons unit_square() {
    return {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Budget,
    ::testing::Values(
        BudgetCase{"cylinder of 500,000,000 segments",
                   [] { return Solid::cylinder(1, 1, 1, 500'000'000); }},
        BudgetCase{"cone of 500,000,000 segments",
                   [] { return Solid::cylinder(1, 1, 0, 500'000'000); }},
        BudgetCase{"sphere of 500,000,000 segments", [] { return Solid::sphere(1, 500'000'000); }},
        BudgetCase{"sphere of 40,000 segments", [] { return Solid::sphere(1, 40'000); }},
        BudgetCase{"extrusion of 500,000,000 layers",
                   [] { return Solid::extrude(unit_square(), 1, 500'000'000); }},
        BudgetCase{"revolution of 500,000,000 segments", [] {
                       return Solid::revolve(
                           CrossSection({{{1, 0}, {2, 0}, {2, 1}, {1, 1}}}, FillRule::NonZero),
                           500'000'000);
                   }}));

// ---- the range of magnitudes ------------------------------------------------------------

// A cube united with a turned copy of itself, scaled: its volume scales with the cube of the
// factor inside the range, and outside it the answer is a status, never an empty result.
class ScaleSweep : public ::testing::TestWithParam<double> {};

TEST_P(ScaleSweep, CorrectInsideTheRangeAStatusOutside) {
    const double k = GetParam();
    const Solid a = Solid::cube({1, 1, 1}, true), b = a.rotate(0, 0, 30).translate({0.3, 0.2, 0});
    const double unit = (a + b).volume();
    const Solid scaled = a.scale({k, k, k}) + b.scale({k, k, k});
    if (k >= 2e-30 && k <= 1e29) {
        ASSERT_EQ(scaled.status(), Status::NoError);
        EXPECT_NEAR(scaled.volume() / (k * k * k), unit, unit * 1e-9);
        EXPECT_EQ(test::clean_fault(scaled), "");
    } else {
        EXPECT_EQ(scaled.status(), Status::VertexOutOfBounds);
    }
    // A trim and a simplify hold to the same contract.
    const Solid trimmed = a.scale({k, k, k}).trim_by_plane({1, 1, 0}, 0);
    const Solid simpler = a.scale({k, k, k}).simplify(0);
    if (k >= 2e-30 && k <= 1e29) {
        EXPECT_NEAR(trimmed.volume() / (k * k * k), 0.5, 1e-9);
        EXPECT_EQ(simpler.status(), Status::NoError);
    } else {
        EXPECT_EQ(trimmed.status(), Status::VertexOutOfBounds);
        EXPECT_EQ(simpler.status(), Status::VertexOutOfBounds);
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaleSweep,
                         ::testing::Values(1e-40, 1e-31, 1e-29, 1e-20, 1e-12, 1e-10, 1e-3, 1, 1e3,
                                           1e10, 1e20, 1e29, 1e32, 1e70, 1e80, 1e300));

TEST(ExtremeCoordinates, NearTheLargestDoublesNothingReachesUndefinedBehaviour) {
    // Finite coordinates of ±1e308: a Boolean, a trim and a hull answer a status, and the
    // triangulator and the extrusion's cap work without converting a NaN to an index.
    const Solid huge = Solid::cube({1, 1, 1}, true).scale({1e308, 1e308, 1e308});
    EXPECT_EQ(huge.status(), Status::NoError);
    EXPECT_EQ((huge + huge.rotate(0, 0, 45)).status(), Status::VertexOutOfBounds);
    EXPECT_EQ((huge - Solid::cube()).status(), Status::VertexOutOfBounds);
    EXPECT_EQ(huge.trim_by_plane({0, 0, 1}, 0).status(), Status::VertexOutOfBounds);
    EXPECT_EQ(huge.hull().status(), Status::VertexOutOfBounds);
    const Polygons far{{{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}, {-1e308, 1e308}},
                       {{-1e307, -1e307}, {-1e307, 1e307}, {1e307, 1e307}, {1e307, -1e307}}};
    EXPECT_FALSE(triangulate_polygons(far).has_value());
    const Solid slab = Solid::extrude(far, 1);
    EXPECT_EQ(slab.status(), Status::NoError);
    EXPECT_EQ((slab + Solid::cube()).status(), Status::VertexOutOfBounds);
    // Non-finite values are refused where they enter.
    const double nan = std::nan("");
    EXPECT_EQ(Solid::cube({nan, 1, 1}).status(), Status::InvalidConstruction);
    EXPECT_EQ(Solid::cylinder(nan, 1).status(), Status::InvalidConstruction);
    EXPECT_EQ(Solid::sphere(nan).status(), Status::InvalidConstruction);
    EXPECT_EQ(Solid::cube().translate({nan, 0, 0}).status(), Status::NonFiniteVertex);
    EXPECT_EQ(Solid::cube().scale({1e308, 1e308, 1e308}).scale({10, 1, 1}).status(),
              Status::NonFiniteVertex);
    EXPECT_EQ(Solid::extrude(Polygons{{{0, 0}, {1, 0}, {nan, 1}}}, 1).status(),
              Status::NonFiniteVertex);
    EXPECT_EQ(Solid::cube().trim_by_plane({nan, 0, 1}, 0).status(), Status::InvalidConstruction);
}

// ---- evaluation from inside parallel work -------------------------------------------------

// Solids that share a pending sub-solid, evaluated from the tasks of a parallel loop: a worker
// that waits for a shared node must not deadlock, and every solid comes out as it does when
// evaluated alone on one thread.
std::vector<Solid> sharing_graph(Solid& shared) {
    const Solid ball = Solid::sphere(1, 24);
    shared = ball + ball.translate({0.7, 0, 0}) + ball.translate({0, 0.7, 0});
    std::vector<Solid> out;
    for (int i = 0; i < 24; ++i)
        out.push_back((shared - ball.translate({0.2 * (i % 6), 0.3 * (i / 6), 0.5})) +
                      ball.translate({1.4, 0.1 * i, 0}));
    return out;
}

TEST(ParallelEvaluation, SharedPendingSolidsGiveTheSameResultFromAnyThread) {
    Solid shared_serial, shared_parallel;
    const std::vector<Solid> serial = sharing_graph(shared_serial);
    const std::vector<Solid> parallel = sharing_graph(shared_parallel);
    std::vector<Mesh64> expected;
    for (const Solid& s : serial) expected.push_back(s.to_mesh());
    std::vector<Mesh64> got(parallel.size());
    for (int round = 0; round < 2; ++round) {
        tbb::parallel_for(std::size_t{0}, parallel.size(),
                          [&](std::size_t i) { got[i] = parallel[i].to_mesh(); });
    }
    for (std::size_t i = 0; i < parallel.size(); ++i) {
        EXPECT_EQ(got[i].vert_properties, expected[i].vert_properties) << "solid " << i;
        EXPECT_EQ(got[i].tri_verts, expected[i].tri_verts) << "solid " << i;
    }
    // Plain threads asking for the same pending solid at once.
    Solid shared_threads;
    const std::vector<Solid> threaded = sharing_graph(shared_threads);
    std::vector<std::thread> threads;
    std::vector<Mesh64> seen(8);
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = threaded[t % 3].to_mesh(); });
    for (auto& t : threads) t.join();
    for (std::size_t t = 0; t < seen.size(); ++t)
        EXPECT_EQ(seen[t].tri_verts, expected[t % 3].tri_verts) << "thread " << t;
}

}  // namespace
}  // namespace tl::solid
