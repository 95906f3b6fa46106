// Reading a kernel input beside parsing its JSON text: the reader (checks, typed
// records, every step's keys) should cost at most as much again as the parse, so that reading
// plus keys stays within twice the parse alone.
//
// Two documents: 4,096 steps of varied shapes (groups of eight, colours, edges, a few imported
// models and outlines), and one step placed 10,000 times.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "tl-base/json.hpp"
#include "tl-kernel/spec.hpp"

namespace {

using tl::kernel::KeySeeds;
using tl::kernel::LoadedAssets;

// The parts joined (GCC 12 warns falsely on chains of `"literal" + std::string`).
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

std::string placement(int i) {
    const double x = (i % 64) * 2.5, y = (i / 64) * 1.25 - 40, z = (i % 7) * 0.1;
    return cat("[1,0,0,", std::to_string(x), ",0,0.7071067811865476,-0.7071067811865476,",
               std::to_string(y), ",0,0.7071067811865476,0.7071067811865476,", std::to_string(z),
               ",0,0,0,1]");
}

std::string shape(int i) {
    switch (i % 6) {
        case 0:
            return cat(R"({"kind":"box","size":[)", std::to_string(10 + i % 13),
                       R"(,12.5,4],"edges":{"top":{"kind":"fillet","size":1.5},)",
                       R"("bottom":{"kind":"chamfer","size":0.5}},"corners":2})");
        case 1:
            return cat(R"({"kind":"cylinder","radius":)", std::to_string(3 + i % 5),
                       R"(.25,"height":20,"segments":64,"center":true})");
        case 2:
            return R"({"kind":"extrude","height":3,"outline":[[0,0],[10,0],[10,5],[5,8],[0,5]],)"
                   R"("edges":{"top":{"kind":"fillet","size":0.8}}})";
        case 3:
            return cat(R"({"kind":"text","text":"Label )", std::to_string(i),
                       R"(","size":6,"height":1,"font":"sans"})");
        // The asset names here and in the default case must match the keys filled in by assets().
        case 4:
            return R"({"kind":"mesh","asset":"bracket","paint":[0,1,2]})";
        default:
            return R"({"kind":"profile","asset":"logo","height":2,"scale":1.5})";
    }
}

// The remainders keep the references within header(), which has 512 feature names and 3 palette
// entries: step 1000 refers to feature 488 and colour 1.
std::string step(int i, std::string_view op) {
    return cat(R"({"id":"feature-)", std::to_string(i), R"(","op":")", op, R"(","feature":)",
               std::to_string(i % 512), R"(,"color":)", std::to_string(i % 3), R"(,"instances":[)",
               placement(i), R"(],"shape":)", shape(i), "}");
}

// Leaves the root object open after a trailing comma, so the caller must append one more member
// and the closing brace.
std::string header() {
    std::string text = R"({"palette":[["main","Main","#D28F61"],["red","Red","#C0392B"],)"
                       R"(["blue","Blue","#2E86C1","PETG"]],"features":[)";
    for (int i = 0; i < 512; ++i) {
        if (i) text += ",";
        text.append("\"f").append(std::to_string(i)).append("\"");
    }
    return text + "],";
}

// 4,096 steps: 455 groups of eight nested steps (4,095 steps) and one step after them.
std::string many_steps() {
    std::string text = header() + R"("objects":[{"name":"Plate","steps":[)";
    int n = 0;
    for (int g = 0; g < 455; ++g) {
        if (g) text += ",";
        text += cat(R"({"id":"group-)", std::to_string(g), R"(","op":"add","instances":[)",
                    placement(g), R"(],"shape":{"kind":"group","steps":[)");
        // The group takes a number too, so n ends as the total: group g uses 9g and its nested
        // steps 9g + 1 to 9g + 8. Group 1 is number 9 and holds feature-10 to feature-17.
        ++n;
        for (int s = 0; s < 8; ++s, ++n) {
            if (s) text += ",";
            text += step(n, s == 7 ? "cut" : "add");
        }
        text += "]}}";
    }
    text += cat(",", step(n++, "add"), "]}]}");
    // Guards the size stated in the benchmark names: 455 * 9 + 1 = 4096. Changing one loop bound
    // alone ends in an exception here instead of a misleading timing.
    if (n != 4096) throw std::logic_error("the document should hold 4096 steps");
    return text;
}

std::string many_instances() {
    std::string text = header() + R"("steps":[{"id":"pegs","op":"add","instances":[)";
    for (int i = 0; i < 10000; ++i) {
        if (i) text += ",";
        text += placement(i);
    }
    return text + R"(],"shape":{"kind":"cylinder","radius":1,"height":5}}]})";
}

// Supplies the two names that shape() refers to. Both entries hold a null pointer, so no model or
// outline geometry stands behind them.
LoadedAssets assets() {
    LoadedAssets loaded;
    loaded.models.emplace("bracket",
                          tl::kernel::LoadedAsset<tl::kernel::ImportedModel>{nullptr, 1});
    loaded.outlines.emplace("logo", tl::kernel::LoadedAsset<tl::kernel::Outline>{nullptr, 2});
    return loaded;
}

const KeySeeds seeds{1, 2, 3, 4};

void Parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto value = tl::json::parse(text);
        if (!value) state.SkipWithError(value.error().with_position().c_str());
        benchmark::DoNotOptimize(value);
    }
    // Both this and ReadSpec count the bytes of the JSON text, so their rates compare directly:
    // reading costs no more than parsing when its rate is at least as high.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Parses once before the loop and reads the same value on each pass, so the time holds the reader
// without the parse.
void ReadSpec(benchmark::State& state, const std::string& text) {
    const auto value = tl::json::parse(text);
    const LoadedAssets loaded = assets();
    for (auto _ : state) {
        auto spec = tl::kernel::read_spec(*value, loaded, seeds, true);
        if (!spec) state.SkipWithError(spec.error().c_str());
        benchmark::DoNotOptimize(spec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Built on the first call and kept. That call happens while the argument of Parse or ReadSpec is
// evaluated, before the timed loop, and both benchmarks then see identical bytes.
const std::string& steps_text() {
    static const std::string text = many_steps();
    return text;
}
const std::string& instances_text() {
    static const std::string text = many_instances();
    return text;
}

void Parse4096Steps(benchmark::State& state) {
    Parse(state, steps_text());
}
void ReadSpec4096Steps(benchmark::State& state) {
    ReadSpec(state, steps_text());
}
void Parse10000Instances(benchmark::State& state) {
    Parse(state, instances_text());
}
void ReadSpec10000Instances(benchmark::State& state) {
    ReadSpec(state, instances_text());
}

BENCHMARK(Parse4096Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSpec4096Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse10000Instances)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSpec10000Instances)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();  // for every benchmark of this folder
