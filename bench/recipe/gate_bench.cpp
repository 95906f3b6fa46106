// The recipe gate on the largest recipe it takes: 400,000 bytes of compact text with 300
// features (60 dimensions, 20 groups of 5 members, outlines, lofts, sweeps, text, gears,
// threads, springs, meshes, expressions and patterns). `parse_recipe` reads it strictly,
// validates it and compiles it once; the goal is under 20 ms. Parsing the same text into a
// JSON value is measured beside it as the anchor of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "recipe/compile.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace {

// Where padding goes: blanks inside an expression, which the compact text keeps.
constexpr std::string_view pad_mark = "@";

// Each point lies on a wavy circle whose radius swings between 0.9r and 1.1r in five lobes, so r =
// 10 gives 9 to 11. The seed shifts the phase, which makes outlines of different features differ.
// The last point is one step short of the full turn, so the first point is not repeated.
std::string outline(int n, double r, int seed) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double k = r * (1 + 0.1 * std::sin(5 * a + seed));
        out += fmt::format("{}[{:.7f},{:.7f}]", i ? "," : "", k * std::cos(a), k * std::sin(a));
    }
    return out + "]";
}

// The last digit of i picks one of ten kinds, and i % 60 keeps the references within d0 to d59.
// Nine of the ten carry one pad mark, inside a quoted expression; the mesh has none. Cases that go
// through fmt::format must double their braces, while the plain literals must not.
std::string shape(int i) {
    switch (i % 10) {
        case 0:
            return fmt::format(
                R"({{"kind":"extrude","height":"d{} + 1@","outline":{},"corners":0.5}})", i % 60,
                outline(250, 10, i));
        case 1:
            return fmt::format(
                R"({{"kind":"loft","rings":[{{"z":0,"outline":{}}},{{"z":"d{}@","outline":{}}}]}})",
                outline(120, 8, i), i % 60, outline(120, 5, i));
        case 2:
            return fmt::format(
                R"({{"kind":"sweep","sections":[{{"center":[0,0,0],"radius":1}},{{"center":[0,"d{}",5],"radius":"d{}/20@"}},{{"center":[5,5,10],"radius":2}}]}})",
                i % 60, (i + 1) % 60);
        case 3:
            return R"({"kind":"text","text":"Label number )" + std::to_string(i) +
                   R"(","size":8,"depth":"1.5@","font":"serif","edges":{"top":{"kind":"chamfer","size":0.3}}})";
        case 4:
            // The delimiter j is needed because the text holds a closing parenthesis directly
            // followed by a quote, which would end a plain raw string early.
            return fmt::format(
                R"j({{"kind":"gear","teeth":"round(d{} + 12@)","module":1.25,"thickness":5,"pressure":20,"bore":4}})j",
                i % 60);
        case 5:
            return R"({"kind":"thread","diameter":"8@","length":20,"pitch":1.25,"starts":2,"profile":"iso","segments":48})";
        case 6:
            return R"({"kind":"spring","radius":6,"wire":1.2,"pitch":"3@","turns":7.5,"ends":"ground"})";
        case 7:
            return R"({"kind":"mesh","asset":"m0a1b2c3d4e","paint":["c1","c2","c3"]})";
        case 8:
            return fmt::format(
                R"({{"kind":"revolve","profile":[[0,0],[6,0],{{"arc":{{"center":[6,6],"radius":6,"from":-90,"to":90}}}},[0,12]],"segments":"max(d{}, 32)@"}})",
                i % 60);
        default:
            return fmt::format(
                R"j({{"kind":"box","size":["d{}@","d{}*2","max(d{}, 3)"],"edges":{{"top":{{"kind":"fillet","size":0.5}}}},"corners":1}})j",
                i % 60, (i + 7) % 60, (i + 13) % 60);
    }
}

// The colour brings its own trailing comma and the pattern its leading one, so either can be left
// out and the JSON stays valid. For i from 0 to 279, every third feature gets a colour and 12 get
// a pattern.
std::string feature(int i, std::string_view id) {
    const char* color = i % 3 == 0 ? R"("color":"c2",)" : "";
    std::string placement = fmt::format(R"("at":["d{}*{}",{},0],"rotate":[0,0,"{}"])", i % 60,
                                        i % 7, i % 11, 5 * (i % 9));
    if (i % 25 == 0) placement += R"(,"pattern":{"kind":"linear","count":3,"step":[30,0,0]})";
    return fmt::format(R"({{"id":"{}","name":"Part {}",)"
                       R"("op":"add",{}{},"shape":{}}})",
                       id, i, color, placement, shape(i));
}

