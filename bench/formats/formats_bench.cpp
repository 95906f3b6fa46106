// The STL and OBJ readers beside assimp's importer (with its identical-vertex joining), and the
// XML tokenizer beside expat, on the same bytes in the same run. Each iteration runs both sides
// back to back, so drift of the machine hits both; the counters give each side's time, its peak
// memory above what was resident before it started, and the ratio ours / anchor.
//
// QM_FORMATS_BENCH_MB sets the size of the text inputs (default 400).
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <expat.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "measure.hpp"
#include "tl-formats/obj.hpp"
#include "tl-formats/stl.hpp"
#include "tl-formats/xml_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qm::bench::measure;
using qm::bench::Side;

// The size is in decimal megabytes, so the default of 400 gives 400,000,000 bytes, exactly the
// limit that sized() enforces. Text that atol cannot read as a number counts as 0.
std::size_t text_bytes() {
    const char* mb = std::getenv("QM_FORMATS_BENCH_MB");
    return static_cast<std::size_t>(mb ? std::atol(mb) : 400) * 1'000'000;
}

// The text of `make` near `bytes` long and within the readers' 400,000,000-byte limit.
template <class Make>
std::string sized(std::size_t bytes, Make make) {
    // The generators only estimate their length from a byte count per triangle, so the result may
    // overshoot. Each retry asks for 3% less and builds the whole text again: 400,000,000, then
    // 388,000,000, then 376,360,000.
    std::string text = make(bytes);
    while (text.size() > 400'000'000) text = make(bytes = bytes * 97 / 100);
    return text;
}

// A wavy height field of about `triangles` triangles: neighbouring triangles share corners, so
// the readers have real welding to do.
struct Grid {
    // Cells along each side, so there are n + 1 corners per side and 2 * n * n triangles. Rounding
    // down keeps the total at or under the request: 4,000,000 gives n = 1414 and 3,998,792
    // triangles.
    int n;
    explicit Grid(std::size_t triangles) : n(static_cast<int>(std::sqrt(double(triangles) / 2))) {}
    // The position depends on i and j alone, so every triangle that touches a corner gets
    // bit-identical floats for it. Joining identical vertices relies on that.
    std::array<float, 3> at(int i, int j) const {
        return {i * 0.1f, j * 0.1f, 0.5f * std::sin(i * 0.05f) * std::cos(j * 0.07f)};
    }
    // Hands `triangle` the grid indices of the three corners instead of positions: the STL writers
    // turn them into coordinates with at(), while the OBJ and XML writers turn them into vertex
    // numbers.
    template <class T>
    void each(T&& triangle) const {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Both halves share the diagonal from (i, j) to (i + 1, j + 1) and wind the same
                // way, so the surface is consistently oriented.
                triangle(i, j, i + 1, j, i + 1, j + 1);
                triangle(i, j, i + 1, j + 1, i, j + 1);
            }
    }
};

// Binary STL is an 80-byte header, a 4-byte triangle count and 50 bytes per triangle: a 12-byte
// normal, three 12-byte corners and 2 attribute bytes. The 3,998,792 triangles of the benchmark's
// grid make 199,939,684 bytes.
std::vector<std::uint8_t> binary_stl(std::size_t triangles) {
    const Grid g(triangles);
    std::vector<std::uint8_t> out(84, 0);
    std::uint32_t count = 0;
    g.each([&](int a, int b, int c, int d, int e, int f) {
        // Growing the vector may move its storage, so the write pointer is taken afresh after each
        // resize. The zero fill leaves the normal and the attribute bytes at 0, and the 12 added
        // below skips the normal.
        out.resize(out.size() + 50, 0);
        std::uint8_t* p = out.data() + out.size() - 50 + 12;
        for (auto v : {g.at(a, b), g.at(c, d), g.at(e, f)}) {
            std::memcpy(p, v.data(), 12);
            p += 12;
        }
        ++count;
    });
    // The count goes in last because the grid's rounding makes it differ from the number
    // requested.
    std::memcpy(out.data() + 80, &count, 4);
    return out;
}

