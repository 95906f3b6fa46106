// The first half of a Boolean between meshes P and Q: where the edges of each pass through the
// triangles of the other, and the winding number of every vertex with respect to the other
// mesh.
#pragma once

#include <vector>

#include "boolean_topology.hpp"

namespace tl::solid::detail {

// An edge of one mesh through a triangle of the other: the new vertex there.
struct Crossing {
    std::int32_t edge = 0;     // of the mesh the list belongs to
    std::int32_t tri = 0;      // of the other mesh
    std::int32_t winding = 0;  // signed count along the edge's direction (+ entering)
    double t = 0;              // position along the edge, 0 at its lower vertex
    Vec3 pos;
    // With no winding: a vertex of the other mesh lying on the edge within the tolerance, where
    // the edge runs along the other's face without crossing it. The edge is split there, and
    // the point joins that vertex.
    std::int32_t touch = -1;
};

struct Intersections {
    // Crossings of P's edges through Q's triangles and of Q's edges through P's, each sorted by
    // edge, then position along it, then triangle.
    std::vector<Crossing> p_edges, q_edges;
    // Winding numbers: of each P vertex with respect to Q, and of each Q vertex w.r.t. P.
    PoolList<std::int32_t> p_winding, q_winding;
    // Triangles of each that an edge of the other runs along within the tolerance without
    // crossing it (a face of one lying on a face of the other, rounded apart by a turn): where
    // no cut marks them, they may still be one side of a sheet.
    PoolList<char> p_near, q_near;
};

struct Operand {
    const MeshData& mesh;
    const Topology& top;
};

// The crossings and windings of P (perturbed along `p_dir`) and Q, and the triangles that lie
// along the other's surface within `tolerance`. False when cancelled.
bool intersect(const Operand& p, const std::vector<Vec3>& p_dir, const Operand& q, double tolerance,
               Intersections& out, const Cancel& cancel);

}  // namespace tl::solid::detail
