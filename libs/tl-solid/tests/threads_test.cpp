// Work on several threads at once, run on its own and under ThreadSanitizer in that build:
// solids sharing pending work, whose finished steps let their operands go, the simplifier's
// rounds of collapses side by side, and a Boolean's passes
// over a large result in blocks on the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include <tbb/global_control.h>

#include "staircase.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

// Threads asking for solids that share one pending chain: the first to finish a step lets its
// operands go while the others may still be walking the graph, which must keep what it walks.
TEST(Evaluation, ThreadsSharingAChainWhileItsStepsLetGo) {
    const Solid hole = Solid::cylinder(20, 1, 1, 24, true);
    for (int round = 0; round < 20; ++round) {
        Solid chain = Solid::cube({40, 10, 4}, true);
        for (int i = 0; i < 4; ++i) chain = chain - hole.translate({-15.0 + 10 * i, 0, 0});
        std::vector<Solid> parents;
        for (int i = 0; i < 8; ++i)
            parents.push_back(chain + Solid::cube().translate({30.0 + 2 * i, 0, 0}));
        std::vector<double> volumes(parents.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < parents.size(); ++i)
            threads.emplace_back([&, i] { volumes[i] = parents[i].volume(); });
        for (auto& t : threads) t.join();
        for (double v : volumes) EXPECT_NEAR(v, chain.volume() + 1, 1e-9);
    }
}

// Rounds of collapses side by side, on a ball large enough for many rounds of many collapses,
// with a property and two source ids that pin the collapses along their boundaries: the same
// result on any number of threads, the property rows and the ids kept.
TEST(Simplify, RoundsOfCollapsesGiveTheOneThreadResult) {
    Mesh64 m = test::voxel_ball(40);
    std::vector<double> rows;
    for (std::size_t v = 0; v < m.num_vert(); ++v) {
        const auto row = m.vert_properties.begin() + 3 * v;
        rows.insert(rows.end(), row, row + 3);
        rows.push_back(row[2] > 0 ? 1 : 0);
    }
    m.vert_properties = rows;
    m.num_prop = 4;
    // The triangles of each half of the list from a source of its own.
    m.run_starts = {0, 3 * (m.num_tri() / 2), m.tri_verts.size()};
    m.run_source_id = {5, 6};
    const Solid ball = Solid::from_mesh(m).rotate(10, 20, 30);
    ball.status();
    auto simplified = [&](int threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return ball.simplify(0.05).to_mesh();
    };
    const Mesh64 one = simplified(1);
    // Only the flat pieces of the staircase go at this tolerance.
    EXPECT_LT(one.num_tri(), ball.num_tri() * 2 / 3);
    EXPECT_EQ(one.run_source_id, (std::vector<std::uint32_t>{5, 6}));
    for (std::size_t v = 0; v < one.num_vert(); ++v) {
        const double p = one.vert_properties[4 * v + 3];
        EXPECT_TRUE(p == 0 || p == 1) << p;
    }
    for (const int threads : {2, 3, 16}) {
        const Mesh64 many = simplified(threads);
        EXPECT_EQ(one.vert_properties, many.vert_properties) << threads;
        EXPECT_EQ(one.tri_verts, many.tri_verts) << threads;
        EXPECT_EQ(one.run_starts, many.run_starts) << threads;
        EXPECT_EQ(one.run_source_id, many.run_source_id) << threads;
    }
}

// A ball large enough that every pass over the result (edge pairing, fans, the tidy's
// renumbering) runs in many blocks on the pool, dimpled one Boolean a step so that each step's
// tidy collapses vertices and leaves dead triangles behind.
TEST(Boolean, StepsOnThePoolGiveTheOneThreadResult) {
    auto dimpled = [] {
        Solid ball = Solid::sphere(50, 256);
        for (int i = 0; i < 4; ++i) {
            const double a = 0.7 + 1.3 * i;
            ball = ball - Solid::sphere(4, 48).translate({50 * std::cos(a), 50 * std::sin(a), 9.0 * i});
            ball.status();
        }
        return ball.to_mesh();
    };
    Mesh64 one;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        one = dimpled();
    }
    const Mesh64 many = dimpled();
    EXPECT_GT(many.tri_verts.size(), 3u * 20000);
    EXPECT_EQ(one.vert_properties, many.vert_properties);
    EXPECT_EQ(one.tri_verts, many.tri_verts);
}

}  // namespace
}  // namespace tl::solid