std::string ascii_stl(std::size_t bytes) {
    // About 150 bytes of text per triangle: 400,000,000 bytes give n = 1154, or 2,663,432
    // triangles. The spare megabyte reserved below leaves room for a small overshoot without
    // reallocating.
    const Grid g(bytes / 150);
    std::string s = "solid bench\n";
    s.reserve(bytes + 1'000'000);
    g.each([&](int a, int b, int c, int d, int e, int f) {
        s += " facet normal 0 0 1\n  outer loop\n";
        // For a float, {} prints the shortest text that reads back to the same value, so a shared
        // corner is spelled identically in each facet that uses it.
        for (auto v : {g.at(a, b), g.at(c, d), g.at(e, f)}) s += fmt::format("   vertex {} {} {}\n", v[0], v[1], v[2]);
        s += "  endloop\n endfacet\n";
    });
    return s + "endsolid bench\n";
}

std::string obj_text(std::size_t bytes) {
    // As exporters write them: positions, texture coordinates and normals per vertex, and faces
    // naming all three, about 104 bytes per triangle; within the reader's 4,000,000 triangles.
    const Grid g(std::min<std::size_t>(bytes / 104, 3'900'000));
    std::string s = "o bench\n";
    s.reserve(bytes + 1'000'000);
    // Runs to n inclusive, since n cells need n + 1 corners. The order, j fastest, is what id()
    // below assumes.
    for (int i = 0; i <= g.n; ++i)
        for (int j = 0; j <= g.n; ++j) {
            const auto v = g.at(i, j);
            s += fmt::format("v {:.9f} {:.9f} {:.9f}\nvt {:.6f} {:.6f}\nvn 0 0 1\n", v[0], v[1], v[2], i / double(g.n),
                             j / double(g.n));
        }
    // OBJ numbers vertices from 1. With n = 1386, corner (0, 0) is 1 and corner (1, 0) is 1388.
    // Each corner writes one v, one vt and one vn, so the same number serves all three in a face.
    auto id = [&](int i, int j) { return i * (g.n + 1) + j + 1; };
    g.each([&](int a, int b, int c, int d, int e, int f) {
        s += fmt::format("f {0}/{0}/{0} {1}/{1}/{1} {2}/{2}/{2}\n", id(a, b), id(c, d), id(e, f));
    });
    return s;
}

std::string model_xml(std::size_t bytes) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources><object id=\"1\" type=\"model\"><mesh><vertices>\n";
    s.reserve(bytes + 1'000'000);
    const Grid g(bytes / 68);
    for (int i = 0; i <= g.n; ++i)
        for (int j = 0; j <= g.n; ++j) {
            const auto v = g.at(i, j);
            s += fmt::format("<vertex x=\"{}\" y=\"{}\" z=\"{}\"/>\n", v[0], v[1], v[2]);
        }
    s += "</vertices><triangles>\n";
    // The same row-by-row numbering as in obj_text, but from 0, as 3MF indexes its vertices.
    auto id = [&](int i, int j) { return i * (g.n + 1) + j; };
    g.each([&](int a, int b, int c, int d, int e, int f) {
        s += fmt::format("<triangle v1=\"{}\" v2=\"{}\" v3=\"{}\"/>\n", id(a, b), id(c, d), id(e, f));
    });
    return s + "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>\n";
}

// The importer owns the scene and frees it on return, so a caller timing this also times the
// teardown. `hint` is the file extension that tells assimp which format to expect.
std::size_t assimp_read(const void* data, std::size_t size, const char* hint) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(data, size, aiProcess_JoinIdenticalVertices, hint);
    if (!scene) throw std::runtime_error(importer.GetErrorString());
    std::size_t faces = 0;
    // An imported scene may hold several meshes, so the faces are summed over them.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
    return faces;
}

// Totals over the iterations, shown as means per iteration (peaks as the highest).
void report(benchmark::State& state, const Side& ours, const Side& anchor, std::size_t bytes) {
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours.seconds * 1e3 / n;
    state.counters["anchor_ms"] = anchor.seconds * 1e3 / n;
    // Both totals cover the same iterations, so the count cancels out. Below 1 means our reader
    // was faster.
    state.counters["ratio"] = ours.seconds / anchor.seconds;
    state.counters["ours_peak_MB"] = ours.peak_mb;
    state.counters["anchor_peak_MB"] = anchor.peak_mb;
    state.counters["input_MB"] = double(bytes) / 1e6;
    state.counters["ours_MB_per_s"] = double(bytes) / 1e6 / (ours.seconds / n);
    state.counters["anchor_MB_per_s"] = double(bytes) / 1e6 / (anchor.seconds / n);
}

