// mix_options with 64 wanted colours against 64 spools of one material (on an 8-thread arena),
// beside the colour work no search can avoid: one rgb_to_lab and one lab_distance per
// prediction the search makes (64 × 2,884), in one thread. The ratio of the two is the figure
// to watch. Also plan_plate on a bed blocked at its centre with the grid search at its cap.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "bambu/mix_options.hpp"
#include "tl-formats/bambu-fixture/fixture.hpp"
#include "tl-formats/bambu/plate.hpp"

namespace {

namespace fs = std::filesystem;
namespace fb = tl::formats::bambu;
using namespace quillmere::bambu;

// Sets the number of wanted colours, the number of spools and the outer count of the anchor loop,
// so changing it scales both sides of the ratio together.
constexpr std::size_t colours = 64;
// 8 candidates give 28 pairs and 56 triples, so 364 + 2,520 = 2,884 predictions. The anchor is
// comparable only while this matches what the search really does.
constexpr std::size_t predictions_per_colour = 28 * 13 + 56 * 45;  // 8 candidates

struct Setup {
    fs::path folder;
    fs::path program;
    std::vector<std::string> wanted;
    std::vector<SpoolRequest> spools;
    Setup() {
        // mkdtemp replaces the X's in place, so it needs a writable string rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "qm-mix-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        auto written = fb::fixture::write_installation(folder, {});
        if (!written) throw std::runtime_error(written.error());
        program = written->program;
        // The fixed seed repeats the same colours from run to run. Both lists draw from this one
        // generator, so swapping the two loops below would change the inputs.
        std::mt19937 random(61);
        std::uniform_int_distribution<int> byte(0, 255);
        auto colour = [&] { return fmt::format("#{:02X}{:02X}{:02X}", byte(random), byte(random), byte(random)); };
        for (std::size_t i = 0; i < colours; ++i) wanted.push_back(colour());
        for (std::size_t i = 0; i < colours; ++i) spools.push_back({colour(), "PLA"});
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on the first call and kept until the program exits, when its destructor removes the
// folder.
Setup& setup() {
    static Setup s;
    return s;
}

// Seconds per iteration of BM_ColourWorkLoop. It stays 0 when a filter leaves that benchmark out,
// and the ratio is then not reported.
double anchor_seconds = 0;

void BM_ColourWorkLoop(benchmark::State& state) {
    std::vector<fb::Rgb> inputs;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 4096; ++i)
        inputs.push_back({std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random))});
    fb::Lab target = fb::rgb_to_lab({12, 34, 56});
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double sum = 0;
        // The mask wraps the index because 4096 is a power of two: the 184,576 calls make 45 full
        // passes over the inputs and 256 more.
        for (std::size_t i = 0; i < colours * predictions_per_colour; ++i)
            sum += fb::lab_distance(target, fb::rgb_to_lab(inputs[i & 4095]));
        benchmark::DoNotOptimize(sum);
    }
    anchor_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    state.counters["calls"] = static_cast<double>(colours * predictions_per_colour);
}

void BM_MixOptions64x64(benchmark::State& state) {
    BambuCache cache;
    // The benchmark's argument caps the threads that parallel work started inside execute can use.
    // With 1, both sides of the ratio run on a single thread.
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        arena.execute([&] {
            auto list = mix_options_for_colors(cache, setup().program, setup().wanted, setup().spools);
            if (!list) state.SkipWithError(list.error().c_str());
            benchmark::DoNotOptimize(list);
        });
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    if (anchor_seconds > 0) state.counters["vs_colour_loop"] = seconds / anchor_seconds;
}

void BM_PlanPlateGridAtItsCap(benchmark::State& state) {
    // 3996 mm square: (1998 + 1)² = 3,996,001 grid points, just under the cap.
    fb::PrinterPreset printer;
    printer.name = "Wide";
    printer.bed_size = {3996, 3996};
    printer.printable_height = 250;
    // The blocked square runs from 1948 to 2048 on both axes, around the bed's centre at 1998. A
    // 50 mm box centred there would span 1973 to 2023, wholly inside it.
    auto value = tl::json::parse(R"({"bed_exclude_area":["1948x1948","2048x1948","2048x2048","1948x2048"]})");
    auto printer_preset = fb::PresetMap::from_object(value->as_object());
    tl::model::ModelDoc model;
    model.palette.push_back(tl::model::Filament::main());
    model.objects.push_back({"Box"});
    tl::model::ModelRegion region;
    // Two opposite corners are enough to span 50 mm on each axis; the one flat triangle just
    // refers to both.
    region.mesh.vertices = {{0, 0, 0}, {50, 50, 50}};
    region.mesh.triangles = {{0, 1, 0}};
    model.regions.push_back(region);
    // Grouped once before the loop, so that the timing covers plan_plate alone.
    auto groups = fb::plate_groups(model);
    for (auto _ : state) {
        auto layout = fb::plan_plate(model, groups, printer, printer_preset, {}, {}, 1);
        if (!layout) state.SkipWithError(layout.error().c_str());
        benchmark::DoNotOptimize(layout);
    }
    state.counters["grid_points"] = 1999.0 * 1999.0;
}

}  // namespace

// Benchmarks run in the order they are registered, so the anchor has to come before
// BM_MixOptions64x64. Real time is used because the main thread's CPU time would miss work done by
// the arena's other threads.
BENCHMARK(BM_ColourWorkLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixOptions64x64)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlanPlateGridAtItsCap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
