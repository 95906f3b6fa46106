// The handle's construction from meshes, its information calls and its source ids.
#include "tl-solid/solid.hpp"

#include <algorithm>

#include "mesh_io.hpp"
#include "node.hpp"

namespace tl::solid {

using detail::evaluate;
using detail::Evaluated;

Solid::Solid() : node_(detail::Node::leaf(Evaluated{})) {}

// A null node is replaced by a leaf of a default Evaluated, so members such as transform may read
// node_->kind without a check.
Solid::Solid(std::shared_ptr<const detail::Node> node, std::optional<ExecutionContext> context)
    : node_(node ? std::move(node) : detail::Node::leaf(Evaluated{})),
      context_(std::move(context)) {}

Solid Solid::from_mesh(const Mesh64& mesh, std::optional<ExecutionContext> context) {
    const detail::Cancel cancel = context ? detail::Cancel(context->flag()) : detail::Cancel();
    Evaluated e = detail::import_mesh(mesh, cancel);
    // A cancelled import becomes a failed node; every other outcome, import errors included, is
    // kept in a leaf and reported later by status().
    if (e.status == Status::Cancelled)
        return Solid(detail::Node::failed(Status::Cancelled), context);
    return Solid(detail::Node::leaf(std::move(e)), std::move(context));
}

Solid Solid::with_context(ExecutionContext context) const {
    return Solid(node_, std::move(context));
}

Status Solid::status() const {
    return evaluate(*this).status;
}

bool Solid::is_empty() const {
    return !evaluate(*this).has_mesh();
}

std::size_t Solid::num_vert() const {
    const Evaluated e = evaluate(*this);
    return e.mesh ? e.mesh->pos.size() : 0;
}

std::size_t Solid::num_tri() const {
    const Evaluated e = evaluate(*this);
    return e.mesh ? e.mesh->tri.size() : 0;
}

// Without a mesh the answer is 3, the x, y and z of a position and the least that Mesh64::create
// accepts.
std::size_t Solid::num_prop() const {
    const Evaluated e = evaluate(*this);
    return e.mesh ? e.mesh->num_prop : 3;
}

std::optional<Box> Solid::bounding_box() const {
    const Evaluated e = evaluate(*this);
    if (!e.has_mesh()) return std::nullopt;
    return e.mesh->bbox;
}

double Solid::volume() const {
    const Evaluated e = evaluate(*this);
    return e.has_mesh() ? e.mesh->volume() : 0.0;
}

double Solid::surface_area() const {
    const Evaluated e = evaluate(*this);
    return e.has_mesh() ? e.mesh->surface_area() : 0.0;
}

Mesh64 Solid::to_mesh() const {
    const Evaluated e = evaluate(*this);
    if (!e.mesh) return detail::export_mesh(detail::MeshData{});
    return detail::export_mesh(*e.mesh);
}

std::vector<Vec3> Solid::triangle_corners() const {
    std::vector<Vec3> out(3 * num_tri());
    triangle_corners(0, out);
    return out;
}

// Fills out with whole triangles from first on and returns how many it wrote, so a caller can page
// until it gets 0. With 10 triangles, first = 8 and room for 11 corners, min(11 / 3, 10 - 8) gives
// 2; the remaining elements stay untouched.
std::size_t Solid::triangle_corners(std::size_t first, std::span<Vec3> out) const {
    const Evaluated e = evaluate(*this);
    // This test must precede the subtraction below, which is unsigned and would wrap to a huge
    // count for a first past the end.
    if (!e.has_mesh() || first >= e.mesh->tri.size()) return 0;
    const std::size_t count = std::min(out.size() / 3, e.mesh->tri.size() - first);
    const auto& pos = e.mesh->pos;
    for (std::size_t t = 0; t < count; ++t) {
        const detail::Tri& tri = e.mesh->tri[first + t];
        for (int i = 0; i < 3; ++i) out[3 * t + i] = pos[tri[i]];
    }
    return count;
}

std::uint32_t Solid::reserve_source_ids(std::uint32_t count) {
    return detail::reserve_ids(count);
}

Solid Solid::as_new_source() const {
    const Evaluated e = evaluate(*this);
    // Failed and empty results keep their status and use up no id.
    if (!e.ok() || !e.has_mesh()) return detail::make_solid(e);
    return as_source(detail::reserve_ids(1));
}

Solid Solid::as_source(std::uint32_t id) const {
    const Evaluated e = evaluate(*this);
    if (!e.ok() || !e.has_mesh()) return detail::make_solid(e);
    return detail::make_solid(detail::with_source(*e.mesh, id));
}

// The answer -1 means no mesh or triangles from more than one source; the signed 64-bit type holds
// it beside every 32-bit id.
std::int64_t Solid::source_id() const {
    const Evaluated e = evaluate(*this);
    if (!e.has_mesh()) return -1;
    const auto& ids = e.mesh->tri_source;
    for (std::uint32_t id : ids)
        if (id != ids.front()) return -1;
    return ids.front();
}

}  // namespace tl::solid
