// Text of 60 characters in every font, filleted at both ends, beside the plain extrusion of the
// same text (the in-run anchor) and the outline alone. Each solid is timed from the shape object
// to the exported mesh. The fonts are parsed before the first timing.
#include <benchmark/benchmark.h>

#include <string>

#include "shape_timing.hpp"
#include "tl-kernel/fonts.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/text.hpp"

namespace {

constexpr const char* line = "Quillmere sets bold letters: fjord, AVATAR, Wave & To, 2026!";

std::string shape(const std::string& font, bool filleted) {
    std::string text = std::string(R"({"kind":"text","size":10,"depth":3,"text":")") + line +
                       R"(","font":")" + font + "\"";
    if (filleted)
        text += R"(,"edges":{"top":{"kind":"fillet","size":0.3},"bottom":{"kind":"fillet","size":0.3}})";
    return text + "}";
}

void Build(benchmark::State& state, const std::string& font, bool filleted) {
    tl::kernel::find_font(font);
    qm_bench::build_shape(state, shape(font, filleted));
}

void Outline(benchmark::State& state, const std::string& font) {
    tl::kernel::find_font(font);
    std::size_t points = 0;
    for (auto _ : state) {
        auto outline = tl::kernel::text_outline(line, 10, tl::kernel::TextAlign::Center, font);
        points = outline->num_vert();
        benchmark::DoNotOptimize(outline);
    }
    state.counters["points"] = static_cast<double>(points);
}

int register_all() {
    for (const char* font : {"sans", "serif", "mono", "rounded", "stencil", "script"}) {
        const std::string f = font;
        benchmark::RegisterBenchmark(("FilletedText60/" + f).c_str(), Build, f, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FilletedText60Anchor/" + f).c_str(), Build, f, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TextOutline60/" + f).c_str(), Outline, f)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = register_all();

}  // namespace
