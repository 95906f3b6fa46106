// Detection and the first printer's choices on a generated installation of 3,000 filament
// presets with four-level chains, cold (a new cache) and warm, against parsing every file of
// the tree once with nlohmann's parser in the same run. The ratio of cold detection plus the
// first printer to that parse is the figure to watch.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bambu/detect.hpp"
#include "bambu/printer_profiles.hpp"
#include "tl-formats/bambu-fixture/fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace fixture = tl::formats::bambu::fixture;
using namespace quillmere::bambu;

struct Tree {
    fs::path folder;
    fs::path program;
    std::vector<fs::path> json_files;
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "qm-bambu-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        fixture::Spec spec;
        spec.generated_filaments = 3000;
        auto written = fixture::write_installation(folder, spec);
        if (!written) throw std::runtime_error(written.error());
        program = written->program;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".json")
                json_files.push_back(entry.path());
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

const std::string printer(fixture::single_printer);

// The anchor's mean time per iteration in this run, for the ratio counters.
double anchor_seconds = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NlohmannParseEveryFile(benchmark::State& state) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::size_t members = 0;
        for (const auto& path : tree().json_files) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            members += nlohmann::json::parse(text.str()).size();
        }
        benchmark::DoNotOptimize(members);
    }
    anchor_seconds = seconds_since(start) / static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(tree().json_files.size());
}

void BM_ColdInstallAndFirstPrinter(benchmark::State& state) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BambuCache cache;
        auto status = detect_bambu_studio(cache, tree().program);
        auto profiles = printer_profiles(cache, tree().program, printer);
        if (!status.projects || !profiles) state.SkipWithError("the fixture did not load");
        benchmark::DoNotOptimize(profiles);
    }
    // The goal: at most 2 (cold detection and the first printer against one nlohmann parse).
    if (anchor_seconds > 0)
        state.counters["vs_nlohmann"] =
            seconds_since(start) / static_cast<double>(state.iterations()) / anchor_seconds;
}

void BM_ColdInstall(benchmark::State& state) {
    for (auto _ : state) {
        BambuCache cache;
        auto status = detect_bambu_studio(cache, tree().program);
        benchmark::DoNotOptimize(status);
    }
}

void BM_WarmInstallAndPrinter(benchmark::State& state) {
    BambuCache cache;
    (void)detect_bambu_studio(cache, tree().program);
    (void)printer_profiles(cache, tree().program, printer);
    for (auto _ : state) {
        auto status = detect_bambu_studio(cache, tree().program);
        auto profiles = printer_profiles(cache, tree().program, printer);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(profiles);
    }
}

BENCHMARK(BM_NlohmannParseEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdInstall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColdInstallAndFirstPrinter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarmInstallAndPrinter)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
