// Small random triangle soups, with corners on a coarse grid so that coincident corners,
// coincident faces, zero-area triangles and non-manifold edges are common, run through the mesh,
// the hierarchy, both ray passes, the welding, the bodies and the layer passes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tl-analysis/bvh.hpp"
#include "tl-analysis/layers.hpp"

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    // Past the end this yields 0, so a short input still fills every field. The order of the calls
    // is the input format: moving one changes what a stored input means.
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tl;
    Bytes in{data, size};
    const int regions = 1 + in.next() % 3;
    // Both heights run from 0.05 to 1.6 in steps of 0.05; a byte of 33 gives 33 % 32 = 1 and so
    // 0.10. Neither can be zero.
    const double first_layer = 0.05 + (in.next() % 32) * 0.05;
    const double layer_height = 0.05 + (in.next() % 32) * 0.05;
    model::ModelDoc doc;
    doc.objects.push_back({"soup"});
    for (int r = 0; r < regions; ++r) {
        doc.palette.push_back({"f" + std::to_string(r), "F", "#808080", {}});
        model::ModelRegion region;
        region.filament = static_cast<std::uint16_t>(r);
        // At least 3 vertices, at most 26. The minimum matters below: the corner choice divides by
        // vertices - 1 and needs a third index that is still free.
        const int vertices = 3 + in.next() % 24;
        const float scale = 0.05f * (1 + in.next() % 8);
        for (int v = 0; v < vertices; ++v) {
            region.mesh.vertices.push_back({static_cast<std::int8_t>(in.next()) * scale,
                                            static_cast<std::int8_t>(in.next()) * scale,
                                            static_cast<std::int8_t>(in.next()) * scale});
        }
        const int triangles = 4 + in.next() % 60;
        for (int t = 0; t < triangles && !in.done(); ++t) {
            // The offset added to a for b lies between 1 and vertices - 1, so b never equals a.
            // With 3 vertices, a = 2 and a next byte of 1, b = (2 + 1 + 1) % 3 = 1.
            const std::uint32_t a = in.next() % vertices;
            // Distinct corners, as the model's check requires; equal positions still occur.
            const std::uint32_t b = (a + 1 + in.next() % (vertices - 1)) % vertices;
            // Stepping past a and b takes at most two steps, since at least three indices exist.
            std::uint32_t c = in.next() % vertices;
            while (c == a || c == b) c = (c + 1) % vertices;
            region.mesh.triangles.push_back({a, b, c});
        }
        // Sized after the triangles are in, because it holds one entry for each.
        region.feature_refs.assign(region.mesh.triangles.size(), model::no_index);
        if (in.next() & 1) {
            region.paint = std::vector<std::uint16_t>();
            for (std::size_t t = 0; t < region.mesh.triangles.size(); ++t) {
                const std::uint8_t p = in.next();
                // A remainder of 3 leaves the triangle unpainted. With 2 regions, byte 7 gives
                // no_index and byte 5 gives filament 1.
                region.paint->push_back(p % 4 == 3 ? model::no_index : static_cast<std::uint16_t>(p % regions));
            }
        }
        doc.regions.push_back(std::move(region));
    }
    // A document the model refuses ends the run quietly; the passes below only see valid ones.
    if (!doc.validate()) return 0;

    auto mesh = analysis::AnalysisMesh::build(doc, 0);
    if (!mesh) return 0;
    const auto bvh = analysis::TriangleBvh::build(*mesh);
    if (bvh.depth() >= analysis::TriangleBvh::stack_size) std::abort();
    // Runs before the other passes because its contacts feed the thickness, the bodies and the
    // layer areas.
    auto contacts = analysis::contact_pass(*mesh, bvh, {});
    if (!contacts) std::abort();
    auto thickness = analysis::thickness_pass(*mesh, bvh, *contacts, {});
    if (!thickness || thickness->size() != mesh->triangles.size()) std::abort();
    const auto welded = analysis::weld_corners(*mesh, doc);
    const auto bodies = analysis::body_lowest_points(*mesh, welded, *contacts);
    if (bodies.empty()) std::abort();
    const analysis::LayerPlan plan{first_layer, layer_height, 1};
    const std::uint64_t n = analysis::layer_count(*mesh, plan);
    std::vector<std::uint8_t> bed(mesh->triangles.size(), 0);
    // Marks triangles 0, 3, 6 and so on as bed, whatever their position, so the flags need not
    // agree with the geometry.
    for (std::size_t t = 0; t < bed.size(); ++t) bed[t] = (t % 3) == 0;
    const auto areas = analysis::layer_areas(*mesh, welded, *contacts, bed, plan, n,
                                             analysis::PrintSettings::defaults());
    if (areas.area.size() != n || areas.top_area.size() != n) std::abort();
    for (double a : areas.area) {
        // Written as a negated comparison so that NaN fails too, not only negative areas.
        if (!(a >= 0)) std::abort();
    }
    if (analysis::layer_filaments(*mesh, doc, plan, n).size() != n) std::abort();
    return 0;
}
