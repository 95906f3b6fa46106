// Speed of the solid engine's primitives, mesh import and export, cross sections and
// triangulation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "tl-solid/solid.hpp"
#include "tl-solid/triangulate.hpp"

namespace {

using namespace tl::solid;

SimplePolygon gear_outline(int teeth, double r) {
  SimplePolygon ring;
  for (int i = 0; i < teeth * 8; ++i) {
    const double a = 2 * std::numbers::pi * i / (teeth * 8);
    const double rr = r + ((i / 4) % 2 ? 1.0 : 0.0);
    ring.push_back({rr * std::cos(a), rr * std::sin(a)});
  }
  return ring;
}

void Sphere(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Solid::sphere(10, int(state.range(0))).num_tri());
}
BENCHMARK(Sphere)->Arg(96)->Arg(512)->Unit(benchmark::kMillisecond);

void Cylinder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Solid::cylinder(20, 1.5, 1.5, 48, true).num_tri());
}
BENCHMARK(Cylinder)->Unit(benchmark::kMicrosecond);

void ExtrudeTwisted(benchmark::State& state) {
  const CrossSection gear({gear_outline(40, 20)}, FillRule::NonZero);
  for (auto _ : state) benchmark::DoNotOptimize(Solid::extrude(gear, 10, 20, 30).num_tri());
}
BENCHMARK(ExtrudeTwisted)->Unit(benchmark::kMillisecond);

void Revolve(benchmark::State& state) {
  const CrossSection c = CrossSection::circle(2, 24).translate({5, 0});
  for (auto _ : state) benchmark::DoNotOptimize(Solid::revolve(c, 96).num_tri());
}
BENCHMARK(Revolve)->Unit(benchmark::kMicrosecond);

void TrimHalfSphere(benchmark::State& state) {
  const Solid s = Solid::sphere(10, 96);
  s.status();
  for (auto _ : state) benchmark::DoNotOptimize(s.trim_by_plane({0, 0, 1}, 0).num_tri());
}
BENCHMARK(TrimHalfSphere)->Unit(benchmark::kMillisecond);

void HullRoundedBox(benchmark::State& state) {
  std::vector<Vec3> points;
  const Mesh64 m = Solid::sphere(1, 24).to_mesh();
  for (int c = 0; c < 8; ++c)
    for (std::size_t v = 0; v < m.num_vert(); ++v)
      points.push_back({m.vert_properties[3 * v] + ((c & 1) ? 4 : -4), m.vert_properties[3 * v + 1] + ((c & 2) ? 4 : -4),
                        m.vert_properties[3 * v + 2] + ((c & 4) ? 4 : -4)});
  for (auto _ : state) benchmark::DoNotOptimize(Solid::hull(points).num_tri());
}
BENCHMARK(HullRoundedBox)->Unit(benchmark::kMillisecond);

void HullSphere(benchmark::State& state) {
  const Solid s = Solid::sphere(10, 512);
  for (auto _ : state) benchmark::DoNotOptimize(s.hull().num_tri());
}
BENCHMARK(HullSphere)->Unit(benchmark::kMillisecond);

void MeshImport(benchmark::State& state) {
  const Mesh64 m = Solid::sphere(10, int(state.range(0))).to_mesh();
  for (auto _ : state) benchmark::DoNotOptimize(Solid::from_mesh(m).num_tri());
  state.SetItemsProcessed(state.iterations() * std::int64_t(m.num_tri()));
}
BENCHMARK(MeshImport)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

void MeshExport(benchmark::State& state) {
  const Solid s = Solid::sphere(10, 2048);
  s.status();
  for (auto _ : state) benchmark::DoNotOptimize(s.to_mesh().num_tri());
}
BENCHMARK(MeshExport)->Unit(benchmark::kMillisecond);

void TransformAndMeasure(benchmark::State& state) {
  const Solid s = Solid::sphere(10, 2048);
  s.status();
  for (auto _ : state) benchmark::DoNotOptimize(s.rotate(10, 20, 30).volume());
}
BENCHMARK(TransformAndMeasure)->Unit(benchmark::kMillisecond);

void Decompose(benchmark::State& state) {
  std::vector<Solid> parts;
  for (int i = 0; i < 100; ++i) parts.push_back(Solid::sphere(1, 48).translate({3.0 * i, 0, 0}));
  const Solid all = Solid::compose(parts);
  all.status();
  for (auto _ : state) benchmark::DoNotOptimize(all.decompose().size());
}
BENCHMARK(Decompose)->Unit(benchmark::kMillisecond);

void CrossSectionFromPolygons(benchmark::State& state) {
  Polygons rings;
  for (int i = 0; i < 50; ++i) {
    SimplePolygon g = gear_outline(10, 5);
    for (auto& p : g) p = {p.x + 9.0 * (i % 10), p.y + 9.0 * (i / 10)};
    rings.push_back(std::move(g));
  }
  for (auto _ : state) benchmark::DoNotOptimize(CrossSection(rings, FillRule::NonZero).area());
}
BENCHMARK(CrossSectionFromPolygons)->Unit(benchmark::kMillisecond);

void CrossSectionBooleans(benchmark::State& state) {
  const CrossSection a = CrossSection::circle(10, 256), b = CrossSection::circle(10, 256).translate({5, 3});
  for (auto _ : state) {
    benchmark::DoNotOptimize((a + b).area());
    benchmark::DoNotOptimize((a - b).area());
    benchmark::DoNotOptimize((a ^ b).area());
  }
}
BENCHMARK(CrossSectionBooleans)->Unit(benchmark::kMicrosecond);

void CrossSectionOffset(benchmark::State& state) {
  const CrossSection gear({gear_outline(40, 20)}, FillRule::NonZero);
  for (auto _ : state) benchmark::DoNotOptimize(gear.offset(-0.3, JoinType::Round, 2, 96).num_vert());
}
BENCHMARK(CrossSectionOffset)->Unit(benchmark::kMillisecond);

void TriangulateConvex(benchmark::State& state) {
  SimplePolygon ring;
  for (int i = 0; i < state.range(0); ++i) {
    const double a = 2 * std::numbers::pi * i / double(state.range(0));
    ring.push_back({50 * std::cos(a), 50 * std::sin(a)});
  }
  for (auto _ : state) benchmark::DoNotOptimize(triangulate_polygons({ring})->size());
}
BENCHMARK(TriangulateConvex)->Arg(96)->Arg(4096)->Unit(benchmark::kMicrosecond);

void TriangulateGearWithHoles(benchmark::State& state) {
  Polygons rings{gear_outline(60, 40)};
  for (int i = 0; i < 12; ++i) {
    SimplePolygon hole;
    const double cx = 25 * std::cos(i * std::numbers::pi / 6), cy = 25 * std::sin(i * std::numbers::pi / 6);
    for (int k = 0; k < 32; ++k) {
      const double a = -2 * std::numbers::pi * k / 32;
      hole.push_back({cx + 4 * std::cos(a), cy + 4 * std::sin(a)});
    }
    rings.push_back(std::move(hole));
  }
  for (auto _ : state) benchmark::DoNotOptimize(triangulate_polygons(rings)->size());
}
BENCHMARK(TriangulateGearWithHoles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
