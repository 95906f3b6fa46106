// Generated scenes of the kinds users meet once a design is turned as a whole: the box scenes
// of the engine's exact oracle (trees 3 to 6 deep, coincident faces and edges, quarter turns
// and mirrors) under one general rigid map or a mirror, at units from 0.001 to 10,000, and the
// named scenes met from outside. Each scene is timed from construction to the exported mesh
// (`to_mesh`), the second of two runs, at each thread count:
//
//     solid-scenes [--count N] [--threads 8,2]
//
// One line per named scene, then the median, 90th percentile, worst and total over the
// generated scenes with the slowest few by number (the numbering of `turned_scenes`).
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "box_scenes.hpp"
#include "named_scenes.hpp"
#include "scene.hpp"
#include "tl-solid/memory.hpp"

namespace {

using namespace tl::solid;

template <class Make>
double seconds_of(Make&& make) {
    double last = 0;
    for (int run = 0; run < 2; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const Solid s = make();
        const Mesh64 mesh = s.to_mesh();
        last = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (mesh.num_tri() == 0 && s.status() != Status::NoError) return -1;
    }
    return last;
}

int usage() {
    std::fprintf(stderr, "usage: solid-scenes [--count N] [--threads 8,2]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 2000;
    std::vector<int> thread_counts{8, 2};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--count" && i + 1 < argc) {
            count = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--threads" && i + 1 < argc) {
            thread_counts.clear();
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                thread_counts.push_back(std::atoi(list.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else {
            return usage();
        }
    }
    retain_freed_memory();
    const std::vector<test::TurnedScene> table = test::turned_scenes(count);
    for (const int threads : thread_counts) {
        if (threads < 1) return usage();
        tbb::global_control cap(tbb::global_control::max_allowed_parallelism, threads);
        for (const test::NamedScene& named : test::kNamed) {
            const double s = seconds_of([&] { return scene::build(std::string(named.tree)); });
            std::printf("%d threads  %-10s %8.2f ms\n", threads, named.what, 1e3 * s);
        }
        std::vector<std::pair<double, std::size_t>> times;
        for (std::size_t c = 0; c < table.size(); ++c) {
            const test::TurnedScene& t = table[c];
            times.push_back(
                {seconds_of([&] { return test::engine_mapped(t.scene, t.map, t.unit); }), c});
        }
        if (times.empty()) continue;
        double total = 0;
        for (const auto& [s, c] : times) total += s;
        std::sort(times.begin(), times.end());
        auto at = [&](double q) {
            return 1e3 * times[std::min(times.size() - 1, std::size_t(q * times.size()))].first;
        };
        std::printf(
            "%d threads  %zu turned scenes: median %.2f ms, 90%% %.2f ms, worst %.2f ms, total "
            "%.3f s; slowest:",
            threads, times.size(), at(0.5), at(0.9), 1e3 * times.back().first, total);
        for (std::size_t k = 0; k < std::min<std::size_t>(5, times.size()); ++k) {
            const auto& [s, c] = times[times.size() - 1 - k];
            std::printf(" %zu (%.1f ms)", c, 1e3 * s);
        }
        std::printf("\n");
    }
    return 0;
}
