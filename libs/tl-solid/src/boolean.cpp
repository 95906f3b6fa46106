// Booleans: the batch logic that turns a list of operands into few pairwise operations, and
// the pairwise operation itself (boolean_intersect, boolean_faces, boolean_result).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "boolean_collider.hpp"
#include "boolean_result.hpp"
#include "node.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::solid {

namespace detail {

std::atomic<std::uint64_t> boolean_pairs_started{0};

namespace {

// Farther apart than the pair's tolerance. Within it, faces of the two a rounding apart are one
// face, which only the Boolean fuses: side by side, they would stay a sheet between two pieces.
// `t` is the larger of the two boxes' tolerances.
bool apart(const Box& a, const Box& b, double t) {
    return a.max.x + t < b.min.x || b.max.x + t < a.min.x || a.max.y + t < b.min.y ||
           b.max.y + t < a.min.y || a.max.z + t < b.min.z || b.max.z + t < a.min.z;
}

bool apart(const Box& a, const Box& b) {
    return apart(a, b, tolerance_for(std::max(magnitude(a), magnitude(b))));
}

// Meshes side by side: a union that needs no Boolean. Like a crossing union, the result has
// the larger property count, meshes with fewer contributing zeros.
Evaluated concatenate(const std::vector<MeshPtr>& meshes) {
    std::int64_t tris = 0, verts = 0;
    auto out = std::make_shared<MeshData>();
    for (const MeshPtr& m : meshes) {
        tris += static_cast<std::int64_t>(m->tri.size());
        verts += static_cast<std::int64_t>(m->pos.size());
        out->num_prop = std::max(out->num_prop, m->num_prop);
    }
    if (!fits(tris, verts)) return Evaluated::fail(Status::ResultTooLarge);
    out->pos.reserve(verts);
    out->tri.reserve(tris);
    out->tri_source.reserve(tris);
    for (const MeshPtr& m : meshes) append_mesh(*out, *m);
    out->update_bbox();
    return {Status::NoError, std::move(out)};
}

// Groups of operands whose boxes are pairwise apart (greedily, in order of their lowest x),
// each group composed into one mesh: their union needs no Boolean. A group too large to
// compose fails the whole union (`ResultTooLarge`). The grouping compares boxes pairwise (some
// 20 ms for 10,000 overlapping cubes), so the context is looked at as it goes.
Status disjoint_groups(std::vector<MeshPtr>& meshes, const Cancel& cancel) {
    std::vector<std::size_t> order(meshes.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double xa = meshes[a]->bbox.min.x, xb = meshes[b]->bbox.min.x;
        return xa != xb ? xa < xb : a < b;
    });
    // Each operand's tolerance, once: the pairwise tests below are the grouping's whole cost.
    std::vector<double> tolerance(meshes.size());
    for (std::size_t k = 0; k < meshes.size(); ++k)
        tolerance[k] = tolerance_for(magnitude(meshes[k]->bbox));
    std::vector<std::vector<std::size_t>> groups;
    std::size_t work = 0;
    for (const std::size_t k : order) {
        if (work > 16384) {
            if (cancel()) return Status::Cancelled;
            work = 0;
        }
        const Box& box = meshes[k]->bbox;
        bool placed = false;
        for (auto& g : groups) {
            bool free = true;
            // Members are in order of lowest x: only the later ones can still reach m.
            for (auto it = g.rbegin(); it != g.rend() && free; ++it, ++work)
                free = apart(meshes[*it]->bbox, box, std::max(tolerance[*it], tolerance[k]));
            if (free) {
                g.push_back(k);
                placed = true;
                break;
            }
        }
        if (!placed) groups.push_back({k});
    }
    std::vector<MeshPtr> out;
    for (const auto& g : groups) {
        if (cancel()) return Status::Cancelled;
        if (g.size() == 1) {
            out.push_back(meshes[g.front()]);
            continue;
        }
        std::vector<MeshPtr> members;
        members.reserve(g.size());
        for (const std::size_t k : g) members.push_back(meshes[k]);
        Evaluated composed = concatenate(members);
        if (!composed.ok()) return composed.status;
        out.push_back(std::move(composed.mesh));
    }
    meshes = std::move(out);
    return Status::NoError;
}

Evaluated union_of(std::vector<MeshPtr> meshes, const Cancel& cancel) {
    if (meshes.empty()) return {};
    if (meshes.size() == 1) return {Status::NoError, meshes.front()};
    if (const Status s = disjoint_groups(meshes, cancel); s != Status::NoError)
        return Evaluated::fail(s);
    // A balanced tree: neighbours in the list unite level by level, the pairs of one level in
    // parallel. The pairing depends on the list alone, so the result does not depend on the
    // number of threads, and each mesh takes part in O(log n) Booleans.
    while (meshes.size() > 1) {
        const std::size_t pairs = meshes.size() / 2;
        std::vector<Evaluated> level(pairs);
        parallel::parallel_tasks(pairs, [&](std::size_t i) {
            if (cancel()) {
                level[i] = Evaluated::fail(Status::Cancelled);
                return;
            }
            level[i] = boolean_pair(meshes[2 * i], meshes[2 * i + 1], OpType::Add, cancel);
        });
        std::vector<MeshPtr> next;
        next.reserve(pairs + 1);
        for (Evaluated& e : level) {
            if (!e.ok()) return e;
            if (e.has_mesh()) next.push_back(std::move(e.mesh));
        }
        if (meshes.size() % 2) next.push_back(meshes.back());
        meshes = std::move(next);
    }
    if (meshes.empty()) return {};
    return {Status::NoError, meshes.front()};
}

// The same surface, corner for corner: a solid and itself, or a copy made from its mesh. Its
// union and intersection with itself are then itself, exactly; run as a Boolean, every face
// would be a coincident pair that the cut re-triangulates and rounds. The box decides almost
// every pair that differs before a list is compared.
bool same_surface(const MeshData& a, const MeshData& b) {
    if (&a == &b) return true;
    if (!(a.bbox.min == b.bbox.min) || !(a.bbox.max == b.bbox.max)) return false;
    if (a.tri.size() != b.tri.size() || a.num_prop != b.num_prop) return false;
    if (a.pos.size() == b.pos.size() && a.tri == b.tri && a.pos == b.pos && a.prop == b.prop &&
        a.tri_prop == b.tri_prop)
        return true;
    // A copy read back from an exported mesh has its triangles in another order: compare the
    // triangles as corner positions, each turned to start at its least corner, in sorted order.
    if (a.num_prop != 3) return false;
    using Corners = std::array<Vec3, 3>;
    auto less = [](const Vec3& p, const Vec3& q) {
        return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
    };
    auto corners = [&](const MeshData& m) {
        std::vector<Corners> out(m.tri.size());
        for (std::size_t t = 0; t < m.tri.size(); ++t) {
            Corners c{m.pos[m.tri[t][0]], m.pos[m.tri[t][1]], m.pos[m.tri[t][2]]};
            while (less(c[1], c[0]) || less(c[2], c[0])) std::rotate(c.begin(), c.begin() + 1, c.end());
            out[t] = c;
        }
        std::sort(out.begin(), out.end(), [&](const Corners& x, const Corners& y) {
            for (int i = 0; i < 3; ++i)
                if (!(x[i] == y[i])) return less(x[i], y[i]);
            return false;
        });
        return out;
    };
    return corners(a) == corners(b);
}

// The operand with every coordinate smaller than 2^-100 of `magnitude` set to zero, or the
// operand itself when it has none. The exact signs are sums of products of three coordinate
// differences, and a product below the smallest normal double loses its low bits: a corner
// a few subnormal steps off zero, opposite a face through zero, was once seen on the wrong
// side of it. Within the range of magnitudes, the differences of what is left keep every
// product far above that, and the change is far below the tolerance.
MeshPtr without_specks(const MeshPtr& m, double magnitude) {
    const double floor = std::ldexp(magnitude, -100);
    auto speck = [&](double c) { return c != 0 && std::abs(c) < floor; };
    const bool any = std::any_of(m->pos.begin(), m->pos.end(), [&](const Vec3& p) {
        return speck(p.x) || speck(p.y) || speck(p.z);
    });
    if (!any) return m;
    auto out = std::make_shared<MeshData>(*m);
    for (Vec3& p : out->pos) {
        if (speck(p.x)) p.x = 0;
        if (speck(p.y)) p.y = 0;
        if (speck(p.z)) p.z = 0;
    }
    out->update_bbox();
    return out;
}

// The Boolean of two operands that overlap in their boxes and are not one surface.
Evaluated cut_pair(const MeshPtr& a, const MeshPtr& b, OpType op, const Cancel& cancel) {
    boolean_pairs_started.fetch_add(1, std::memory_order_relaxed);
    bool cancelled_a = false, cancelled_b = false;
    // One after the other, each on the pool: their buffers then come from this thread's heap,
    // where the last Boolean's freed ones wait. Built side by side, one of them on whichever
    // pool thread took it, they would come from that thread's heap, often still without pages:
    // an 8-thread Boolean of two large spheres took twice as long until every heap had grown.
    auto topology_of = [&](const MeshData& m, bool& cancelled) -> std::shared_ptr<const Topology> {
        if (std::shared_ptr<const Topology> known = m.topology.get()) return known;
        std::optional<Topology> built = build_topology(m, cancel, cancelled);
        if (!built) return nullptr;
        return m.topology.keep(std::make_shared<const Topology>(std::move(*built)));
    };
    std::shared_ptr<const Topology> ta = topology_of(*a, cancelled_a), tb;
    if (ta) tb = topology_of(*b, cancelled_b);
    if (cancelled_a || cancelled_b) return Evaluated::fail(Status::Cancelled);
    if (!ta || !tb) return Evaluated::fail(Status::NotManifold);
    // P grows for a union and shrinks otherwise, so that faces shared with Q fuse in a union
    // and cut cleanly in a difference or an intersection.
    const double tolerance = tolerance_for(std::max(magnitude(a->bbox), magnitude(b->bbox)));
    const Box p_region = query_region(*a, *b, tolerance);
    std::vector<std::int32_t> saddles;
    std::optional<std::vector<Vec3>> normals =
        vertex_normals(*a, *ta, cancel, &p_region, op != OpType::Add, &saddles);
    if (!normals) return Evaluated::fail(Status::Cancelled);
    lean_into_shared_planes(*a, *ta, *b, saddles, op != OpType::Add, *normals, cancel);
    if (cancel()) return Evaluated::fail(Status::Cancelled);
    const std::vector<Vec3>& dir = *normals;
    const Operand p{*a, *ta}, q{*b, *tb};
    Intersections x;
    if (!intersect(p, dir, q, tolerance, x, cancel)) return Evaluated::fail(Status::Cancelled);
    TriangleSoup soup;
    switch (assemble_faces(p, q, x, op, tolerance, soup, cancel)) {
        case AssemblyOutcome::cancelled: return Evaluated::fail(Status::Cancelled);
        case AssemblyOutcome::broken: return Evaluated::fail(Status::NotManifold);
        case AssemblyOutcome::assembled: break;
    }
    // What only the cut needed goes before the pairing, which is where the memory peaks.
    x = {};
    normals.reset();
    ta.reset();
    tb.reset();
    bool cancelled = false;
    Status fault = Status::NoError;
    std::shared_ptr<MeshData> mesh = finish_soup(soup, *a, *b, tolerance, fault, cancel, cancelled);
    if (cancelled) return Evaluated::fail(Status::Cancelled);
    if (fault != Status::NoError) return Evaluated::fail(fault);
    return {Status::NoError, std::move(mesh)};
}

}  // namespace

