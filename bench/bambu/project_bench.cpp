// The Bambu Studio project export of a model of 500,000 triangles (two objects in two colours,
// every triangle with its own corners) beside zlib deflating the same uncompressed entry bytes
// at level 3, in the same run. Each side runs in a child process of its own so that the peak
// resident size it reports is its own: the writer's peak next to the archive's and the entries'
// sizes shows that nothing holds a second copy of the mesh.
#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "../formats/measure.hpp"
#include "tl-formats/bambu-fixture/fixture.hpp"
#include "tl-formats/bambu/project.hpp"
#include "tl-formats/zip_reader.hpp"

namespace {

namespace fs = std::filesystem;
namespace fixture = tl::formats::bambu::fixture;
namespace fb = tl::formats::bambu;

constexpr std::size_t triangles = 500'000;

// A strip of triangles over a 100 x 100 mm square, each with its own three corners.
tl::model::ModelRegion strip(std::uint16_t object, std::uint16_t filament, std::size_t count,
                             float x0) {
    tl::model::ModelRegion region;
    region.object = object;
    region.filament = filament;
    const std::size_t side = 700;
    for (std::size_t t = 0; t < count; ++t) {
        const float x = x0 + static_cast<float>(t % side) * (100.0f / side);
        const float y = static_cast<float>(t / side % side) * (100.0f / side);
        const float z = static_cast<float>(t % 97) * 0.01f;
        const auto v = static_cast<std::uint32_t>(region.mesh.vertices.size());
        region.mesh.vertices.push_back({x, y, z});
        region.mesh.vertices.push_back({x + 0.1f, y, z + 0.05f});
        region.mesh.vertices.push_back({x, y + 0.1f, z + 0.1f});
        region.mesh.triangles.push_back({v, v + 1, v + 2});
    }
    region.feature_refs.assign(count, tl::model::no_index);
    return region;
}

struct Setup {
    fs::path folder;
    tl::model::ModelDoc model;
    std::optional<fb::BambuProjectRequest> request;
    std::vector<std::vector<std::uint8_t>> entries;  // uncompressed, for the anchor
    std::size_t archive_bytes = 0;

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "qm-bambu-project-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        auto written = fixture::write_installation(folder / "Bambu Studio", {});
        if (!written) throw std::runtime_error(written.error());
        auto installation = fb::find_bambu_installation(written->program);
        if (!installation) throw std::runtime_error(installation.error());
        model.palette = {{"r", "Red", "#FF0000", std::nullopt}, {"w", "White", "#FFFFFF", std::nullopt}};
        model.objects = {{"Plate"}, {"Lid"}};
        model.regions.push_back(strip(0, 0, triangles / 2, 0));
        model.regions.push_back(strip(1, 1, triangles / 2, 0));
        const std::string pla = "Bambu PLA Basic @BBL X1C";
        request = fb::BambuProjectRequest{*installation, std::string(fixture::single_printer),
                                          "0.20mm Standard @BBL X1C", {pla, pla}, "Bench",
                                          std::nullopt, std::nullopt};
        auto package = fb::write_bambu_studio_project(model, *request);
        if (!package) throw std::runtime_error(package.error());
        archive_bytes = package->size();
        auto reader = tl::formats::ZipReader::open(*package);
        if (!reader) throw std::runtime_error(reader.error());
        for (std::size_t i = 0; i < reader->entry_count(); ++i)
            entries.push_back(*reader->read_entry(i, std::size_t(1) << 31));
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Raw deflate at level 3 of every entry, as the zip entries hold them.
std::size_t deflate_entries(const std::vector<std::vector<std::uint8_t>>& entries) {
    std::size_t total = 0;
    std::vector<std::uint8_t> out(1 << 20);
    for (const auto& entry : entries) {
        z_stream stream{};
        deflateInit2(&stream, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = const_cast<Bytef*>(entry.data());
        stream.avail_in = static_cast<uInt>(entry.size());
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, Z_FINISH);
            total += out.size() - stream.avail_out;
        }
        deflateEnd(&stream);
    }
    return total;
}

void ProjectBesideDeflate(benchmark::State& state) {
    Setup& s = setup();
    std::size_t uncompressed = 0;
    for (const auto& e : s.entries) uncompressed += e.size();
    qm::bench::Side ours, anchor;
    for (auto _ : state) {
        ours += qm::bench::measure_apart([&] {
            benchmark::DoNotOptimize(fb::write_bambu_studio_project(s.model, *s.request));
        });
        anchor += qm::bench::measure_apart([&] { benchmark::DoNotOptimize(deflate_entries(s.entries)); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours.seconds * 1e3 / n;
    state.counters["deflate_ms"] = anchor.seconds * 1e3 / n;
    state.counters["ours_per_deflate"] = ours.seconds / anchor.seconds;
    state.counters["ours_peak_MB"] = ours.peak_mb;
    state.counters["archive_MB"] = double(s.archive_bytes) / 1e6;
    state.counters["entries_MB"] = double(uncompressed) / 1e6;
    state.counters["mesh_MB"] = double(triangles * (3 * 12 + 12)) / 1e6;
}
BENCHMARK(ProjectBesideDeflate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
