// Speed of the solid engine's primitives, mesh import and export, cross sections and
// triangulation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

#include <sys/resource.h>

#include "../../libs/tl-solid/tests/cancel_probe.hpp"
#include "../../libs/tl-solid/tests/staircase.hpp"
#include "cases.hpp"
#include "tl-solid/memory.hpp"
#include "tl-solid/solid.hpp"
#include "tl-solid/triangulate.hpp"

namespace {

using namespace tl::solid;

SimplePolygon gear_outline(int teeth, double r) {
    SimplePolygon ring;
    for (int i = 0; i < teeth * 8; ++i) {
        const double a = 2 * std::numbers::pi * i / (teeth * 8);
        const double rr = r + ((i / 4) % 2 ? 1.0 : 0.0);
        ring.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    return ring;
}

void Sphere(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Solid::sphere(10, int(state.range(0))).num_tri());
}
BENCHMARK(Sphere)->Arg(96)->Arg(512)->Unit(benchmark::kMillisecond);

void Cylinder(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Solid::cylinder(20, 1.5, 1.5, 48, true).num_tri());
}
BENCHMARK(Cylinder)->Unit(benchmark::kMicrosecond);

void ExtrudeTwisted(benchmark::State& state) {
    const CrossSection gear({gear_outline(40, 20)}, FillRule::NonZero);
    for (auto _ : state) benchmark::DoNotOptimize(Solid::extrude(gear, 10, 20, 30).num_tri());
}
BENCHMARK(ExtrudeTwisted)->Unit(benchmark::kMillisecond);

void Revolve(benchmark::State& state) {
    const CrossSection c = CrossSection::circle(2, 24).translate({5, 0});
    for (auto _ : state) benchmark::DoNotOptimize(Solid::revolve(c, 96).num_tri());
}
BENCHMARK(Revolve)->Unit(benchmark::kMicrosecond);

void TrimHalfSphere(benchmark::State& state) {
    const Solid s = Solid::sphere(10, 96);
    s.status();
    for (auto _ : state) benchmark::DoNotOptimize(s.trim_by_plane({0, 0, 1}, 0).num_tri());
}
BENCHMARK(TrimHalfSphere)->Unit(benchmark::kMillisecond);

void HullRoundedBox(benchmark::State& state) {
    std::vector<Vec3> points;
    const Mesh64 m = Solid::sphere(1, 24).to_mesh();
    for (int c = 0; c < 8; ++c)
        for (std::size_t v = 0; v < m.num_vert(); ++v)
            points.push_back({m.vert_properties[3 * v] + ((c & 1) ? 4 : -4),
                              m.vert_properties[3 * v + 1] + ((c & 2) ? 4 : -4),
                              m.vert_properties[3 * v + 2] + ((c & 4) ? 4 : -4)});
    for (auto _ : state) benchmark::DoNotOptimize(Solid::hull(points).num_tri());
}
BENCHMARK(HullRoundedBox)->Unit(benchmark::kMillisecond);

void HullSphere(benchmark::State& state) {
    const Solid s = Solid::sphere(10, 512);
    for (auto _ : state) benchmark::DoNotOptimize(s.hull().num_tri());
}
BENCHMARK(HullSphere)->Unit(benchmark::kMillisecond);

void MeshImport(benchmark::State& state) {
    const Mesh64 m = Solid::sphere(10, int(state.range(0))).to_mesh();
    for (auto _ : state) benchmark::DoNotOptimize(Solid::from_mesh(m).num_tri());
    state.SetItemsProcessed(state.iterations() * std::int64_t(m.num_tri()));
}
BENCHMARK(MeshImport)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void MeshExport(benchmark::State& state) {
    const Solid s = Solid::sphere(10, 2048);
    s.status();
    for (auto _ : state) benchmark::DoNotOptimize(s.to_mesh().num_tri());
}
BENCHMARK(MeshExport)->Unit(benchmark::kMillisecond);

void TransformAndMeasure(benchmark::State& state) {
    const Solid s = Solid::sphere(10, 2048);
    s.status();
    for (auto _ : state) benchmark::DoNotOptimize(s.rotate(10, 20, 30).volume());
}
BENCHMARK(TransformAndMeasure)->Unit(benchmark::kMillisecond);

