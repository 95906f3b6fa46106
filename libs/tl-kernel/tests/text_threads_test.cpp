// Text laid out on several threads at once, from the first use of the fonts on: the registry is
// built once whichever thread comes first, each thread reads through faces of its own, and every
// thread gets the outline that one thread alone gets.
#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <string_view>
#include <thread>
#include <vector>

#include "tl-kernel/fonts.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel::tests {
namespace {

constexpr std::array<std::string_view, 6> fonts{"sans", "serif", "mono", "rounded", "stencil", "script"};
constexpr std::string_view line = "Wave To AVA \u0141\u00f3d\u017a";

solid::Polygons outline_of(std::string_view font) {
    auto outline = text_outline(line, 7, TextAlign::Right, font);
    return outline ? outline->to_polygons() : solid::Polygons{};
}

TEST(TextThreads, LayOutTheSameOnEveryThread) {
    constexpr int threads = 6;
    std::array<std::array<solid::Polygons, fonts.size()>, threads> results;
    std::barrier start(threads);
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();  // all of them reach the fonts' first use together
            for (std::size_t k = 0; k < fonts.size(); ++k) {
                const std::size_t f = (k + static_cast<std::size_t>(t)) % fonts.size();
                results[t][f] = outline_of(fonts[f]);
            }
        });
    }
    workers.clear();
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const solid::Polygons alone = outline_of(fonts[f]);
        ASSERT_FALSE(alone.empty()) << fonts[f];
        for (int t = 0; t < threads; ++t) EXPECT_EQ(results[t][f], alone) << fonts[f] << " on thread " << t;
    }
}

}  // namespace
}  // namespace tl::kernel::tests
