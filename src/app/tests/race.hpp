// A started desktop whose commands a test calls from several threads at once: every answer is
// checked for an internal fault, counted for the test to read once the threads are joined.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace quillmere::app::testing {

struct RaceFixture : AppFixture {
    RaceFixture() { start(); }

    std::atomic<int> faults{0};
    std::vector<std::thread> threads;

    void check(const std::string& answer) {
        if (answer.find("internal fault") != std::string::npos) ++faults;
    }
    void join() {
        for (auto& thread : threads) thread.join();
        threads.clear();
    }
};

}  // namespace quillmere::app::testing
