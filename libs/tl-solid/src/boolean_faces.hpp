// The second half of a Boolean: every triangle of both operands kept, dropped or cut along the
// new edges where the surfaces cross, and cut triangles retriangulated in their plane.
#pragma once

#include "boolean_intersect.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid::detail {

// Triangles of a Boolean before their edges are paired, each with its source id, the input
// triangle it lies in (P's triangles first, then Q's) and whether the cut made, moved or
// touched it (where the result may need tidying).
struct SoupTriangles {
    std::vector<Tri> tri;
    std::vector<std::uint32_t> source;
    std::vector<std::int32_t> origin;
    std::vector<char> fresh;
    void push(Tri t, std::uint32_t id, std::int32_t face, char made) {
        tri.push_back(t);
        source.push_back(id);
        origin.push_back(face);
        fresh.push_back(made);
    }
    void reserve(std::size_t n) {
        tri.reserve(n);
        source.reserve(n);
        origin.reserve(n);
        fresh.reserve(n);
    }
    void append(const SoupTriangles& o) {
        tri.insert(tri.end(), o.tri.begin(), o.tri.end());
        source.insert(source.end(), o.source.begin(), o.source.end());
        origin.insert(origin.end(), o.origin.begin(), o.origin.end());
        fresh.insert(fresh.end(), o.fresh.begin(), o.fresh.end());
    }
    // n triangles, cleared, each filled in below (with looks at the context). False when
    // cancelled.
    bool resize(std::size_t n, const Cancel& cancel) {
        return cancellable_resize(tri, n, cancel) && cancellable_resize(source, n, cancel) &&
               cancellable_resize(origin, n, cancel) && cancellable_resize(fresh, n, cancel);
    }
    void set(std::size_t at, const SoupTriangles& from, std::size_t k) {
        tri[at] = from.tri[k];
        source[at] = from.source[k];
        origin[at] = from.origin[k];
        fresh[at] = from.fresh[k];
    }
};

// The triangles k of `in` that keep(k) holds, in order, gathered on the pool into `out`.
// False when cancelled.
template <class Keep>
bool keep_in_order(const SoupTriangles& in, Keep&& keep, SoupTriangles& out, const Cancel& cancel) {
    const std::size_t n = in.tri.size();
    const auto start = block_starts(n, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::size_t kept = 0;
        for (std::size_t k = b; k < e; ++k) kept += keep(k) ? 1 : 0;
        return kept;
    });
    if (!start || !out.resize(start->back(), cancel)) return false;
    return parallel_blocks(n, kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
        std::size_t at = (*start)[b / kPassBlock];
        for (std::size_t k = b; k < e; ++k)
            if (keep(k)) out.set(at++, in, k);
    });
}

// Triangles over a vertex table that holds P's vertices, then Q's, then the crossings of P's
// edges, then those of Q's edges. Every edge is used equally often in each direction; vertices
// may repeat positions and triangles may be degenerate.
struct TriangleSoup {
    std::vector<Vec3> pos;
    std::int32_t first_new = 0;  // the first crossing vertex
    SoupTriangles tris;
};

// How often a region of an operand's surface is kept from its winding number w with respect
// to the other operand: a + b·w copies, reversed when negative.
struct Retention {
    int p_base, q_base, slope;
    static Retention of(OpType op) {
        switch (op) {
            case OpType::Add:
                return {1, 1, -1};
            case OpType::Intersect:
                return {0, 0, 1};
            case OpType::Subtract:
                break;
        }
        return {1, 0, -1};
    }
};

// Drops the largest axis of n, keeping counter-clockwise turns (seen against n) positive; the
// mirrored frame swaps them.
struct Frame {
    int i = 0, j = 1;
    Frame(Vec3 n, bool mirrored) {
        const double a[3] = {std::abs(n.x), std::abs(n.y), std::abs(n.z)};
        const int k = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
        const double nk = k == 0 ? n.x : k == 1 ? n.y : n.z;
        i = (k + 1) % 3;
        j = (k + 2) % 3;
        if ((nk < 0) != mirrored) std::swap(i, j);
    }
    Vec2 operator()(Vec3 v) const {
        const double c[3] = {v.x, v.y, v.z};
        return {c[i], c[j]};
    }
};

// Directed edges with signed counts (a → b counted +n, or b → a counted −n for the same
// undirected edge), netted: each edge whose counts do not cancel, as often as its net count and
// in its net direction, in the order of the sorted edges. Sorts `counted`. Nothing when
// cancelled (a ring of 100,000 corners takes milliseconds to sort).
std::vector<std::array<std::int32_t, 2>> net_edges(
    std::vector<std::pair<std::array<std::int32_t, 2>, int>>& counted,
    const Cancel& cancel = Cancel());
// The same into `edges`, whose memory is kept.
void net_edges(std::vector<std::pair<std::array<std::int32_t, 2>, int>>& counted,
               std::vector<std::array<std::int32_t, 2>>& edges, const Cancel& cancel);

// Splits directed edges (in equal numbers into and out of every vertex) into closed rings seen
// in `frame`, with the vertex of every ring point in `ring_vert`. Where a vertex has several
// ways on, the ring takes the one turning furthest left, which keeps rings that touch at a
// vertex apart. False if the edges do not close, or when cancelled.
bool close_rings(std::vector<std::array<std::int32_t, 2>>& edges, const std::vector<Vec3>& pos,
                 const Frame& frame, Polygons& rings, std::vector<std::int32_t>& ring_vert,
                 const Cancel& cancel = Cancel());

// How the soup's assembly ended: `broken` when the crossings did not pair up on some pair of
// triangles or a face's cut did not close (which the decisions' consistency rules out).
enum class AssemblyOutcome { assembled, cancelled, broken };

// The soup of the Boolean. New edges shorter than `tolerance` are collapsed first, so that the
// slivers where surfaces touch vanish.
AssemblyOutcome assemble_faces(const Operand& p, const Operand& q, const Intersections& x,
                               OpType op, double tolerance, TriangleSoup& out,
                               const Cancel& cancel);

}  // namespace tl::solid::detail
