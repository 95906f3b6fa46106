// Compiling a recipe of 2,000 solids: 104 features under 10 dimensions, 99 of them placed
// with expressions and repeated by a linear, grid or polar pattern of 20 (some mirrored), 20
// of those as members of 4 groups. The goal is under 5 ms per compilation. Parsing the emitted
// input's text is measured beside it as the anchor of the same run.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "recipe/compile.hpp"
#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace {

using quillmere::recipe::Recipe;

// Appends every piece to `out`.
template <class... Pieces>
void append(std::string& out, const Pieces&... pieces) {
    (out.append(pieces), ...);
}

// One feature as JSON, worth 20 solids whichever pattern i picks. With n at 20 the linear pattern
// gives 20, the grid 5 * 20/5, and the first polar 20/2 = 10, which its mirror doubles; the last
// polar has 10 and a mirror too. A changed count must keep this product, or the recipe no longer
// adds up to 2,000.
std::string feature(int i) {
    std::string pattern;
    std::string mirror;
    switch (i % 4) {
        case 0:
            pattern = R"({"kind":"linear","count":"n","step":["gap*1.5",0,"lift/2"]})";
            break;
        case 1:
            pattern = R"({"kind":"grid","count":[5,"n/5"],"step":["gap","gap + 1"],"axes":"xz"})";
            break;
        case 2:
            pattern = R"({"kind":"polar","count":"n/2","angle":"360 - turn","center":["w/2",0]})";
            mirror = R"(,"mirror":["x"])";
            break;
        default:
            pattern = R"({"kind":"polar","count":10,"angle":180})";
            mirror = R"(,"mirrorX":true)";
            break;
    }
    // The delimiter j is needed because some texts have a closing bracket right before a quote, as
    // after max(r, 2), which would end a plain raw string early.
    static const char* const shapes[] = {
        R"j({"kind":"box","size":["w","d/2","h"],"edges":{"top":{"kind":"fillet","size":"r/4"}},"corners":"r/8"})j",
        R"j({"kind":"cylinder","radius":"max(r, 2)","height":"h*2","segments":"round(seg)"})j",
        R"j({"kind":"tube","radius":"r + wall","wall":"wall","height":"h","segments":48})j",
        R"j({"kind":"capsule","from":[0,0,0],"to":["w",0,"h"],"radius":"r/2"})j",
        R"j({"kind":"pyramid","sides":"6","radius":"r","height":"h + sin(30)"})j",
    };
    std::string f;
    // The remainders differ, so the parts combine in many ways: i = 13 gives the grid, the
    // capsule, an add, a position of w*3, d - 2*wall and 1, a rotation of turn*3 = 45 and a scale
    // of 1 + 0.01*4 = 1.04.
    append(f, R"({"id":"f)", std::to_string(i), R"(","op":")", i % 7 == 3 ? "cut" : "add",
           R"(","at":["w*)", std::to_string(i % 10), R"(","d - 2*wall",)", std::to_string(i % 3),
           R"(],"rotate":[0,0,"turn*)", std::to_string(i % 5), R"("],"scale":"1 + 0.01*)",
           std::to_string(i % 9), R"(","pattern":)", pattern, mirror, R"(,"shape":)", shapes[i % 5],
           "}");
    return f;
}

std::string recipe_text() {
    std::string text = R"({"title":"Benchmark","parameters":[)";
    // The values go into the JSON unquoted, as numbers, and lie within the min and max written
    // with them. The expressions in feature() refer to these ids.
    const char* const params[][2] = {{"w", "12"},     {"d", "8"},   {"h", "5"},     {"r", "3"},
                                     {"wall", "1"},   {"gap", "4"}, {"turn", "15"}, {"n", "20"},
                                     {"seg", "32.4"}, {"lift", "2"}};
    for (std::size_t i = 0; i < std::size(params); ++i) {
        append(text, i ? "," : "", R"({"id":")", params[i][0], R"(","label":"P","value":)",
               params[i][1], R"(,"min":0,"max":1000})");
    }
    // A base of 16, 79 top-level features of 20, then 4 groups (1 each) of 5 members of 20:
    // 2,000 solids, the most a recipe may have.
    append(text, R"(],"features":[{"id":"base","op":"add","pattern":{"kind":"linear",)",
           R"("count":16,"step":[1,0,0]},"shape":{"kind":"box","size":["w","d","h"]}})");
    for (int i = 1; i < 80; ++i) append(text, ",", feature(i));
    for (int g = 0; g < 4; ++g) {
        append(text, R"(,{"id":"g)", std::to_string(g),
               R"(","op":"add","shape":{"kind":"group","features":[)");
        // Continues the numbering after f79 so that the ids stay unique: group 3, member 4 is 80 +
        // 15 + 4, so f99.
        for (int m = 0; m < 5; ++m) append(text, m ? "," : "", feature(80 + 5 * g + m));
        text += "]}}";
    }
    return text + "]}";
}

// Parsed and deserialized once, on the first call, so neither step enters a timing. A recipe that
// fails one of them throws here.
const Recipe& recipe() {
    static const Recipe r = [] {
        auto value = tl::json::parse(recipe_text());
        if (!value) throw std::runtime_error("the benchmark recipe does not parse");
        auto read = Recipe::deserialize(*value);
        if (!read) throw std::runtime_error(read.error().message);
        return *read;
    }();
    return r;
}

// Placements in the input, groups included.
std::size_t placements(const tl::json::Value& steps) {
    // Nested steps are counted once, not multiplied by the group's own placements: a group placed
    // twice around 100 placements counts 102. A step without instances adds nothing, and its shape
    // is not entered.
    std::size_t n = 0;
    for (const auto& step : steps.as_array()) {
        if (const auto* instances = step.find("instances")) {
            const auto* shape = step.find("shape");
            if (shape->find("kind")->as_string() == "group") n += placements(*shape->find("steps"));
            n += instances->as_array().size();
        }
    }
    return n;
}

void Compile(benchmark::State& state) {
    const Recipe& r = recipe();
    // Compiled once before the loop, to stop on a recipe that fails and to have a result to count
    // afterwards.
    auto first = quillmere::recipe::compile_features(r);
    if (!first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto spec = quillmere::recipe::compile_features(r);
        benchmark::DoNotOptimize(spec);
    }
    // Counted outside the timed loop. The counter shows in the results whether the recipe still
    // reaches its 2,000 placements.
    std::size_t solids = 0;
    for (const auto& object : first->find("objects")->as_array()) {
        solids += placements(*object.find("steps"));
    }
    state.counters["solids"] = static_cast<double>(solids);
}
BENCHMARK(Compile)->Unit(benchmark::kMillisecond);

// Its time less that of Compile is roughly the cost of writing the JSON text.
void CompileAndWrite(benchmark::State& state) {
    const Recipe& r = recipe();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto spec = quillmere::recipe::compile_features(r);
        std::string text = tl::json::write(*spec);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(CompileAndWrite)->Unit(benchmark::kMillisecond);

// The anchor: parsing the input's text with the project's JSON parser.
void ParseSpecText(benchmark::State& state) {
    // The same text that CompileAndWrite produces, made once before the loop so that only the
    // parse is timed.
    const std::string text = tl::json::write(*quillmere::recipe::compile_features(recipe()));
    for (auto _ : state) {
        auto value = tl::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseSpecText)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
