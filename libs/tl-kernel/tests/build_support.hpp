// What the build tests share: every step's parts checked for closedness, and the engine's
// count of pairwise Booleans that did real work.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "node.hpp"
#include "tl-kernel/build.hpp"

namespace tl::kernel::tests {

// Every build of these tests checks each step's parts for closedness, so a step that leaves a
// hole in a part fails where it happens instead of somewhere downstream.
inline const auto* const mesh_checks_on = [] {
    struct On : ::testing::Environment {
        void SetUp() override { set_mesh_checks(true); }
    };
    return ::testing::AddGlobalTestEnvironment(new On);
}();

inline std::uint64_t booleans() {
    return solid::detail::boolean_pairs_started.load();
}

}  // namespace tl::kernel::tests
