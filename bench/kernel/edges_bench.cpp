// Shapes with edges beside the plain extrusion of the same outline (the in-run anchor): a
// filleted box, a chamfered 40-point star and a 1,000-point outline with rounded corners.
// Each is timed from the shape object to the exported mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tl-base/json.hpp"
#include "shape_timing.hpp"
#include "tl-kernel/shapes.hpp"

namespace {

// A wavy ring of 1,000 points: every corner is turned, half of them concave.
std::string wavy_outline() {
    std::string points = "[";
    for (int i = 0; i < 1000; ++i) {
        const double a = 2 * std::numbers::pi * i / 1000;
        const double r = 30 + 3 * (i % 2);
        if (i) points.append(",");
        points.append("[").append(std::to_string(r * std::cos(a))).append(",");
        points.append(std::to_string(r * std::sin(a))).append("]");
    }
    return points.append("]");
}

const std::string filleted_box =
    R"({"kind":"box","size":[40,30,20],"corners":3,)"
    R"("edges":{"top":{"kind":"fillet","size":2},"bottom":{"kind":"fillet","size":1}}})";
const std::string plain_box = R"({"kind":"box","size":[40,30,20],"corners":3})";
const std::string chamfered_star =
    R"({"kind":"star","points":40,"outer":30,"inner":24,"height":5,)"
    R"("edges":{"top":{"kind":"chamfer","size":1},"bottom":{"kind":"chamfer","size":1}}})";
const std::string plain_star = R"({"kind":"star","points":40,"outer":30,"inner":24,"height":5})";
std::string extrusion(std::string_view settings) {
    std::string text = R"({"kind":"extrude","height":4,)";
    text.append(settings).append(R"("outline":)").append(wavy_outline());
    return text.append("}");
}
const std::string& rounded_outline() {
    static const std::string text = extrusion(R"("corners":0.5,)");
    return text;
}
const std::string& plain_outline() {
    static const std::string text = extrusion("");
    return text;
}

void Build(benchmark::State& state, const std::string& text) {
    qm_bench::build_shape(state, text);
}

void FilletedBox(benchmark::State& state) {
    Build(state, filleted_box);
}
void FilletedBoxAnchor(benchmark::State& state) {
    Build(state, plain_box);
}
void ChamferedStar40(benchmark::State& state) {
    Build(state, chamfered_star);
}
void ChamferedStar40Anchor(benchmark::State& state) {
    Build(state, plain_star);
}
void RoundedOutline1000(benchmark::State& state) {
    Build(state, rounded_outline());
}
void RoundedOutline1000Anchor(benchmark::State& state) {
    Build(state, plain_outline());
}

BENCHMARK(FilletedBox)->Unit(benchmark::kMillisecond);
BENCHMARK(FilletedBoxAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(ChamferedStar40)->Unit(benchmark::kMillisecond);
BENCHMARK(ChamferedStar40Anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundedOutline1000)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundedOutline1000Anchor)->Unit(benchmark::kMillisecond);

}  // namespace
