// The whole analysis, the agent's print check and the orientation search, with PrusaSlicer as
// the anchor, and the longest stretch between two cancel checks.
//
// AnalyzeSphere/threads: each iteration times, back to back, our analysis of a 500,000-triangle
// sphere from its STL file (reading included) at 0.2 mm layers, and PrusaSlicer slicing the same
// file to G-code at the same layer height on as many CPUs. The counters give both times and
// ours ÷ PrusaSlicer's; the machine's drift cancels out of the ratio.
// AgentCase: 300,000 triangles with the default settings at 2 threads (goal: under 5 s).
// OrientSphere: the orientation search on the 500,000-triangle sphere.
// CancelGaps/height: a column of about 300,000 triangles at 0.02 mm layers (the thinnest the
// settings allow), 200 mm tall (10,000 layers) and 1000 mm (the plan's 50,000); the counter is
// the longest time between two cancel checks, which bounds how late a cancel is seen.
// CancelLatency/case: for every cancel check of one analysis in turn, a cancel asked for just
// after the check before it (at the call for the first), timed to the moment `analyze` answers
// "Analysis cancelled."; the counters give the longest at each kind of point beside the
// whole analysis uncancelled, for the agent's case (case 0, defaults, 2 threads) and the 200 mm
// column at 0.02 mm layers (case 1).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include "analysis/orient.hpp"
#include "shapes.hpp"
#include "stl.hpp"
#include "tl-analysis/analysis.hpp"

namespace {

using namespace tl;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_stl(const fs::path& path, const model::Mesh& m) {
    std::ofstream out(path, std::ios::binary);
    std::string header = "quillmere analysis bench";
    header.resize(80, ' ');
    out.write(header.data(), 80);
    const auto n = static_cast<std::uint32_t>(m.triangles.size());
    out.write(reinterpret_cast<const char*>(&n), 4);
    for (const auto& t : m.triangles) {
        const auto& a = m.vertices[t[0]];
        const auto& b = m.vertices[t[1]];
        const auto& c = m.vertices[t[2]];
        float u[3], w[3], nrm[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = b[k] - a[k];
            w[k] = c[k] - a[k];
        }
        nrm[0] = u[1] * w[2] - u[2] * w[1];
        nrm[1] = u[2] * w[0] - u[0] * w[2];
        nrm[2] = u[0] * w[1] - u[1] * w[0];
        const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        for (float& x : nrm) x = len > 0 ? x / len : 0;
        out.write(reinterpret_cast<const char*>(nrm), 12);
        for (const auto* p : {&a, &b, &c}) out.write(reinterpret_cast<const char*>(p->data()), 12);
        const std::uint16_t attributes = 0;
        out.write(reinterpret_cast<const char*>(&attributes), 2);
    }
}

const fs::path& sphere_stl() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("quillmere-bench-sphere-" + std::to_string(getpid()) + ".stl");
        write_stl(p, analysis::testing::sphere({0, 0, 50}, 50, 1000, 251));  // 500,000 triangles
        return p;
    }();
    return path;
}

model::ModelDoc load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto mesh = quillmere::analyze::read_binary_stl(bytes, path.string());
    return model::ModelDoc::from_mesh(std::move(*mesh));
}

double analyse_file(const fs::path& path, const analysis::PrintSettings& settings) {
    const auto start = Clock::now();
    const auto doc = load(path);
    auto result = analysis::analyze(doc, settings, {});
    benchmark::DoNotOptimize(result);
    if (!result) std::fprintf(stderr, "analysis failed: %s\n", result.error().c_str());
    return seconds_since(start);
}

double prusa_slice(const fs::path& path, int threads) {
    const fs::path gcode = fs::path(path).replace_extension(".gcode");
    // PrusaSlicer has no thread option; its pool takes as many threads as the CPUs it may use.
    const std::string command = "taskset -c 0-" + std::to_string(threads - 1) +
                                " prusa-slicer --export-gcode --layer-height 0.2 --first-layer-height 0.2 -o '" +
                                gcode.string() + "' '" + path.string() + "' > /dev/null 2>&1 < /dev/null";
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double t = seconds_since(start);
    if (rc != 0) std::fprintf(stderr, "prusa-slicer failed (%d)\n", rc);
    return t;
}

