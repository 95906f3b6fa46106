// The hierarchy and ray passes against Embree (the anchor), and the layer passes.
//
// HierarchyAndRays/threads: each iteration times, back to back on the same triangles, our
// hierarchy build with the contact and thickness passes, and Embree's scene build with the same
// 1,000,000 rays (one contact and one thickness ray per triangle: same origins, directions and
// ranges). The counters give both times and ours ÷ Embree's, and our build and ray passes apart;
// the machine's drift cancels out of the ratio.

#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "shapes.hpp"
#include "tl-analysis/bvh.hpp"
#include "tl-analysis/layers.hpp"

namespace {

using namespace tl;
using Clock = std::chrono::steady_clock;

// 2 × 1000 × 250 = 500,000 triangles.
const model::ModelDoc& sphere_doc() {
    // Built on the first call and kept for the whole run, so the hierarchy benchmark and the
    // sphere's layer benchmark share one document at each thread count. Both callers ask for it
    // before their timed loop, so its construction is never counted.
    static const model::ModelDoc doc =
        analysis::testing::document({analysis::testing::Part{analysis::testing::sphere({0, 0, 50}, 50, 1000, 251)}});
    return doc;
}

// A 64-sided prism 200 mm tall.
model::ModelDoc column_doc() {
    model::Mesh m;
    const int sides = 64;
    // Two rings of 64 vertices: indices 0 to 63 lie at z = 0 and 64 to 127 at z = 200, so adding
    // `sides` to a bottom index gives the vertex straight above it.
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < sides; ++i) {
            const double a = 2 * 3.14159265358979323846 * i / sides;
            m.vertices.push_back({static_cast<float>(10 * std::cos(a)), static_cast<float>(10 * std::sin(a)),
                                  k ? 200.0f : 0.0f});
        }
    }
    // Two triangles per side, wound so that their normals point outwards. The modulo closes the
    // ring: for i = 63, j is 0, and the last side joins the first vertices again.
    for (std::uint32_t i = 0; i < sides; ++i) {
        const std::uint32_t j = (i + 1) % sides;
        m.triangles.push_back({i, j, sides + j});
        m.triangles.push_back({i, sides + j, sides + i});
    }
    // Each cap is a fan of 62 triangles around its ring's first vertex. The bottom fan swaps the
    // last two corners so that it faces down while the top one faces up. With the 128 wall
    // triangles the prism has 252.
    for (std::uint32_t i = 1; i + 1 < sides; ++i) {
        m.triangles.push_back({0, i + 1, i});
        m.triangles.push_back({sides, sides + i, sides + i + 1});
    }
    return analysis::testing::document({analysis::testing::Part{m}});
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rays {
    std::vector<RTCRay> rays;
};

// Makes the rays for Embree from our own analysis mesh, two per triangle and next to each other:
// the contact ray, then the thickness ray. It runs before the timed loop, so neither side pays for
// it.
Rays same_rays(const analysis::AnalysisMesh& mesh) {
    const auto& b = mesh.bounds;
    const double diag = std::sqrt(std::pow(b.max[0] - b.min[0], 2) + std::pow(b.max[1] - b.min[1], 2) +
                                  std::pow(b.max[2] - b.min[2], 2));
    // The contact offset grows with the model but stays above 0.001. For the sphere, with a
    // diagonal of about 173.2, it is about 0.00117, and the thickness ray's start distance `eps2`
    // is about 0.00017.
    const double eps = diag * 1e-6 + 0.001;
    const double eps2 = std::max(diag, 1.0) * 1e-6;
    Rays out;
    for (const auto& t : mesh.triangles) {
        double m[3];
        for (int a = 0; a < 3; ++a) {
            // The first corner is widened to double so that the whole sum is done in double;
            // rounding to float happens only when the ray is filled in.
            m[a] = (static_cast<double>(t.corners[0][a]) + t.corners[1][a] + t.corners[2][a]) / 3.0;
        }
        RTCRay contact{};
        // Starts `eps` behind the face and runs along the normal for 2 × `eps`, so the ray covers
        // the same short distance on both sides of the centroid.
        contact.org_x = static_cast<float>(m[0] - eps * t.normal[0]);
        contact.org_y = static_cast<float>(m[1] - eps * t.normal[1]);
        contact.org_z = static_cast<float>(m[2] - eps * t.normal[2]);
        contact.dir_x = static_cast<float>(t.normal[0]);
        contact.dir_y = static_cast<float>(t.normal[1]);
        contact.dir_z = static_cast<float>(t.normal[2]);
        contact.tnear = 0;
        contact.tfar = static_cast<float>(2 * eps);
        contact.mask = 0xFFFFFFFF;
        out.rays.push_back(contact);
        // Copying the contact ray keeps its mask and zeroed fields; origin, direction and range
        // are then all replaced. This ray starts on the centroid and goes inwards against the
        // normal without a far limit.
        RTCRay exit = contact;
        exit.org_x = static_cast<float>(m[0]);
        exit.org_y = static_cast<float>(m[1]);
        exit.org_z = static_cast<float>(m[2]);
        exit.dir_x = -contact.dir_x;
        exit.dir_y = -contact.dir_y;
        exit.dir_z = -contact.dir_z;
        // A start distance above zero keeps the ray from meeting the very triangle it leaves from.
        exit.tnear = static_cast<float>(eps2);
        exit.tfar = std::numeric_limits<float>::infinity();
        out.rays.push_back(exit);
    }
    return out;
}

