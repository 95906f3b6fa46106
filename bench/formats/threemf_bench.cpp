// The 3MF reader beside lib3mf's reader and beside inflating the same model entries with zlib
// alone, on the same bytes in the same run: one object of 4,000,000 triangles, an object of
// 10,000 components, and a mesh with Bambu Studio style paint on every triangle. Each iteration
// runs them back to back, each in a child process of its own, with the entries unpacked by our
// zip reader alone as a fourth; the counters give each one's time and peak memory and the ratios
// ours / inflate, unpacking alone / inflate and ours / lib3mf.
//
// QM_3MF_BENCH_TRIANGLES sets the large mesh's triangle count (default 4000000).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Model/COM/NMR_DLLInterfaces.h"
#include "measure.hpp"
#include "tl-formats/threemf.hpp"
#include "tl-formats/zip_reader.hpp"
#include "tl-formats/zip_writer.hpp"

namespace {

using qm::bench::measure_apart;
using qm::bench::Side;

const std::string content_types =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)";
const std::string rels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>)"
    R"(</Relationships>)";

std::vector<std::uint8_t> package(const std::string& model) {
    tl::formats::ZipWriter writer(model.size() / 3);
    (void)writer.start_entry("[Content_Types].xml");
    (void)writer.write(content_types);
    (void)writer.start_entry("_rels/.rels");
    (void)writer.write(rels);
    (void)writer.start_entry("3D/3dmodel.model", {tl::formats::ZipMethod::deflate, 1});
    (void)writer.write(model);
    return std::move(writer).finish().value();
}

// A wavy height field of about `triangles` triangles; `paint(t)` gives triangle t's extra attributes.
template <class Paint>
std::string grid_mesh(std::size_t triangles, Paint paint) {
    const int n = static_cast<int>(std::sqrt(double(triangles) / 2));
    std::string s;
    s.reserve(std::size_t(n + 1) * (n + 1) * 48 + std::size_t(n) * n * 2 * 48);
    s += "<mesh><vertices>";
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            s += fmt::format(R"(<vertex x="{}" y="{}" z="{:.4f}"/>)", i * 0.1f, j * 0.1f,
                             0.5f * std::sin(i * 0.05f) * std::cos(j * 0.07f));
    s += "</vertices><triangles>";
    std::size_t t = 0;
    const auto at = [&](int i, int j) { return i * (n + 1) + j; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            s += fmt::format(R"(<triangle v1="{}" v2="{}" v3="{}"{}/>)", at(i, j), at(i + 1, j), at(i + 1, j + 1), paint(t++));
            s += fmt::format(R"(<triangle v1="{}" v2="{}" v3="{}"{}/>)", at(i, j), at(i + 1, j + 1), at(i, j + 1), paint(t++));
        }
    return s + "</triangles></mesh>";
}

std::string model(const std::string& resources, const std::string& build) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
           "<resources>" + resources + "</resources><build>" + build + "</build></model>";
}

std::size_t large_triangles() {
    const char* n = std::getenv("QM_3MF_BENCH_TRIANGLES");
    return n ? std::strtoull(n, nullptr, 10) : 4'000'000;
}

// Inflates every ".model" entry with zlib into a 64 KiB buffer, from the local headers our
// writer fixes (sizes in the header, no data descriptors).
std::size_t inflate_models(const std::vector<std::uint8_t>& zip) {
    std::size_t total = 0;
    std::vector<unsigned char> out(65536);
    for (std::size_t at = 0; at + 30 <= zip.size() && std::memcmp(&zip[at], "PK\3\4", 4) == 0;) {
        const auto u16 = [&](std::size_t o) { return std::size_t(zip[at + o]) | std::size_t(zip[at + o + 1]) << 8; };
        const auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
        const std::size_t name_length = u16(26), extra = u16(28), compressed = u32(18);
        const std::string name(reinterpret_cast<const char*>(&zip[at + 30]), name_length);
        const std::size_t data = at + 30 + name_length + extra;
        if (name.ends_with(".model")) {
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<unsigned char*>(&zip[data]);
            z.avail_in = static_cast<uInt>(compressed);
            int rc = Z_OK;
            while (rc == Z_OK) {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                total += out.size() - z.avail_out;
            }
            inflateEnd(&z);
        }
        at = data + compressed;
    }
    return total;
}

