// Affine transforms: deferred on the handle, folded into one matrix, applied to the mesh on
// evaluation.
#include <cmath>

#include "node.hpp"

namespace tl::solid {

namespace detail {

Evaluated apply_transform(const MeshPtr& mesh, const Mat3x4& m, const Cancel& cancel) {
    if (!mesh || mesh->empty()) return {Status::NoError, mesh};
    if (m == Mat3x4{}) return {Status::NoError, mesh};
    // The input mesh may be shared with other solids, so the vertices are moved in a copy.
    auto out = std::make_shared<MeshData>(*mesh);
    std::atomic<bool> non_finite{false};
    if (!parallel_blocks(out->pos.size(), 1u << 14, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                const Vec3 p = m.apply(out->pos[i]);
                // Blocks only ever set the flag to true, so relaxed stores in any order suffice.
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    non_finite.store(true, std::memory_order_relaxed);
                out->pos[i] = p;
            }
        }))
        return Evaluated::fail(Status::Cancelled);
    if (non_finite.load()) return Evaluated::fail(Status::NonFiniteVertex);
    // A mirror turns the surface inside out; reversing every triangle turns it back. Otherwise
    // the triangles are the same, and so is their edge structure.
    if (m.determinant() < 0) {
        // Both index lists swap the same two corners, (0, 1, 2) to (0, 2, 1), so that position and
        // property corners stay paired.
        for (Tri& t : out->tri) std::swap(t[1], t[2]);
        for (Tri& t : out->tri_prop) std::swap(t[1], t[2]);
    } else {
        mesh->topology.share_with(out->topology);
    }
    out->update_bbox();
    return {Status::NoError, std::move(out)};
}

}  // namespace detail

Solid Solid::transform(const Mat3x4& m) const {
    auto node = std::make_shared<detail::Node>();
    node->kind = detail::Node::Kind::Transform;
    if (node_->kind == detail::Node::Kind::Transform) {
        // The earlier matrix is applied first: a shift by 1 and then a scale by 2 take x = 3 to 8,
        // not 7. Taking over the node's children keeps a chain of transforms one node deep, so
        // evaluation moves each vertex once.
        node->matrix = tl::solid::compose(m, node_->matrix);
        node->children = node_->children;
    } else {
        node->matrix = m;
        node->children = {node_};
    }
    return Solid(std::move(node));
}

Solid Solid::translate(Vec3 v) const {
    Mat3x4 m;
    m.col[3] = v;
    return transform(m);
}

// A negative factor mirrors: (-1, 1, 1) has determinant -1, so apply_transform reverses the
// triangles.
Solid Solid::scale(Vec3 f) const {
    Mat3x4 m;
    m.col[0] = {f.x, 0, 0};
    m.col[1] = {0, f.y, 0};
    m.col[2] = {0, 0, f.z};
    return transform(m);
}

Solid Solid::rotate(double x_degrees, double y_degrees, double z_degrees) const {
    const double cx = cosd(x_degrees), sx = sind(x_degrees);
    const double cy = cosd(y_degrees), sy = sind(y_degrees);
    const double cz = cosd(z_degrees), sz = sind(z_degrees);
    Mat3x4 rx, ry, rz;
    rx.col[1] = {0, cx, sx};
    rx.col[2] = {0, -sx, cx};
    ry.col[0] = {cy, 0, -sy};
    ry.col[2] = {sy, 0, cy};
    rz.col[0] = {cz, sz, 0};
    rz.col[1] = {-sz, cz, 0};
    // The rotation about x acts first, then y, then z, each about the fixed axes.
    return transform(tl::solid::compose(rz, tl::solid::compose(ry, rx)));
}

}  // namespace tl::solid