// The recipe text with every pad mark replaced by blanks, so that its compact form is exactly
// 400,000 bytes.
std::string recipe_text() {
    std::string text = R"({"version":3,"title":"The largest recipe","palette":[)";
    for (int c = 0; c < 32; ++c) {
        // Each channel must fit two hex digits: the last colour, c = 31, has 248, 7 and 93,
        // written #F8075D.
        text += fmt::format(
            R"({}{{"id":"c{}","name":"Colour {}","color":"#{:02X}{:02X}{:02X}","material":"PLA"}})",
            c ? "," : "", c, c, 8 * c, 255 - 8 * c, 3 * c);
    }
    text += R"(],"parameters":[)";
    for (int d = 0; d < 60; ++d) {
        text += fmt::format(
            R"({}{{"id":"d{}","label":"Dimension {}","value":{},"min":1,"max":100,"step":0.5}})",
            d ? "," : "", d, d, 5 + d % 20);
    }
    text += R"(],"features":[)";
    // This counter runs on through both loops, so group members are numbered 180 to 279 and keep
    // cycling through the ten kinds, while their ids restart at m0 in each group. The total of 300
    // counts the 20 groups themselves beside the 180 features and 100 members.
    int n = 0;
    // 180 features at the top level, then 20 groups of 5 members: 300 in all.
    for (; n < 180; ++n) {
        if (n) text += ',';
        text += feature(n, fmt::format("f{}", n));
    }
    for (int g = 0; g < 20; ++g) {
        text += fmt::format(
            R"(,{{"id":"g{}","op":"add","at":[0,{},0],"shape":{{"kind":"group","features":[)", g,
            40 * g);
        for (int m = 0; m < 5; ++m, ++n) {
            if (m) text += ',';
            text += feature(n, fmt::format("m{}", m));
        }
        text += "]}}";
    }
    text += "]}";

    // The number of marks bounds the padding: 280 shapes with marks in nine of ten make 252.
    std::size_t marks = 0;
    for (std::size_t at = text.find(pad_mark); at != std::string::npos;
         at = text.find(pad_mark, at + 1))
        ++marks;
    // The size is measured on a copy without marks, parsed and written again, because the limit is
    // on the compact form. Blanks inside a string survive that form, so each one added later
    // lengthens it by exactly one byte.
    auto plain = text;
    for (std::size_t at; (at = plain.find(pad_mark)) != std::string::npos;) plain.erase(at, 1);
    const std::size_t compact = tl::json::write(*tl::json::parse(plain)).size();
    // This must come before the subtraction, which is unsigned and would wrap to a huge number.
    if (compact > quillmere::recipe::max_recipe_bytes)
        throw std::runtime_error("the recipe is too long");
    std::size_t missing = quillmere::recipe::max_recipe_bytes - compact;
    // A mark takes at most 200 blanks, so 252 marks can make up 50,400 bytes and no more.
    if (missing > marks * 200) {
        throw std::runtime_error(
            fmt::format("the recipe ({} bytes, {} marks) is too short to pad", compact, marks));
    }
    // The first marks take 200 blanks each until the shortfall is used up, and later marks are
    // simply removed. With 450 bytes missing, the marks get 200, 200, 50 and then none.
    for (std::size_t at; (at = text.find(pad_mark)) != std::string::npos;) {
        const std::size_t blanks = std::min<std::size_t>(missing, 200);
        text.replace(at, 1, std::string(blanks, ' '));
        missing -= blanks;
    }
    return text;
}

const std::string& text() {
    static const std::string t = recipe_text();
    return t;
}

// The parsed recipe is built once and shared by the benchmarks that start from a JSON value. Its
// compact size is checked again here, so a padding mistake stops the run instead of timing a
// smaller recipe.
const tl::json::Value& document() {
    static const tl::json::Value v = [] {
        auto parsed = tl::json::parse(text());
        if (!parsed) throw std::runtime_error(parsed.error().with_position());
        if (tl::json::write(*parsed).size() != quillmere::recipe::max_recipe_bytes) {
            throw std::runtime_error("the recipe is not 400,000 bytes");
        }
        return *parsed;
    }();
    return v;
}

void ParseRecipe(benchmark::State& state) {
    // An untimed first call builds the shared document and proves that the gate accepts the
    // recipe, so the loop does not time a refusal.
    auto first = quillmere::recipe::parse_recipe(document());
    if (!first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto recipe = quillmere::recipe::parse_recipe(document());
        benchmark::DoNotOptimize(recipe);
    }
    state.counters["bytes"] = static_cast<double>(tl::json::write(document()).size());
    state.counters["features"] = 300;
}
BENCHMARK(ParseRecipe)->Unit(benchmark::kMillisecond);

// The parts of the gate, for where the time goes.
void ReadOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto recipe = quillmere::recipe::Recipe::deserialize(document());
        benchmark::DoNotOptimize(recipe);
    }
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond);

void CompileOnly(benchmark::State& state) {
    // Parsing happens once outside the loop, which leaves only the compile step in the measured
    // time.
    const auto recipe = quillmere::recipe::parse_recipe(document());
    for (auto _ : state) {
        auto spec = quillmere::recipe::compile_features(*recipe);
        benchmark::DoNotOptimize(spec);
    }
}
BENCHMARK(CompileOnly)->Unit(benchmark::kMillisecond);

// The anchor: parsing the recipe's text with the project's JSON parser.
void ParseText(benchmark::State& state) {
    for (auto _ : state) {
        auto value = tl::json::parse(text());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(ParseText)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
