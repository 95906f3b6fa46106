// The sheet cut of a Boolean's soup (boolean_sheets.cpp), before the tidying of
// boolean_cleanup: zero-thickness sheets where faces of the two operands coincide.
#pragma once

#include <array>
#include <vector>

#include "boolean_faces.hpp"

namespace tl::solid::detail {

// Triangle (c[0], c[1], c[2]) with the vertices on[i] inside its edge from c[i] to c[i + 1],
// cut into triangles that use them all (appended to `out`). The cut is chosen by vertex indices
// alone, so a triangle and its reverse are cut alike and still cancel.
void split_at(Tri c, std::array<std::vector<std::int32_t>, 3> on, std::vector<Tri>& out);

// Where two fresh triangles, one of each operand (origins below `p_tris` are P's), lie in one
// plane (within `tolerance`), face opposite ways and overlap, the overlap is a sheet of no
// thickness, which pairing their edges would keep. Their common part (a convex polygon) is cut out
// of both and the rest of each retriangulated; the other uses of their edges are split where the
// cut put vertices on them, so the uses stay balanced. Points the cut makes are appended to `pos`.
// Corners of the pairs' triangles within the tolerance of one another become one vertex
// first (the two sides' corners of a shared face, rounded apart). A plane whose triangles of
// both operands cover the same region both ways then goes as a whole (its edges net to
// nothing), whatever the two triangulations; one whose netted edges bound a region covered one
// way only is triangulated again as that region. Round after round until no such pair is left (at
// most a few rounds; what is left then stays).
// False when cancelled.
bool cut_coplanar_overlaps(std::vector<Vec3>& pos, SoupTriangles& soup, std::int32_t p_tris,
                           double tolerance, const Cancel& cancel);

}  // namespace tl::solid::detail
