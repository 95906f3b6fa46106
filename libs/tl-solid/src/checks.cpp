/*
 * Exports a solid as a mesh record, folds merged rows into single surface points and counts every
 * directed edge between them, then reads the record back and compares counts. The first fault
 * found is returned as text, and an empty string means none was found.
 */
#include "tl-solid/checks.hpp"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tl::solid {

std::string manifold_fault(const Solid& s) {
    const Mesh64 m = s.to_mesh();
    // Rows that differ only in their extra properties are one point of the surface.
    std::vector<std::uint64_t> point(m.num_vert());
    for (std::size_t v = 0; v < point.size(); ++v) point[v] = v;
    for (std::size_t i = 0; i < m.merge_from_vert.size(); ++i)
        point[m.merge_from_vert[i]] = m.merge_to_vert[i];
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> uses;
    for (std::size_t t = 0; t < m.num_tri(); ++t) {
        const std::uint64_t v[3] = {point[m.tri_verts[3 * t]], point[m.tri_verts[3 * t + 1]],
                                    point[m.tri_verts[3 * t + 2]]};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) return "a triangle repeats a vertex";
        // Triangle (0, 1, 2) adds 0->1, 1->2 and 2->0; a neighbour wound the same way across the
        // first edge adds 1->0.
        for (int i = 0; i < 3; ++i) ++uses[{v[i], v[(i + 1) % 3]}];
    }
    for (const auto& [edge, count] : uses) {
        if (count != 1) return "an edge is used twice in one direction";
        // Presence is enough here, since the reverse's own count is tested at its turn in this
        // loop.
        const auto back = uses.find({edge.second, edge.first});
        if (back == uses.end()) return "an edge has no reverse";
    }
    const Solid again = Solid::from_mesh(m);
    if (again.status() != Status::NoError) return "the record is refused";
    if (again.num_tri() != s.num_tri() || again.num_vert() != s.num_vert())
        return "the record changes when read again";
    return {};
}

}  // namespace tl::solid
