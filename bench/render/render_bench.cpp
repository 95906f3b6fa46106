// Thumbnails, view sheets and single views of a 500,000-triangle two-colour model made with the
// solid engine (a plate with a round hole and a fine sphere standing on it), beside the copy of
// the model that every caller makes before it renders.
//
// QM_RENDER_BENCH_OUT=dir also writes the pictures there, to look at them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <tbb/global_control.h>

#include "render/thumbnail.hpp"
#include "render/view.hpp"
#include "render/view_sheet.hpp"
#include "tl-solid/solid.hpp"

namespace {

namespace r = quillmere::render;
using tl::model::ModelDoc;

tl::model::ModelRegion region_of(const tl::solid::Solid& solid, std::uint16_t filament) {
    const tl::solid::Mesh64 mesh = solid.to_mesh();
    tl::model::ModelRegion region;
    region.filament = filament;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        const double* p = &mesh.vert_properties[v * mesh.num_prop];
        region.mesh.vertices.push_back({float(p[0]), float(p[1]), float(p[2])});
    }
    for (std::size_t t = 0; t < mesh.num_tri(); ++t) {
        region.mesh.triangles.push_back({std::uint32_t(mesh.tri_verts[3 * t]),
                                         std::uint32_t(mesh.tri_verts[3 * t + 1]),
                                         std::uint32_t(mesh.tri_verts[3 * t + 2])});
    }
    region.feature_refs.assign(region.mesh.triangles.size(), filament);
    return region;
}

const ModelDoc& big_model() {
    static const ModelDoc doc = [] {
        using tl::solid::Solid;
        const Solid plate = Solid::cube({80, 60, 8}, true).translate({0, 0, 4}) -
                            Solid::cylinder(20, 9, -1, 96, true).translate({-25, 0, 4});
        const Solid ball = Solid::sphere(20, 1000).translate({12, 0, 28});
        ModelDoc d;
        d.palette = {tl::model::Filament::main(),
                     tl::model::Filament{"b", "Blue", "#3D6FB6", std::nullopt}};
        d.objects = {tl::model::ObjectInfo{"Model"}};
        d.features = {"plate", "ball"};
        d.regions = {region_of(plate, 0), region_of(ball, 1)};
        return d;
    }();
    return doc;
}

void write_out(const char* name, const std::vector<std::uint8_t>& png) {
    const char* dir = std::getenv("QM_RENDER_BENCH_OUT");
    if (!dir) return;
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

void ModelCopy(benchmark::State& state) {
    const ModelDoc& model = big_model();
    for (auto _ : state) {
        ModelDoc copy = model;
        benchmark::DoNotOptimize(copy);
    }
    state.counters["triangles"] = double(model.triangle_count());
}

// range(2) threads: 0 for as many as the machine has.
std::optional<tbb::global_control> threads(const benchmark::State& state, int arg) {
    if (state.range(arg) == 0) return std::nullopt;
    return std::make_optional<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                   std::size_t(state.range(arg)));
}

void Thumbnail(benchmark::State& state) {
    const ModelDoc& model = big_model();
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    const auto limit = threads(state, 2);
    std::vector<std::uint8_t> png;
    for (auto _ : state) {
        png = r::render_thumbnail(model, w, h);
        benchmark::DoNotOptimize(png);
    }
    write_out(("thumbnail-" + std::to_string(w) + "x" + std::to_string(h) + ".png").c_str(), png);
}

void ViewSheet(benchmark::State& state) {
    const ModelDoc& model = big_model();
    const auto limit = threads(state, 0);
    r::ViewSheet sheet;
    for (auto _ : state) {
        sheet = r::render_view_sheet(model);
        benchmark::DoNotOptimize(sheet);
    }
    write_out("sheet.png", sheet.png);
}

void SectionView(benchmark::State& state) {
    const ModelDoc& model = big_model();
    r::ViewOptions options;
    options.direction = *r::view_direction("iso");
    options.section = r::SectionPlane{1, 0};
    options.highlight = "ball";
    options.captions = {"ISO view", "SECTION Y = 0"};
    r::RenderedView view;
    for (auto _ : state) {
        view = r::render_view(model, options);
        benchmark::DoNotOptimize(view);
    }
    write_out("section-view.png", view.png);
}

BENCHMARK(ModelCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Thumbnail)
    ->Args({320, 240, 1})
    ->Args({320, 240, 0})
    ->Args({512, 512, 1})
    ->Args({512, 512, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ViewSheet)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SectionView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Freed buffers are kept for reuse, as the application keeps them: a render's frame buffer is
// tens of megabytes, and fresh pages cost more than drawing into them. (Set here directly:
// the glibc test in tl::solid::retain_freed_memory sees no libc header and does nothing.)
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
