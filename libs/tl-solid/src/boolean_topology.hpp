// The edge structure of a Boolean operand: undirected edges with the triangles on their two
// sides, vertex adjacency, and the directions in which its vertices are perturbed.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "mesh_data.hpp"

namespace tl::solid::detail {

struct Topology {
    // Undirected edges, lower vertex index first.
    PoolList<std::array<std::int32_t, 2>> edge_verts;
    // The triangle holding the halfedge lower -> higher, then the one holding higher -> lower.
    PoolList<std::array<std::int32_t, 2>> edge_tris;
    // The edge of halfedge 3t + i, which runs from corner i to corner i + 1 of triangle t.
    PoolList<std::int32_t> halfedge_edge;
    // Outgoing halfedges of every vertex (CSR): vert_out[vert_start[v] .. vert_start[v + 1]).
    std::vector<std::int32_t> vert_start;
    PoolList<std::int32_t> vert_out;

    std::size_t num_edges() const { return edge_verts.size(); }
    // +1 when halfedge 3t + i runs along its edge's direction (lower -> higher), else -1.
    static int direction(const MeshData& m, std::int32_t halfedge) {
        const Tri& t = m.tri[halfedge / 3];
        return t[halfedge % 3] < t[(halfedge % 3 + 1) % 3] ? 1 : -1;
    }
};

// The edges of a closed mesh: uses of a vertex pair in each direction pair up in order (once
// each in a mesh as the engine keeps it). Nothing when they do not balance or when cancelled
// (`cancelled` tells which). Read from the mesh's kept pairing (taken: see KeptPairing) where
// topology_from_pairing can, else searched for. Cost: O(n) on the shared pool, a few passes
// less with a kept pairing.
std::optional<Topology> build_topology(const MeshData& mesh, const Cancel& cancel, bool& cancelled);

// The same edges read from `twin`, the pairing the mesh's Boolean kept, without the search:
// nothing when a vertex pair is used more than once each way or the pairing does not match the
// triangles (then only the search knows), or when cancelled (`cancelled` tells).
std::optional<Topology> topology_from_pairing(const MeshData& mesh,
                                              const PoolList<std::int32_t>& twin,
                                              const Cancel& cancel, bool& cancelled);

// Angle-weighted vertex normals (unit length; zero where a vertex has only degenerate
// triangles). With a region, only the vertices of triangles whose boxes meet it get theirs
// (the rest stay zero): a Boolean reads the normals of P's vertices near Q alone. Nothing
// when cancelled. `inward` turns every one of them (the zeros too) to face into the solid.
// Cost: O(n) on the shared pool. Where no direction leans into every face round a vertex (a
// saddle: faces in one plane facing opposite ways meet there), the normal stays and, with
// `saddles`, the vertex is listed there (in increasing order).
std::optional<std::vector<Vec3>> vertex_normals(const MeshData& mesh, const Topology& top,
                                                const Cancel& cancel, const Box* region = nullptr,
                                                bool inward = false,
                                                std::vector<std::int32_t>* saddles = nullptr);

// At a saddle of P (see vertex_normals) the faces the direction leans away from move
// backwards, and one that lies on a face of Q facing the same way then lands on the wrong side
// of it: (A ∪ B) − A kept part of A where the uncovered parts of A's and B's faces in one plane
// meet at a corner. So each saddle's direction (`dir`, as vertex_normals made it) is turned to
// lean into those of its faces that overlap a Q triangle through the vertex in its plane and
// face its way, when there are any and a direction leans into them all, and of such directions
// to the one leaning least far away from the other faces round the vertex. Faces lying
// on Q's facing the other way are left alone: moved wrongly they leave a sheet, which the
// sheet cut removes, and leaning into them turns the faces beside them backwards (a band that
// touches the post it was cut from along a corner line). Cost: a hierarchy of the Q triangles
// near the saddles, and a look at those touching each one.
void lean_into_shared_planes(const MeshData& p, const Topology& p_top, const MeshData& q,
                             const std::vector<std::int32_t>& saddles, bool inward,
                             std::vector<Vec3>& dir, const Cancel& cancel);

}  // namespace tl::solid::detail
