// The export writers on a 500,000-triangle, 1,500,000-vertex model (two objects, three colours,
// every triangle with its own corners, a tenth of them painted): write_3mf beside lib3mf's 3MF
// writer on the same mesh, write_glb and write_obj, and the coordinate text beside bare
// std::to_chars over the same numbers. Each counter pair is measured in the same run; the
// ratios are ours / anchor.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "Model/COM/NMR_DLLInterfaces.h"
#include "tl-formats/coordinate_text.hpp"
#include "tl-formats/glb.hpp"
#include "tl-formats/obj_write.hpp"
#include "tl-formats/threemf_write.hpp"

namespace {

// Not a multiple of six: big_model gives each region 83,333 triangles and adds the remaining 2 to
// the last, so the total stays exactly 500,000.
constexpr std::uint32_t triangles = 500000;

// A wavy sheet cut into six regions; coordinates with typical fractional digits.
const tl::model::ModelDoc& big_model() {
    // A function-local static, so the model is built once, on the first call, and shared read-only
    // by the three benchmarks. Each of them calls big_model before its timed loop, which keeps the
    // construction out of the figures.
    static const tl::model::ModelDoc model = [] {
        tl::model::ModelDoc m;
        m.palette = {{"r", "Red", "#FF0000", std::nullopt},
                     {"g", "Green", "#00FF00", std::nullopt},
                     {"b", "Blue", "#0000FF", std::nullopt}};
        m.objects = {{"Left"}, {"Right"}};
        const std::uint32_t per_region = triangles / 6;
        // Regions 0 to 2 go to object 0 and 3 to 5 to object 1, while the filament cycles through
        // 0, 1, 2 within each object. Region 4, for example, is object 1 with filament 1.
        for (std::uint16_t r = 0; r < 6; ++r) {
            tl::model::ModelRegion region;
            region.object = r / 3;
            region.filament = r % 3;
            // One paint entry for each triangle, and no_index marks those left unpainted. The loop
            // below runs over paint.size(), so this length also decides how many triangles the
            // region gets: 83,333, or 83,335 for region 5.
            std::vector<std::uint16_t> paint(per_region + (r == 5 ? triangles % 6 : 0),
                                             tl::model::no_index);
            for (std::uint32_t t = 0; t < paint.size(); ++t) {
                // Triangles lie in rows of 400 at a 0.25 pitch, so a region spans 100 in x. The
                // offset of 120 for each region leaves a gap of 20 between neighbours.
                const float x = static_cast<float>(t % 400) * 0.25f + r * 120.0f;
                const float y = static_cast<float>(t / 400) * 0.25f;
                auto z = [](float a, float b) { return 5.0f + std::sin(a * 0.1f) * std::cos(b * 0.1f); };
                // Taken before the three pushes, so it is the index of this triangle's first
                // corner, 3 * t. Corners are never shared, which gives 1,500,000 vertices for
                // 500,000 triangles.
                const auto base = static_cast<std::uint32_t>(region.mesh.vertices.size());
                region.mesh.vertices.push_back({x, y, z(x, y)});
                region.mesh.vertices.push_back({x + 0.25f, y, z(x + 0.25f, y)});
                region.mesh.vertices.push_back({x, y + 0.25f, z(x, y + 0.25f)});
                region.mesh.triangles.push_back({base, base + 1, base + 2});
                // Every tenth triangle is painted with the palette entry after the region's own.
                // The paint therefore always differs from the filament: region 2 has filament 2
                // and paint 0.
                if (t % 10 == 0) paint[t] = static_cast<std::uint16_t>((r + 1) % 3);
            }
            // Sized from paint, so this has to come before paint is moved into the region on the
            // next line.
            region.feature_refs.assign(paint.size(), tl::model::no_index);
            region.paint = std::move(paint);
            m.regions.push_back(std::move(region));
        }
        return m;
    }();
    return model;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a lib3mf document from the model's regions, one mesh object and one build item for each,
// and serializes it into memory. Only geometry is passed on: names, palette, filaments and paint
// are left out. The caller times the whole call, so copying into lib3mf's own vertex and triangle
// structs counts towards its time, as do creating and releasing the document.
std::size_t lib3mf_write(const tl::model::ModelDoc& model) {
    using namespace NMR;
    PLib3MFModel* document = nullptr;
    lib3mf_createmodel(&document);
    for (const auto& region : model.regions) {
        PLib3MFModelMeshObject* mesh = nullptr;
        lib3mf_model_addmeshobject(document, &mesh);
        std::vector<MODELMESHVERTEX> vertices(region.mesh.vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v)
            for (int a = 0; a < 3; ++a) vertices[v].m_fPosition[a] = region.mesh.vertices[v][a];
        std::vector<MODELMESHTRIANGLE> faces(region.mesh.triangles.size());
        for (std::size_t t = 0; t < faces.size(); ++t)
            for (int a = 0; a < 3; ++a) faces[t].m_nIndices[a] = region.mesh.triangles[t][a];
        lib3mf_meshobject_setgeometry(mesh, vertices.data(), static_cast<DWORD>(vertices.size()),
                                      faces.data(), static_cast<DWORD>(faces.size()));
        PLib3MFModelBuildItem* item = nullptr;
        // The null transform places the mesh without one; the region's coordinates already hold
        // its position in the sheet.
        lib3mf_model_addbuilditem(document, mesh, nullptr, &item);
        lib3mf_release(item);
        lib3mf_release(mesh);
    }
    PLib3MFModelWriter* writer = nullptr;
    lib3mf_model_querywriter(document, "3mf", &writer);
    // The size has to be asked for first, because the buffer the writer fills is allocated from
    // it.
    ULONG64 size = 0;
    lib3mf_writer_getstreamsize(writer, &size);
    std::vector<BYTE> buffer(size);
    lib3mf_writer_writetobuffer(writer, buffer.data(), size);
    lib3mf_release(writer);
    lib3mf_release(document);
    return buffer.size();
}

void Write3mfBesideLib3mf(benchmark::State& state) {
    const auto& model = big_model();
    double ours = 0, theirs = 0;
    std::size_t our_bytes = 0, their_bytes = 0;
    // Both writers run in every iteration, each with its own interval on the same clock. The
    // library's own time column covers the two together, so the counters are what tells them
    // apart.
    for (auto _ : state) {
        auto start = Clock::now();
        auto package = tl::formats::write_3mf(model, "Bench", std::nullopt, false);
        ours += seconds_since(start);
        // A failed write is reported as 0 MB instead of stopping the run. The package lives until
        // the end of the iteration, so freeing it falls outside both intervals.
        our_bytes = package ? package->size() : 0;
        start = Clock::now();
        their_bytes = lib3mf_write(model);
        theirs += seconds_since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["lib3mf_ms"] = theirs * 1e3 / n;
    // A ratio of the summed times; the iteration count would cancel out.
    state.counters["ours_per_lib3mf"] = ours / theirs;
    state.counters["ours_MB"] = our_bytes / 1e6;
    state.counters["lib3mf_MB"] = their_bytes / 1e6;
}
BENCHMARK(Write3mfBesideLib3mf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void WriteGlbAndObj(benchmark::State& state) {
    const auto& model = big_model();
    double glb = 0, obj = 0, threemf = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // The result is a temporary destroyed at the end of this statement, so freeing it is part
        // of the measured time, as it is for the two writers below.
        benchmark::DoNotOptimize(tl::formats::write_glb(model));
        glb += seconds_since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(tl::formats::write_obj(model, "bench.mtl"));
        obj += seconds_since(start);
        start = Clock::now();
        // The last argument is true here and false in Write3mfBesideLib3mf, so the two 3MF times
        // do not come from the same call.
        benchmark::DoNotOptimize(tl::formats::write_3mf(model, "Bench", std::nullopt, true));
        threemf += seconds_since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["glb_ms"] = glb * 1e3 / n;
    state.counters["obj_ms"] = obj * 1e3 / n;
    state.counters["standard_3mf_ms"] = threemf * 1e3 / n;
}
BENCHMARK(WriteGlbAndObj)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void CoordinateTextBesideToChars(benchmark::State& state) {
    std::vector<float> numbers;
    // Flattens all vertices into 4,500,000 floats up front, so that neither loop below pays for
    // walking the regions.
    for (const auto& region : big_model().regions)
        for (const auto& v : region.mesh.vertices) numbers.insert(numbers.end(), v.begin(), v.end());
    std::string out;
    // Sixteen bytes a number covers the longest shortest-form float, 15 characters as in
    // -1.17549435e-38, plus the space. Reserving here keeps the string's growth out of the
    // to_chars loop, and clear() keeps the capacity between passes.
    out.reserve(numbers.size() * 16);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        out.clear();
        auto start = Clock::now();
        for (float f : numbers) {
            tl::formats::append_coordinate(out, f);
            out += ' ';
        }
        ours += seconds_since(start);
        benchmark::DoNotOptimize(out.data());
        out.clear();
        start = Clock::now();
        char buffer[32];
        for (float f : numbers) {
            // With no format or precision given, to_chars writes the shortest text that reads back
            // as the same float. That always fits in 32 bytes, so the error code needs no check.
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, f);
            out.append(buffer, written.ptr);
            out += ' ';
        }
        theirs += seconds_since(start);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds over all passes divided by all numbers written: 0.45 s in 5 passes over 4,500,000
    // numbers would be 20 ns each.
    state.counters["ours_ns_per_number"] = ours * 1e9 / (state.iterations() * numbers.size());
    state.counters["to_chars_ns_per_number"] = theirs * 1e9 / (state.iterations() * numbers.size());
    state.counters["ours_per_to_chars"] = ours / theirs;
}
BENCHMARK(CoordinateTextBesideToChars)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
