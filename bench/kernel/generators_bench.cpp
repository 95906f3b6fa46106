// Generated shapes beside the solid engine's own construction of a body of the same size (the
// in-run anchor): a 200-tooth helical gear beside the same-sized outline circle extruded with
// the same twist and slices, an M8 × 100 thread beside its unthreaded section revolved in as
// many steps (and beside the engine's import of the finished thread mesh), and a 100-turn
// ground spring beside a torus of the same wire and path steps. Each is timed from the shape
// object to the exported mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "shape_timing.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/generators.hpp"
#include "tl-kernel/shapes.hpp"

namespace {

using tl::solid::Solid;

const std::string helical_gear =
    R"({"kind":"gear","teeth":200,"module":1,"thickness":10,"helix":20,"bore":20})";
const std::string m8_thread = R"({"kind":"thread","diameter":8,"length":100})";
const std::string long_spring = R"({"kind":"spring","radius":10,"wire":1.5,"pitch":3,"turns":100})";

template <class Make>
void Anchor(benchmark::State& state, Make make) {
    std::size_t triangles = 0;
    for (auto _ : state) {
        auto mesh = make().to_mesh();
        triangles = mesh.num_tri();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void HelicalGear200(benchmark::State& state) {
    qm_bench::build_shape(state, helical_gear);
}
// The gear's outline point count on the pitch circle, its bore, and the gear's twist and
// slices (τ = tan 20° · 10 / 100 rad, slices ⌈|τ| / √(16 · 0.008 / 101)⌉).
void HelicalGear200Anchor(benchmark::State& state) {
    tl::kernel::GearParams g;
    g.teeth = 200, g.module = 1, g.thickness = 10, g.helix = 20, g.bore = 20;
    const int points = static_cast<int>(tl::kernel::gear_outline(g)->size());
    const double tau = std::tan(20 * std::numbers::pi / 180) * 10 / 100;
    const int slices = static_cast<int>(std::ceil(tau / std::sqrt(16 * 0.008 / 101)));
    Anchor(state, [&] {
        const auto section =
            tl::solid::CrossSection::circle(100, points) - tl::solid::CrossSection::circle(10, 96);
        return Solid::extrude(section, 10, slices - 1, tau * 180 / std::numbers::pi);
    });
}

void ThreadM8x100(benchmark::State& state) {
    qm_bench::build_shape(state, m8_thread);
}
// The rod's 64 angular steps; a section of as many points as the thread's (about four per
// pitch over 80 pitches), its radius between the minor and major radius.
void ThreadM8x100Anchor(benchmark::State& state) {
    tl::kernel::Points profile{{0, -50}};
    for (int i = 0; i <= 320; ++i) profile.emplace_back(3.5 + 0.5 * (i % 2), -50 + 100.0 * i / 320);
    profile.emplace_back(0, 50);
    Anchor(state, [&] { return *tl::kernel::revolve_profile(profile, 64); });
}

// The solid engine's import of the finished thread mesh alone: the share of the thread's time
// that is mesh import rather than generation.
void ThreadM8x100Import(benchmark::State& state) {
    const auto shape = tl::json::parse(m8_thread);
    const tl::solid::Mesh64 mesh = tl::kernel::parse_shape(*shape)->to_mesh();
    Anchor(state, [&] { return Solid::from_mesh(mesh); });
}

void Spring100Turns(benchmark::State& state) {
    qm_bench::build_shape(state, long_spring);
}
// 19 path steps per turn and 8 wire points, as the spring has: a torus of 1,900 steps.
void Spring100TurnsAnchor(benchmark::State& state) {
    Anchor(state, [] {
        return Solid::revolve(tl::solid::CrossSection::circle(0.75, 8).translate({10, 0}), 1900);
    });
}

BENCHMARK(HelicalGear200)->Unit(benchmark::kMillisecond);
BENCHMARK(HelicalGear200Anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(ThreadM8x100)->Unit(benchmark::kMillisecond);
BENCHMARK(ThreadM8x100Anchor)->Unit(benchmark::kMillisecond);
BENCHMARK(ThreadM8x100Import)->Unit(benchmark::kMillisecond);
BENCHMARK(Spring100Turns)->Unit(benchmark::kMillisecond);
BENCHMARK(Spring100TurnsAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
