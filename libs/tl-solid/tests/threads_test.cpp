// Evaluation from several threads at once, run on its own and under ThreadSanitizer in that
// build: solids sharing pending work, whose finished steps let their operands go.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

}  // namespace
}  // namespace tl::solid
