// The flat faces of the built-in samples as built, written as triangulation cases for
// bench/solid/compare-triangulate:
//
//     sample-faces [--min-corners N] > CASES
//
// Each sample is built as the application builds it, and each region's mesh read for its flat
// faces (the faces the Booleans cut and re-triangulated among them), as the solid engine's
// tests read them. Faces with fewer than N corners (default 8)
// are left out. A case is `case NAME RINGS` and one line `N x1 y1 ... xN yN` per ring.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/samples.hpp"
#include "flat_faces.hpp"
#include "geometry/build.hpp"
#include "tl-runtime/runtime.hpp"

int main(int argc, char** argv) {
    using namespace quillmere;
    std::size_t min_corners = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--min-corners") == 0 && i + 1 < argc) {
            min_corners = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: sample-faces [--min-corners N]\n");
            return 2;
        }
    }
    tl::runtime::Runtime runtime;
    for (std::string_view id : editor::sample_ids()) {
        auto recipe = editor::sample_recipe(id);
        if (!recipe) {
            std::fprintf(stderr, "sample-faces: %s\n", recipe.error().c_str());
            return 1;
        }
        geometry::BuildInput input{
            std::move(*recipe),
            geometry::AssetSource("/nonexistent", std::make_shared<geometry::AssetCache>()),
            tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
            [] { return false; }};
        auto built = runtime.block_on(geometry::build_recipe(runtime, std::move(input)));
        if (!built) {
            std::fprintf(stderr, "sample-faces: %s: %s\n", std::string(id).c_str(),
                         built.error().c_str());
            return 1;
        }
        int face = 0;
        for (const auto& region : built->model.regions) {
            std::vector<std::array<double, 3>> vertices;
            for (const auto& v : region.mesh.vertices) vertices.push_back({v[0], v[1], v[2]});
            // Float corners: within a micrometre of the plane.
            for (const auto& rings :
                 tl::solid::test::flat_faces(vertices, region.mesh.triangles, min_corners, 1e-3)) {
                std::printf("case sample-%s-%d %zu\n", std::string(id).c_str(), face++,
                            rings.size());
                for (const auto& ring : rings) {
                    std::printf("%zu", ring.size());
                    for (const auto& p : ring) std::printf(" %.17g %.17g", p.x, p.y);
                    std::printf("\n");
                }
            }
        }
    }
    return 0;
}