void Decompose(benchmark::State& state) {
    std::vector<Solid> parts;
    for (int i = 0; i < 100; ++i) parts.push_back(Solid::sphere(1, 48).translate({3.0 * i, 0, 0}));
    const Solid all = Solid::compose(parts);
    all.status();
    for (auto _ : state) benchmark::DoNotOptimize(all.decompose().size());
}
BENCHMARK(Decompose)->Unit(benchmark::kMillisecond);

void CrossSectionFromPolygons(benchmark::State& state) {
    Polygons rings;
    for (int i = 0; i < 50; ++i) {
        SimplePolygon g = gear_outline(10, 5);
        for (auto& p : g) p = {p.x + 9.0 * (i % 10), p.y + 9.0 * (i / 10)};
        rings.push_back(std::move(g));
    }
    for (auto _ : state) benchmark::DoNotOptimize(CrossSection(rings, FillRule::NonZero).area());
}
BENCHMARK(CrossSectionFromPolygons)->Unit(benchmark::kMillisecond);

void CrossSectionBooleans(benchmark::State& state) {
    const CrossSection a = CrossSection::circle(10, 256),
                       b = CrossSection::circle(10, 256).translate({5, 3});
    for (auto _ : state) {
        benchmark::DoNotOptimize((a + b).area());
        benchmark::DoNotOptimize((a - b).area());
        benchmark::DoNotOptimize((a ^ b).area());
    }
}
BENCHMARK(CrossSectionBooleans)->Unit(benchmark::kMicrosecond);

void CrossSectionOffset(benchmark::State& state) {
    const CrossSection gear({gear_outline(40, 20)}, FillRule::NonZero);
    for (auto _ : state)
        benchmark::DoNotOptimize(gear.offset(-0.3, JoinType::Round, 2, 96).num_vert());
}
BENCHMARK(CrossSectionOffset)->Unit(benchmark::kMillisecond);

void TriangulateConvex(benchmark::State& state) {
    SimplePolygon ring;
    for (int i = 0; i < state.range(0); ++i) {
        const double a = 2 * std::numbers::pi * i / double(state.range(0));
        ring.push_back({50 * std::cos(a), 50 * std::sin(a)});
    }
    for (auto _ : state) benchmark::DoNotOptimize(triangulate_polygons({ring})->size());
}
BENCHMARK(TriangulateConvex)->Arg(96)->Arg(4096)->Unit(benchmark::kMicrosecond);

void TriangulateGearWithHoles(benchmark::State& state) {
    Polygons rings{gear_outline(60, 40)};
    for (int i = 0; i < 12; ++i) {
        SimplePolygon hole;
        const double cx = 25 * std::cos(i * std::numbers::pi / 6),
                     cy = 25 * std::sin(i * std::numbers::pi / 6);
        for (int k = 0; k < 32; ++k) {
            const double a = -2 * std::numbers::pi * k / 32;
            hole.push_back({cx + 4 * std::cos(a), cy + 4 * std::sin(a)});
        }
        rings.push_back(std::move(hole));
    }
    for (auto _ : state) benchmark::DoNotOptimize(triangulate_polygons(rings)->size());
}
BENCHMARK(TriangulateGearWithHoles)->Unit(benchmark::kMicrosecond);

// Simplification as the kernel runs it after a voxel blend (tolerance 0.05 voxel), of a
// finished mesh: a finely tessellated sphere, and the staircase surface of a voxelised ball.
void Simplify(benchmark::State& state, Solid (*make)(), double tolerance) {
    const Solid input = make();
    input.status();
    std::size_t out = 0;
    for (auto _ : state) out = input.simplify(tolerance).num_tri();
    state.counters["tris_in"] = double(input.num_tri());
    state.counters["tris_out"] = double(out);
}
BENCHMARK_CAPTURE(
    Simplify, sphere_512, +[] { return Solid::sphere(10, 512); }, 0.05)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    Simplify, staircase, +[] { return Solid::from_mesh(tl::solid::test::voxel_ball(40, 0.5)); },
    0.025)
    ->Unit(benchmark::kMillisecond);

