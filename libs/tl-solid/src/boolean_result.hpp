// The last step of a Boolean: the triangle soup made into a closed mesh that keeps the engine's
// invariants.
#pragma once

#include "boolean_faces.hpp"

namespace tl::solid::detail {

// Drops triangles that repeat a vertex, pairs every edge's
// uses (where more than two triangles meet, each with its neighbour across solid material,
// so solids that share only an edge or a vertex come apart) and splits vertices into one per
// fan, then tidies what the cut left within `tolerance` (boolean_cleanup). Extra vertex
// properties of the operands P and Q are carried over, blended where new vertices lie inside
// their triangles. Null for an empty result; `fault` is `NotManifold` when the uses of some
// edge do not balance, `ResultTooLarge` past the index range. The soup's triangles may be
// taken. Cost: O(n log n).
std::shared_ptr<MeshData> finish_soup(TriangleSoup& soup, const MeshData& p, const MeshData& q,
                                      double tolerance, Status& fault, const Cancel& cancel,
                                      bool& cancelled);

}  // namespace tl::solid::detail
