// Reading and writing model documents at the sizes the limits allow, beside a plain copy of the
// same bytes into a fresh buffer: reading and checking should stay within a few copies' time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "tl-model/model.hpp"

namespace {

using tl::model::Filament;
using tl::model::Mesh;
using tl::model::ModelDoc;
using tl::model::ModelRegion;
using tl::model::ObjectInfo;

// Every limit at once: 1,500,000 vertices, 500,000 triangles with feature references and paint,
// 32 filaments, 64 objects and 4096 feature ids.
ModelDoc worst_case() {
    ModelDoc doc;
    for (int i = 0; i < 32; ++i) {
        doc.palette.push_back(
            Filament{"filament-" + std::to_string(i), "Filament", "#D28F61", "PLA"});
    }
    for (int i = 0; i < 64; ++i) doc.objects.push_back(ObjectInfo{"Object " + std::to_string(i)});
    for (int i = 0; i < 4096; ++i) doc.features.push_back("feature-" + std::to_string(i));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
    ModelRegion r;
    r.mesh.vertices.resize(1'500'000);
    for (auto& v : r.mesh.vertices) v = {coordinate(rng), coordinate(rng), coordinate(rng)};
    r.mesh.triangles.resize(500'000);
    // No two triangles share a vertex, which is how 500,000 triangles use up all 1,500,000: the
    // last one, t = 499,999, takes 1,499,997 to 1,499,999.
    for (std::uint32_t t = 0; t < 500'000; ++t) r.mesh.triangles[t] = {3 * t, 3 * t + 1, 3 * t + 2};
    r.feature_refs.resize(500'000);
    r.paint.emplace(500'000);
    // Every third triangle is painted: t = 33 gets filament 33 % 32 = 1, while 34 and 35 keep
    // no_index. As 3 and 32 have no common factor, all 32 filaments come up.
    for (std::uint32_t t = 0; t < 500'000; ++t) {
        r.feature_refs[t] = static_cast<std::uint16_t>(t % 4096);
        (*r.paint)[t] = t % 3 ? tl::model::no_index : static_cast<std::uint16_t>(t % 32);
    }
    doc.regions.push_back(std::move(r));
    return doc;
}

// 1024 painted cubes: the most regions, each with little data.
ModelDoc many_regions() {
    ModelDoc doc;
    doc.palette = {Filament::main(), Filament{"b", "B", "#112233", std::nullopt}};
    doc.objects = {ObjectInfo{"Model"}};
    for (int i = 0; i < 1024; ++i) {
        ModelRegion r;
        r.filament = static_cast<std::uint16_t>(i % 2);
        const float o = static_cast<float>(i);
        // The bits of v choose the corner: bit 0 moves x, bit 1 y and bit 2 z, so v = 5 is (o + 1,
        // o, o + 1). Cube i spans i to i + 1 on each axis, so neighbours meet at one corner only.
        for (std::uint32_t v = 0; v < 8; ++v) {
            r.mesh.vertices.push_back({o + (v & 1), o + ((v >> 1) & 1), o + ((v >> 2) & 1)});
        }
        // Two triangles for each of the six faces, wound counter-clockwise seen from outside;
        // swapping two corners of a triple would turn it inward.
        r.mesh.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                            {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        r.feature_refs.assign(12, tl::model::no_index);
        // Each cube is painted wholly in the filament it does not have itself, so paint and region
        // always differ: cube 3 has filament 1 and paint 0.
        r.paint.emplace(12, static_cast<std::uint16_t>(1 - i % 2));
        doc.regions.push_back(std::move(r));
    }
    return doc;
}

// The first call builds both documents, whichever one is asked for. The benchmarks fetch theirs
// before the timed loop, so that cost stays out of the results.
const ModelDoc& document(int which) {
    static const ModelDoc worst = worst_case();
    static const ModelDoc many = many_regions();
    return which == 0 ? worst : many;
}

const std::vector<std::uint8_t>& bytes(int which) {
    static const std::vector<std::uint8_t> worst = *document(0).encode();
    static const std::vector<std::uint8_t> many = *document(1).encode();
    return which == 0 ? worst : many;
}

// Called after the loop, since bytes() may still have to encode both documents. The encoded size
// is counted even where no encoded bytes are read, so that the rates of all four benchmarks
// compare.
void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "worst case" : "1024 regions");
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(bytes(static_cast<int>(state.range(0))).size()));
}

void BM_Copy(benchmark::State& state) {
    const auto& in = bytes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto out = std::make_unique_for_overwrite<std::uint8_t[]>(in.size());
        std::memcpy(out.get(), in.data(), in.size());
        // Passing the pointer out and then clobbering memory makes the copied bytes count as used;
        // otherwise the compiler could drop the memcpy.
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    label(state);
}

void BM_DecodeValidate(benchmark::State& state) {
    const auto& in = bytes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = ModelDoc::decode(in);
        if (!doc) state.SkipWithError(doc.error().c_str());
        benchmark::DoNotOptimize(doc);
    }
    label(state);
}

void BM_Validate(benchmark::State& state) {
    const ModelDoc& doc = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto valid = doc.validate();
        benchmark::DoNotOptimize(valid);
    }
    label(state);
}

void BM_Encode(benchmark::State& state) {
    const ModelDoc& doc = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto out = doc.encode();
        benchmark::DoNotOptimize(out);
    }
    label(state);
}

// The arguments are the values that document() and bytes() choose by: 0 for the worst case, 1 for
// the many regions.
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeValidate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