// ---- Booleans: the design note's cases, each beside the reference engine ------------------
//
// The reference engine (the manifold-3d package, single-threaded WebAssembly under Node) runs
// the same case through tests/oracle/oracle.mjs once per case; its best time of three (one for
// the slow plate-holes-400) shows as
// the counter `reference_s` and our time over it as `ratio` (below 1: faster).

double reference_seconds(const std::string& name, int runs) {
    static std::map<std::string, double> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    const std::filesystem::path dir = std::filesystem::path(QM_SOURCE_DIR) / "tests" / "oracle";
    double seconds = 0;
    if (std::filesystem::exists(dir / "node_modules" / "manifold-3d")) {
        const std::string command =
            "cd '" + dir.string() + "' && echo '[{\"op\":\"bench\",\"case\":\"" + name +
            "\",\"runs\":" + std::to_string(runs) + "}]' | node oracle.mjs 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            ::pclose(pipe);
        }
        const auto at = out.find("\"seconds\":");
        if (at != std::string::npos) seconds = std::strtod(out.c_str() + at + 10, nullptr);
    }
    return cache[name] = seconds;
}

using bench::batch_union;
using bench::big_spheres;
using bench::menger_3;
using bench::plate_holes;
using bench::sphere_chain;

// From construction to the exported mesh, as the note measures: the iteration's time is that
// span alone (the result's figures are read off the mesh, outside it).
void BooleanCase(benchmark::State& state, const std::string& name, Solid (*make)()) {
    double ours = 0;
    Mesh64 m;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        m = make().to_mesh();
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
        benchmark::DoNotOptimize(m.tri_verts.data());
    }
    const bench::MeshFigures figures = bench::mesh_figures(m);
    const double reference =
        reference_seconds(name, name == "plate-holes-400" || name == "batch-union" ? 1 : 3);
    state.counters["tris"] = double(m.num_tri());
    state.counters["volume"] = figures.volume;
    state.counters["genus"] = double(figures.genus);
    state.counters["reference_s"] = reference;
    if (reference > 0) state.counters["ratio"] = ours / reference;
}
BENCHMARK_CAPTURE(
    BooleanCase, plate_holes_25, std::string("plate-holes-25"), +[] { return plate_holes(5); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    BooleanCase, plate_holes_400, std::string("plate-holes-400"), +[] { return plate_holes(20); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BooleanCase, sphere_chain, std::string("sphere-chain"), &sphere_chain)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BooleanCase, big_spheres, std::string("big-spheres"), &big_spheres)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BooleanCase, batch_union, std::string("batch-union"), &batch_union)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BooleanCase, menger_3, std::string("menger-3"), &menger_3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A 200 mm plate minus N holes on a grid, one Boolean a step: each step's result is forced