// The same entries through our zip reader (libzip, which checks each entry's CRC) in 64 KiB
// reads, unparsed: how much of our time the unpacking alone takes.
std::size_t unzip_models(const std::vector<std::uint8_t>& zip) {
    auto reader = tl::formats::ZipReader::open(zip);
    if (!reader) std::abort();
    std::size_t total = 0;
    std::vector<std::uint8_t> out(65536);
    for (std::size_t i = 0; i < reader->entry_count(); ++i) {
        if (!reader->name(i).value_or("").ends_with(".model")) continue;
        auto stream = reader->open_entry(i);
        if (!stream) std::abort();
        for (;;) {
            auto n = stream->read(out);
            if (!n) std::abort();
            if (*n == 0) break;
            total += *n;
        }
    }
    return total;
}

std::size_t lib3mf_read(std::vector<std::uint8_t>& zip) {
    using namespace NMR;
    PLib3MFModel* model = nullptr;
    PLib3MFModelReader* reader = nullptr;
    lib3mf_createmodel(&model);
    lib3mf_model_queryreader(model, "3mf", &reader);
    const bool read = lib3mf_reader_readfrombuffer(reader, zip.data(), zip.size()) == LIB3MF_OK;
    lib3mf_release(reader);
    lib3mf_release(model);
    if (!read) std::abort();
    return 1;
}

void run(benchmark::State& state, std::vector<std::uint8_t> zip) {
    Side ours, inflated, theirs, unzipped;
    for (auto _ : state) {
        const Side a = measure_apart([&] {
            auto m = tl::formats::read_3mf(zip);
            if (!m) std::abort();
        });
        const Side b = measure_apart([&] { benchmark::DoNotOptimize(inflate_models(zip)); });
        const Side c = measure_apart([&] { benchmark::DoNotOptimize(lib3mf_read(zip)); });
        const Side d = measure_apart([&] { benchmark::DoNotOptimize(unzip_models(zip)); });
        state.SetIterationTime(a.seconds);
        ours += a;
        inflated += b;
        theirs += c;
        unzipped += d;
    }
    // The result's own lists, the floor under our peak: each placed part owns its mesh.
    std::size_t triangles = 0, result_bytes = 0;
    if (auto m = tl::formats::read_3mf(zip)) {
        for (const auto& o : m->objects)
            for (const auto& p : o.parts) {
                triangles += p.mesh.triangles.size();
                result_bytes += p.mesh.triangles.capacity() * sizeof(p.mesh.triangles[0]) +
                                p.mesh.vertices.capacity() * sizeof(p.mesh.vertices[0]);
                if (p.paint) result_bytes += p.paint->capacity() * sizeof((*p.paint)[0]);
            }
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours.seconds * 1e3 / n;
    state.counters["inflate_ms"] = inflated.seconds * 1e3 / n;
    state.counters["lib3mf_ms"] = theirs.seconds * 1e3 / n;
    state.counters["ours_per_inflate"] = ours.seconds / inflated.seconds;
    state.counters["unzip_per_inflate"] = unzipped.seconds / inflated.seconds;
    state.counters["ours_per_lib3mf"] = ours.seconds / theirs.seconds;
    state.counters["ours_peak_MB"] = ours.peak_mb;
    state.counters["lib3mf_peak_MB"] = theirs.peak_mb;
    state.counters["file_MB"] = double(zip.size()) / 1e6;
    state.counters["triangles"] = double(triangles);
    state.counters["result_MB"] = double(result_bytes) / 1e6;
}

void BM_LargeMesh(benchmark::State& state) {
    run(state, package(model(R"(<object id="1" type="model">)" +
                                 grid_mesh(large_triangles(), [](std::size_t) { return ""; }) + "</object>",
                             R"(<item objectid="1"/>)")));
}

void BM_TenThousandComponents(benchmark::State& state) {
    std::string components;
    for (int i = 0; i < 10'000; ++i) {
        components += fmt::format(R"(<component objectid="1" transform="1 0 0 0 1 0 0 0 1 {} {} 0"/>)", (i % 100) * 12,
                                  (i / 100) * 12);
    }
    run(state, package(model(R"(<object id="1" type="model">)" + grid_mesh(400, [](std::size_t) { return ""; }) +
                                 R"(</object><object id="2" type="model"><components>)" + components +
                                 "</components></object>",
                             R"(<item objectid="2"/>)")));
}

void BM_PaintEveryTriangle(benchmark::State& state) {
    // Bambu Studio's trees: a leaf, a continued state, halves and quarters.
    static const char* trees[] = {"4", "8", "0C", "841", "48883", "1C"};
    run(state, package(model(R"(<object id="1" type="model">)" +
                                 grid_mesh(1'000'000, [](std::size_t t) {
                                     return fmt::format(R"( mmu_segmentation="{}")", trees[t % 6]);
                                 }) +
                                 "</object>",
                             R"(<item objectid="1"/>)")));
}

BENCHMARK(BM_LargeMesh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TenThousandComponents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PaintEveryTriangle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
