// The tidying of a Boolean's result. Where surfaces touch or share faces, the cut leaves
// zero-width pieces: flat triangles whose corners lie on one line, edges shorter than the
// tolerance, and whole sheets of two coincident faces wound both ways, which would count as
// bodies and holes of their own. Cutting also leaves vertices on straight edges and inside
// flat faces that carry no shape. All of them are removed without moving the surface by more
// than the tolerance.
#pragma once

#include <cstdint>
#include <vector>

#include "boolean_faces.hpp"
#include "boolean_sheets.hpp"

namespace tl::solid::detail {

// The triangles without the fresh ones that are flat (all corners on one line within
// `tolerance`), the remaining edges between their corners split at the corners that lie
// inside them; false (and `out` untouched) when there are none. A flat triangle covers
// nothing, and its edges cancel along the line once the other uses of its long edge are split
// there too, so the uses of every edge stay balanced as long as the corners on the line are
// distinct points; the zero-width tubes and fins that cuts along coincident edges leave then
// fall apart when the edges are paired. Also false when cancelled (then `out` is unusable).
bool drop_flat_triangles(const std::vector<Vec3>& pos, const SoupTriangles& in, SoupTriangles& out,
                         double tolerance, const Cancel& cancel);

// How a piece's volume compares with `tolerance` times its area, judged from sums of its
// `shares` shares (volume and area, and `size`: the sum of the volume shares' magnitudes)
// made in any order: `empty` or `full` when summing them in any other order would judge it the
// same, else `unsure`.
enum class Emptiness { empty, full, unsure };
Emptiness judge_emptiness(std::int64_t shares, double volume, double size, double area,
                          double tolerance);

// `pair` holds the opposite halfedge of each halfedge 3t + i (corner i to corner i + 1), and
// every edge is a distinct vertex pair. Only the neighbourhoods of triangles marked `fresh`
// (and the pieces holding them) are looked at; vertices marked `contact` (where surfaces touch)
// stay. Triangles and vertices that go are compacted away,
// `origin` and `pair` following the triangles. False when cancelled.
bool tidy_result(MeshData& mesh, PoolList<std::int32_t>& pair, std::vector<std::int32_t>& origin,
                 std::vector<char>& fresh, const std::vector<char>& contact, double tolerance,
                 const Cancel& cancel);

}  // namespace tl::solid::detail
