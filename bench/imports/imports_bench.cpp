// The import's preparation of 250 parts on one thread (the anchor) and on every thread, run in
// the same process so that the ratio is taken under the same machine load; and the phases of
// one large import: reading, selecting, preparing, storing and building.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "import_phases.hpp"
#include "tl-formats/stl.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;

// A UV sphere with one triangle left out, so that the repair has a hole to close.
tl::model::Mesh open_sphere(float cx, float cy, int rings) {
    tl::model::Mesh mesh;
    const double pi = 3.14159265358979323846;
    // Twice as many segments as rings gives the same angular step both ways: with 20 rings, 180 /
    // 20 and 360 / 40 are both 9 degrees.
    const int segments = 2 * rings;
    // Each pole is stored as a full ring of vertices at practically one point, so `at` needs no
    // special case: 20 rings give 21 × 40 = 840 vertices.
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double t = pi * i / rings, p = 2 * pi * j / segments;
            mesh.vertices.push_back({cx + static_cast<float>(5 * std::sin(t) * std::cos(p)),
                                     cy + static_cast<float>(5 * std::sin(t) * std::sin(p)),
                                     static_cast<float>(5 + 5 * std::cos(t))});
        }
    // The modulo closes the seam: with 40 segments, at(3, 40) is 120, the same vertex as at(3, 0).
    auto at = [&](int i, int j) { return static_cast<std::uint32_t>(i * segments + (j % segments)); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // At a pole one half of each quad would have two corners in the same place, so the
            // first band skips this triangle and the last band the other one. With 20 rings, 2 ×
            // 19 × 40 = 1,520 triangles remain.
            if (i > 0) mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
            if (i + 1 < rings) mesh.triangles.push_back({at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
        }
    // The middle entry lies at the equator, away from the poles: index 760 of 1,520 for 20 rings.
    mesh.triangles.erase(mesh.triangles.begin() + static_cast<long>(mesh.triangles.size() / 2));
    return mesh;
}

tl::formats::ImportedModel parts_250() {
    tl::formats::ImportedModel model;
    model.objects.push_back({"Parts", {}, std::nullopt});
    // Spheres 10 wide stand 12 apart in rows of 16, so neighbours keep a gap of 2. The integer
    // division picks the row: part 17 lands at (12, 12).
    for (int i = 0; i < 250; ++i)
        model.objects[0].parts.push_back({.name = "Part " + std::to_string(i),
                                          .mesh = open_sphere(12.0f * (i % 16), 12.0f * (i / 16), 20),
                                          .paint = std::nullopt,
                                          .filament = std::nullopt,
                                          .negative = false});
    return model;
}

// Stays 0 until the one-thread case has run; a run that filters that case out therefore reports no
// speedup.
double one_thread_seconds = 0;  // the anchor, measured first

// An argument of 0 stands for the default concurrency. The arena caps the threads that the
// preparation inside `execute` can use.
void prepare_parts(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(0));
    const auto model = parts_250();
    tbb::task_arena arena(threads);
    double total = 0;
    for (auto _ : state) {
        // The preparation consumes its model, so each iteration needs its own copy, taken before
        // `start` to keep the copying out of the counters.
        auto copy = model;
        auto start = std::chrono::steady_clock::now();
        arena.execute([&] {
            auto prepared = imports::prepare_import(std::move(copy), [](const imports::ImportProgressReport&) {},
                                                    [] { return false; });
            if (!prepared) state.SkipWithError(prepared.error().c_str());
            benchmark::DoNotOptimize(prepared);
        });
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    // Tests the argument, not the thread count, so the 0 case reports a speedup even where the
    // machine offers one thread. A mean of 2 s after an anchor of 8 s gives 4.
    if (state.range(0) == 1)
        one_thread_seconds = mean;
    else if (one_thread_seconds > 0)
        state.counters["speedup"] = one_thread_seconds / mean;
}
// Arg(1) has to stay first, since the later cases divide its mean by theirs. Real time is used
// because the work is spread over several threads.
BENCHMARK(prepare_parts)->Arg(1)->Arg(2)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// One large import, phase by phase: a 400,000-triangle STL, built as the import command builds
// it (a fresh engine cache each time, as a newly imported design has).
struct LargeImport {
    fs::path folder = fs::temp_directory_path() / ("imports-bench-" + std::to_string(std::random_device{}()));
    // Initialised from `folder`, so it must be declared after it.
    fs::path file = folder / "large.stl";
    LargeImport() {
        fs::create_directories(folder);
        auto bytes = tl::formats::write_stl(open_sphere(0, 0, 316));
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before an import reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~LargeImport() { fs::remove_all(folder); }
};

void large_import_phases(benchmark::State& state) {
    // Declared first and so destroyed last: the folder is removed only after the runtime and the
    // project store inside it are gone.
    LargeImport large;
    double read = 0, select = 0, prepare = 0, store = 0, build = 0;
    auto projects = projects::ProjectStore::open(large.folder / "projects");
    tl::runtime::Runtime runtime;
    for (auto _ : state) {
        auto phases = bench::import_phases(large.file, *projects, runtime);
        if (!phases) {
            state.SkipWithError(phases.error().c_str());
            break;
        }
        read += phases->read;
        select += phases->select;
        prepare += phases->prepare;
        store += phases->store;
        build += phases->build;
    }
    // The phases follow one another without gaps, so the five means add up to nearly the whole
    // time of an iteration. Two imports that read for 3 s in total give a read_ms of 1500.
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = 1000 * read / n;
    state.counters["select_ms"] = 1000 * select / n;
    state.counters["prepare_ms"] = 1000 * prepare / n;
    state.counters["store_ms"] = 1000 * store / n;
    state.counters["build_ms"] = 1000 * build / n;
}
BENCHMARK(large_import_phases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
