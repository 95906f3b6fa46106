// Work on several threads at once, run on its own and under ThreadSanitizer in that build:
// solids sharing pending work, whose finished steps let their operands go, the simplifier
// judging vertices side by side while the collapses stay one at a time, and a Boolean's passes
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

// Large enough that vertices waiting to be judged again are judged ahead in batches.
TEST(Simplify, JudgingSideBySideGivesTheOneThreadResult) {
    const Solid ball = Solid::from_mesh(test::voxel_ball(60)).rotate(10, 20, 30);
    ball.status();
    Mesh64 one;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        one = ball.simplify(0.05).to_mesh();
    }
    const Mesh64 many = ball.simplify(0.05).to_mesh();
    EXPECT_EQ(one.vert_properties, many.vert_properties);
    EXPECT_EQ(one.tri_verts, many.tri_verts);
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