// Times everything Embree needs from raw arrays to finished rays: buffer copies, scene build,
// tracing and the scene's release. The device is made by the caller and is not counted.
double embree_build_and_rays(RTCDevice device, const model::Mesh& source, const Rays& rays) {
    const auto start = Clock::now();
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), source.vertices.size()));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), source.triangles.size()));
    // Embree owns these buffers, so the mesh is copied in. The byte counts rely on vertices being
    // three packed floats and triangles three packed 32-bit indices.
    std::memcpy(vertices, source.vertices.data(), source.vertices.size() * 3 * sizeof(float));
    std::memcpy(indices, source.triangles.data(), source.triangles.size() * 3 * sizeof(unsigned));
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference once the geometry is attached, so ours can be dropped
    // here; releasing the scene later frees both.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    std::atomic<std::size_t> hits{0};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rays.rays.size(), 256),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          RTCIntersectContext context;
                          rtcInitIntersectContext(&context);
                          std::size_t local = 0;
                          for (std::size_t i = range.begin(); i < range.end(); ++i) {
                              RTCRayHit rh{};
                              rh.ray = rays.rays[i];
                              // Embree leaves this field alone on a miss, and the zero from the
                              // initialiser would read as a hit on geometry 0.
                              rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                              rtcIntersect1(scene, &context, &rh);
                              local += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                          }
                          // Each chunk adds its count once, so threads do not contend for the
                          // atomic at every ray.
                          hits += local;
                      });
    benchmark::DoNotOptimize(hits.load());
    rtcReleaseScene(scene);
    return seconds_since(start);
}

// Our three stages' seconds: the build, the contact pass and the thickness pass.
struct Stages {
    double build = 0, contact = 0, thickness = 0;
    double total() const { return build + contact + thickness; }
};

// The order is fixed: both passes need the hierarchy, and the thickness pass also takes the
// contact pass's result.
Stages ours_build_and_passes(const analysis::AnalysisMesh& mesh) {
    Stages s;
    auto start = Clock::now();
    const auto bvh = analysis::TriangleBvh::build(mesh);
    s.build = seconds_since(start);
    start = Clock::now();
    const auto contacts = analysis::contact_pass(mesh, bvh, {});
    s.contact = seconds_since(start);
    start = Clock::now();
    const auto thickness = analysis::thickness_pass(mesh, bvh, *contacts, {});
    s.thickness = seconds_since(start);
    benchmark::DoNotOptimize(thickness->data());
    return s;
}

void BM_HierarchyAndRays(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    // Caps TBB for as long as this function runs, which covers our passes and the loop that traces
    // Embree's rays. The device gets the same number through its own `threads` setting.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    const auto& doc = sphere_doc();
    const auto mesh = *analysis::AnalysisMesh::build(doc, 0);
    const auto rays = same_rays(mesh);
    const std::string config = "threads=" + std::to_string(threads);
    RTCDevice device = rtcNewDevice(config.c_str());
    double ours = 0, anchor = 0;
    Stages stages;
    for (auto _ : state) {
        const Stages s = ours_build_and_passes(mesh);
        stages.build += s.build;
        stages.contact += s.contact;
        stages.thickness += s.thickness;
        const double a = s.total();
        const double b = embree_build_and_rays(device, doc.regions[0].mesh, rays);
        ours += a;
        anchor += b;
        state.SetIterationTime(a);
    }
    rtcReleaseDevice(device);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["build_ms"] = 1000 * stages.build / n;
    state.counters["rays_ms"] = 1000 * (stages.contact + stages.thickness) / n;
    state.counters["embree_ms"] = 1000 * anchor / n;
    // A ratio of the summed times, not a mean of each iteration's ratio, so slower iterations
    // weigh more.
    state.counters["ratio"] = ours / anchor;
}
BENCHMARK(BM_HierarchyAndRays)->Arg(1)->Arg(8)->ArgName("threads")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

// Mesh, hierarchy and contacts are prepared once outside the timing; the loop measures corner
// welding, layer areas and filaments. Both layer passes must get the same plan and the count `n`
// derived from it.
void layer_passes(benchmark::State& state, const model::ModelDoc& doc, const analysis::LayerPlan& plan) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<int>(state.range(0)));
    const auto mesh = *analysis::AnalysisMesh::build(doc, 0);
    const auto bvh = analysis::TriangleBvh::build(mesh);
    const auto contacts = *analysis::contact_pass(mesh, bvh, {});
    const std::vector<std::uint8_t> bed(mesh.triangles.size(), 0);
    const auto n = analysis::layer_count(mesh, plan);
    const auto settings = analysis::PrintSettings::defaults();
    for (auto _ : state) {
        const auto welded = analysis::weld_corners(mesh, doc);
        const auto areas = analysis::layer_areas(mesh, welded, contacts, bed, plan, n, settings);
        const auto filaments = analysis::layer_filaments(mesh, doc, plan, n);
        benchmark::DoNotOptimize(areas.area.data());
        benchmark::DoNotOptimize(filaments.data());
    }
    state.counters["layers"] = static_cast<double>(n);
}

void BM_LayerPassesSphere(benchmark::State& state) {
    layer_passes(state, sphere_doc(), analysis::LayerPlan{0.2, 0.2, 1});
}
BENCHMARK(BM_LayerPassesSphere)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayerPassesColumn(benchmark::State& state) {
    static const auto doc = column_doc();
    // 200 mm at 0.004 gives about 50,000 layers over only 252 triangles, so the layer count
    // dominates here, where the sphere has many triangles and about 500 layers.
    layer_passes(state, doc, analysis::LayerPlan{0.004, 0.004, 1});
}
BENCHMARK(BM_LayerPassesColumn)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