Evaluated boolean_pair(const MeshPtr& a, const MeshPtr& b, OpType op, const Cancel& cancel) {
    const bool has_a = a && !a->empty(), has_b = b && !b->empty();
    if (!has_a) return op == OpType::Add && has_b ? Evaluated{Status::NoError, b} : Evaluated{};
    if (!has_b) return op == OpType::Intersect ? Evaluated{} : Evaluated{Status::NoError, a};
    // Outside the range, predicates and tolerances would fail silently: a status instead.
    if (!in_range(a->bbox) || !in_range(b->bbox)) return Evaluated::fail(Status::VertexOutOfBounds);
    if (apart(a->bbox, b->bbox)) {
        if (op == OpType::Add) return concatenate({a, b});
        return op == OpType::Subtract ? Evaluated{Status::NoError, a} : Evaluated{};
    }
    if (same_surface(*a, *b))
        return op == OpType::Subtract ? Evaluated{} : Evaluated{Status::NoError, a};
    const double reach = std::max(magnitude(a->bbox), magnitude(b->bbox));
    return cut_pair(without_specks(a, reach), without_specks(b, reach), op, cancel);
}

Evaluated apply_boolean(OpType op, const std::vector<Evaluated>& operands, const Cancel& cancel) {
    if (operands.empty()) return {};
    for (const Evaluated& e : operands)
        if (!e.ok()) return e;
    std::vector<MeshPtr> meshes;
    switch (op) {
        case OpType::Add:
            for (const Evaluated& e : operands)
                if (e.has_mesh()) meshes.push_back(e.mesh);
            return union_of(std::move(meshes), cancel);
        case OpType::Subtract: {
            if (!operands.front().has_mesh()) return {};
            const MeshPtr& first = operands.front().mesh;
            for (std::size_t i = 1; i < operands.size(); ++i)
                if (operands[i].has_mesh() && !apart(first->bbox, operands[i].mesh->bbox))
                    meshes.push_back(operands[i].mesh);
            if (meshes.empty()) return {Status::NoError, first};
            const Evaluated cutter = union_of(std::move(meshes), cancel);
            if (!cutter.ok()) return cutter;
            return boolean_pair(first, cutter.mesh, OpType::Subtract, cancel);
        }
        case OpType::Intersect: {
            for (const Evaluated& e : operands)
                if (!e.has_mesh()) return {};
            Evaluated acc = operands.front();
            for (std::size_t i = 1; i < operands.size() && acc.has_mesh(); ++i) {
                acc = boolean_pair(acc.mesh, operands[i].mesh, OpType::Intersect, cancel);
                if (!acc.ok()) return acc;
            }
            return acc;
        }
    }
    return Evaluated::fail(Status::InvalidConstruction);
}

}  // namespace detail

Solid Solid::boolean(const Solid& other, OpType op) const {
    const Solid both[] = {*this, other};
    return batch_boolean(both, op);
}

Solid Solid::batch_boolean(std::span<const Solid> solids, OpType op) {
    if (solids.empty()) return Solid();
    auto node = std::make_shared<detail::Node>();
    node->kind = detail::Node::Kind::Boolean;
    node->op = op;
    for (const Solid& s : solids) node->children.push_back(s.node());
    return Solid(std::move(node));
}

}  // namespace tl::solid
