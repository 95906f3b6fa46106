/*
 * Adds up counts and joins bounds over the regions of a document, and wraps a bare mesh as a
 * document with one region.
 */
#include "measure.hpp"
#include "tl-model/model.hpp"

namespace tl::model {

std::uint64_t ModelDoc::vertex_count() const {
    std::uint64_t n = 0;
    for (const ModelRegion& r : regions) n += r.mesh.vertices.size();
    return n;
}

std::uint64_t ModelDoc::triangle_count() const {
    std::uint64_t n = 0;
    for (const ModelRegion& r : regions) n += r.mesh.triangles.size();
    return n;
}

std::optional<Bounds> ModelDoc::bounds() const {
    std::optional<Bounds> result;
    for (const ModelRegion& r : regions) {
        const std::optional<Bounds> b = r.mesh.bounds();
        // A region without vertices has no box and is passed over; if no region has one, the
        // result stays empty.
        if (!b) continue;
        if (result) {
            detail::widen(*result, *b);
        } else {
            result = b;
        }
    }
    return result;
}

ModelDoc ModelDoc::from_mesh(Mesh mesh) {
    ModelDoc doc;
    doc.palette.push_back(Filament::main());
    doc.objects.push_back(ObjectInfo{"Model"});
    ModelRegion region;
    // This must come before the move below, after which the mesh's triangle count could no longer
    // be relied on.
    region.feature_refs.assign(mesh.triangles.size(), no_index);
    region.mesh = std::move(mesh);
    doc.regions.push_back(std::move(region));
    return doc;
}

}  // namespace tl::model