void BM_AnalyzeSphere(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    const auto settings = analysis::PrintSettings::defaults();
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        const double a = analyse_file(sphere_stl(), settings);
        const double b = prusa_slice(sphere_stl(), threads);
        ours += a;
        anchor += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["prusa_ms"] = 1000 * anchor / n;
    state.counters["ratio"] = ours / anchor;
}
BENCHMARK(BM_AnalyzeSphere)->Arg(1)->Arg(2)->Arg(8)->ArgName("threads")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AgentCase(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
    // 2 × 600 × 250 = 300,000 triangles.
    const auto doc = analysis::testing::document({{analysis::testing::sphere({0, 0, 50}, 50, 600, 251)}});
    const auto settings = analysis::PrintSettings::defaults();
    for (auto _ : state) {
        auto result = analysis::analyze(doc, settings, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_AgentCase)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OrientSphere(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<int>(state.range(0)));
    const auto doc = load(sphere_stl());
    const auto settings = analysis::PrintSettings::defaults();
    for (auto _ : state) {
        auto list = quillmere::analysis::find_orientations(doc, std::nullopt, settings);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_OrientSphere)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// A closed cylinder of radius 10 with 750 sides and 200 rings of wall: 301,496 triangles.
model::ModelDoc column(float height) {
    model::Mesh m;
    const int sides = 750, rings = 200;
    for (int k = 0; k <= rings; ++k) {
        for (int i = 0; i < sides; ++i) {
            const double a = 2 * std::numbers::pi * i / sides;
            m.vertices.push_back({static_cast<float>(10 * std::cos(a)), static_cast<float>(10 * std::sin(a)),
                                  height * static_cast<float>(k) / rings});
        }
    }
    auto at = [&](int k, int i) { return static_cast<std::uint32_t>(k * sides + (i % sides)); };
    for (int k = 0; k < rings; ++k) {
        for (int i = 0; i < sides; ++i) {
            m.triangles.push_back({at(k, i), at(k, i + 1), at(k + 1, i + 1)});
            m.triangles.push_back({at(k, i), at(k + 1, i + 1), at(k + 1, i)});
        }
    }
    for (int i = 1; i + 1 < sides; ++i) {
        m.triangles.push_back({at(0, 0), at(0, i + 1), at(0, i)});
        m.triangles.push_back({at(rings, 0), at(rings, i), at(rings, i + 1)});
    }
    return analysis::testing::document({{m}});
}

void BM_CancelGaps(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
    const auto doc = column(static_cast<float>(state.range(0)));
    auto settings = analysis::PrintSettings::defaults();
    settings.layerHeight = 0.02;
    settings.firstLayerHeight = 0.02;
    double longest = 0;
    for (auto _ : state) {
        auto last = Clock::now();
        auto result = analysis::analyze(doc, settings, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
            return false;
        });
        longest = std::max(longest, seconds_since(last));  // the final stretch to the answer
        benchmark::DoNotOptimize(result);
    }
    state.counters["longest_gap_ms"] = 1000 * longest;
}
BENCHMARK(BM_CancelGaps)->Arg(200)->Arg(1000)->ArgName("height")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(2);

// The checks of a one-object analysis come in this order: before the object, before each chunk
// of the contact pass and then of the thickness pass (one per 16,384 triangles of each), after
// the thickness pass, after the body count; then those of the layer passes and the object's
// estimate, the one after the last object and those of the merged estimate.
void BM_CancelLatency(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
    const bool column_case = state.range(0) == 1;
    const auto doc = column_case
                         ? column(200)
                         : analysis::testing::document({{analysis::testing::sphere({0, 0, 50}, 50, 600, 251)}});
    auto settings = analysis::PrintSettings::defaults();
    if (column_case) {
        settings.layerHeight = 0.02;
        settings.firstLayerHeight = 0.02;
    }
    int checks = 0;
    const auto whole_start = Clock::now();
    (void)analysis::analyze(doc, settings, [&] { return ++checks, false; });
    state.counters["whole_ms"] = 1000 * seconds_since(whole_start);  // the anchor: no cancel
    const auto mesh = analysis::AnalysisMesh::build(doc, 0);
    const int chunks = mesh ? static_cast<int>((mesh->triangles.size() + 16383) / 16384) : 0;
    if (chunks < 1 || checks < 4 + 2 * chunks) {
        state.SkipWithError("the checks are not those of one object");
        return;
    }
    // The first chunk's stretch also holds the analysis mesh and the hierarchy build.
    double before_object = 0, first_contact_chunk = 0, contact_chunk = 0, thickness_chunk = 0,
           after_thickness = 0, after_bodies = 0, later = 0;
    for (auto _ : state) {
        for (int stop_at = 1; stop_at <= checks; ++stop_at) {
            int n = 0;
            auto asked = Clock::now();
            auto result = analysis::analyze(doc, settings, [&] {
                if (++n == stop_at) return true;
                asked = Clock::now();
                return false;
            });
            const double ms = 1000 * seconds_since(asked);
            if (result || n != stop_at) {
                state.SkipWithError("a cancel was not answered at its check");
                return;
            }
            double& point = stop_at == 1                   ? before_object
                            : stop_at == 2                 ? first_contact_chunk
                            : stop_at <= 1 + chunks        ? contact_chunk
                            : stop_at <= 1 + 2 * chunks    ? thickness_chunk
                            : stop_at == 2 + 2 * chunks    ? after_thickness
                            : stop_at == 3 + 2 * chunks    ? after_bodies
                                                           : later;
            point = std::max(point, ms);
        }
    }
    state.counters["chunks"] = chunks;
    state.counters["before_object_ms"] = before_object;
    state.counters["first_contact_chunk_ms"] = first_contact_chunk;
    state.counters["contact_chunk_ms"] = contact_chunk;
    state.counters["thickness_chunk_ms"] = thickness_chunk;
    state.counters["after_thickness_ms"] = after_thickness;
    state.counters["after_bodies_ms"] = after_bodies;
    state.counters["layers_and_estimates_ms"] = later;
}
BENCHMARK(BM_CancelLatency)->Arg(0)->Arg(1)->ArgName("case")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove(sphere_stl(), ignored);
    fs::remove(fs::path(sphere_stl()).replace_extension(".gcode"), ignored);
    return 0;
}