// before the next hole is cut, as a design made one hole at a time is built. Besides the time:
// the peak resident set above the one at the start (the peak is reset first, so that earlier
// benchmarks do not count), per result triangle, and the cores kept busy (CPU time over wall
// time).
struct Resident {
    double now_mb = 0, peak_mb = 0;
};
Resident resident() {
    Resident out;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmRSS:", 6) == 0) out.now_mb = std::atof(line + 6) / 1024;
            if (std::strncmp(line, "VmHWM:", 6) == 0) out.peak_mb = std::atof(line + 6) / 1024;
        }
        std::fclose(f);
    }
    return out;
}
void reset_peak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void HoleChainOneAStep(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const int k = static_cast<int>(std::lround(std::sqrt(n)));
    const double pitch = 180.0 / (k - 1);
    std::size_t tris = 0;
    double above = 0, cores = 0;
    for (auto _ : state) {
        reset_peak();
        const double start_mb = resident().now_mb;
        const double cpu_start = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        {
            const Solid hole = Solid::cylinder(20, 2, 2, 96, true);
            Solid plate = Solid::cube({200, 200, 10}, true);
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    plate = plate - hole.translate({-90 + pitch * i, -90 + pitch * j, 0});
                    plate.status();
                }
            tris = plate.num_tri();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        cores = (cpu_seconds() - cpu_start) / seconds;
        above = resident().peak_mb - start_mb;
    }
    state.counters["tris"] = double(tris);
    state.counters["peak_mb"] = above;
    state.counters["bytes_per_tri"] = above * 1048576 / double(tris);
    state.counters["cores"] = cores;
}
BENCHMARK(HoleChainOneAStep)
    ->Arg(100)
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// High valence: a cone minus a small cube at the centre of its base (every cap triangle meets
// one rim vertex) or around its apex (every side triangle meets the apex).
Solid cone_cut(int segments, bool at_apex) {
    return Solid::cylinder(10, 5, 0, segments) -
           Solid::cube({1, 1, 1}, true).translate({0, 0, at_apex ? 10.0 : 0.0});
}
BENCHMARK_CAPTURE(
    BooleanCase, cone_2000, std::string("cone-2000"), +[] { return cone_cut(2000, false); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    BooleanCase, apex_2000, std::string("apex-2000"), +[] { return cone_cut(2000, true); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    BooleanCase, apex_100000, std::string("apex-100000"), +[] { return cone_cut(100000, true); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// How long a running Boolean takes to return once its context is cancelled: the evaluation
// runs on a thread, and the cancel is issued `delay` ms after its `pairs`-th pairwise Boolean
// starts (the benchmark's argument; 0: at once).
// The slowest of the repetitions: a latency goal is about the worst case.
double longest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Near the end of the Boolean a repetition may finish instead: before the cancel (0 ms) or
// after it, past its last look (the time it took to return). Both set `finished`, so that no
// point skips only some of its repetitions, which makes this library's statistics crash.
void CancelLatency(benchmark::State& state, Solid (*make)(), std::uint64_t pairs) {
    for (auto _ : state) {
        const test::CancelOutcome out =
            test::cancel_after(make(), pairs, static_cast<double>(state.range(0)));
        const bool finished = out.finished_first || out.status == Status::NoError;
        if (!finished && out.status != Status::Cancelled)
            state.SkipWithError("the evaluation failed");
        state.counters["finished"] = finished ? 1 : 0;
        state.SetIterationTime(out.milliseconds / 1000);
    }
}
BENCHMARK_CAPTURE(
    CancelLatency, apex_100000,
    +[] {
        const Solid cone = Solid::cylinder(10, 5, 0, 100000);
        const Solid cube = Solid::cube({1, 1, 1}, true).translate({0, 0, 10});
        cone.status();
        cube.status();
        return cone - cube;
    },
    1)
    // Every 25 ms through the whole pairwise Boolean of a fast machine (some 0.4 s); points
    // past its end show `finished`.
    ->DenseRange(0, 450, 25)
    ->UseManualTime()
    ->ComputeStatistics("max", longest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(
    CancelLatency, big_spheres_first_pair,
    +[] {
        const Solid s = Solid::sphere(10, 512), moved = s.translate({5, 3, 2});
        s.status();
        moved.status();
        return s - moved;
    },
    1)
    ->Arg(0)
    ->UseManualTime()
    ->ComputeStatistics("max", longest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(
    CancelLatency, batch_union_third_pair,
    +[] {
        std::vector<Solid> cubes;
        const Solid cube = Solid::cube({1, 1, 1});
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j) cubes.push_back(cube.translate({0.5 * i, 0.5 * j, 0}));
        for (const Solid& c : cubes) c.status();
        return Solid::batch_boolean(cubes, OpType::Add);
    },
    3)
    ->Arg(0)
    ->UseManualTime()
    ->ComputeStatistics("max", longest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(
    CancelLatency, plate_holes_400, +[] { return plate_holes(20); }, 1)
    ->DenseRange(0, 400, 100)
    ->UseManualTime()
    ->ComputeStatistics("max", longest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(CancelLatency, sphere_chain_third_pair, &sphere_chain, 3)
    ->Arg(0)
    ->UseManualTime()
    ->ComputeStatistics("max", longest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(CancelLatency, menger_3_fifth_pair, &menger_3, 5)
    ->Arg(0)
    ->UseManualTime()
    ->ComputeStatistics("max", longest)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

// As the application runs the engine: freed buffers are kept for the next Boolean.
int main(int argc, char** argv) {
    tl::solid::retain_freed_memory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