void BM_BinaryStl(benchmark::State& state) {
    const auto bytes = binary_stl(4'000'000);
    Side ours, anchor;
    // The input is built before the loop, so generating it is not part of either side's time.
    for (auto _ : state) {
        std::size_t ours_triangles = 0, theirs = 0;
        const Side one = measure([&] { ours_triangles = tl::formats::read_stl(bytes).value().triangles.size(); });
        const Side other = measure([&] { theirs = assimp_read(bytes.data(), bytes.size(), "stl"); });
        // Differing counts mean the two sides did not do the same work, so the run is marked as an
        // error.
        if (ours_triangles != theirs) state.SkipWithError("triangle counts differ");
        // Only our side becomes the benchmark's reported time; the anchor's appears in the
        // counters alone.
        state.SetIterationTime(one.seconds);
        ours += one;
        anchor += other;
    }
    report(state, ours, anchor, bytes.size());
}

void BM_AsciiStl(benchmark::State& state) {
    const std::string text = sized(text_bytes(), ascii_stl);
    // A view into `text`, which must stay alive and unchanged while the loop runs.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Side ours, anchor;
    for (auto _ : state) {
        std::size_t ours_triangles = 0, theirs = 0;
        const Side one = measure([&] { ours_triangles = tl::formats::read_stl(bytes).value().triangles.size(); });
        const Side other = measure([&] { theirs = assimp_read(text.data(), text.size(), "stl"); });
        if (ours_triangles != theirs) state.SkipWithError("triangle counts differ");
        state.SetIterationTime(one.seconds);
        ours += one;
        anchor += other;
    }
    report(state, ours, anchor, text.size());
}

void BM_Obj(benchmark::State& state) {
    const std::string text = sized(text_bytes(), obj_text);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Side ours, anchor;
    for (auto _ : state) {
        std::size_t ours_triangles = 0, theirs = 0;
        // Triangles are spread over the parts of each object and are added up inside the timed
        // call, as assimp_read does on its side.
        const Side one = measure([&] {
            const auto m = tl::formats::read_obj(bytes, {}).value();
            for (const auto& o : m.objects)
                for (const auto& p : o.parts) ours_triangles += p.mesh.triangles.size();
        });
        const Side other = measure([&] { theirs = assimp_read(text.data(), text.size(), "obj"); });
        if (ours_triangles != theirs) state.SkipWithError("triangle counts differ");
        state.SetIterationTime(one.seconds);
        ours += one;
        anchor += other;
    }
    report(state, ours, anchor, text.size());
}

void BM_XmlTokens(benchmark::State& state) {
    // A quarter of the configured size, 100,000,000 bytes by default.
    const std::string text = model_xml(text_bytes() / 4);
    Side ours, anchor;
    for (auto _ : state) {
        std::size_t ours_elements = 0, theirs = 0;
        const Side one = measure([&] {
            auto reader = tl::formats::XmlReader::over(text);
            // A read error ends the loop just as the end of the document does; the lost elements
            // then show up in the count comparison below.
            for (auto e = reader.next(); e && *e != tl::formats::XmlEvent::end_document; e = reader.next())
                if (*e == tl::formats::XmlEvent::start || *e == tl::formats::XmlEvent::empty) {
                    ++ours_elements;
                    // Asks for the attributes on every element, since expat also has them ready
                    // for its handler, and keeps the compiler from dropping the work.
                    benchmark::DoNotOptimize(reader.attributes().data());
                }
        });
        const Side other = measure([&] {
            XML_Parser parser = XML_ParserCreate("UTF-8");
            XML_SetUserData(parser, &theirs);
            // Expat takes a plain function pointer, so the lambda captures nothing and reaches the
            // counter through the user data.
            XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attrs) {
                ++*static_cast<std::size_t*>(data);
                benchmark::DoNotOptimize(attrs);
            });
            // Fed in the same 64 KiB pieces our reader reads.
            for (std::size_t at = 0; at < text.size(); at += 65536) {
                const std::size_t n = std::min<std::size_t>(65536, text.size() - at);
                // The last argument marks the final piece. For 100,000 bytes the pieces are 65,536
                // and 34,464, and only the second reaches the end.
                XML_Parse(parser, text.data() + at, static_cast<int>(n), at + n == text.size());
            }
            XML_ParserFree(parser);
        });
        if (ours_elements != theirs) state.SkipWithError("element counts differ");
        state.SetIterationTime(one.seconds);
        ours += one;
        anchor += other;
    }
    report(state, ours, anchor, text.size());
}

// UseManualTime makes the library use the value given to SetIterationTime, and the fixed count
// stops it from choosing its own number of these long iterations.
BENCHMARK(BM_BinaryStl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AsciiStl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Obj)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_XmlTokens)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
