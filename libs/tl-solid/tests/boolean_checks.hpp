// Checks the Boolean tests share: closedness of a result, its genus and its pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

// Empty when the solid's mesh is a closed oriented manifold as the engine keeps it: no
// triangle repeats a vertex, every directed edge is used once and its reverse once, and the
// record is accepted again with the same triangles and vertices. Otherwise what is wrong.
inline std::string manifold_fault(const Solid& s) {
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
        for (int i = 0; i < 3; ++i) ++uses[{v[i], v[(i + 1) % 3]}];
    }
    for (const auto& [edge, count] : uses) {
        if (count != 1) return "an edge is used twice in one direction";
        const auto back = uses.find({edge.second, edge.first});
        if (back == uses.end()) return "an edge has no reverse";
    }
    const Solid again = Solid::from_mesh(m);
    if (again.status() != Status::NoError) return "the record is refused";
    if (again.num_tri() != s.num_tri() || again.num_vert() != s.num_vert())
        return "the record changes when read again";
    return {};
}

// 1 - χ/2 over the whole mesh (a mesh of k spheres has genus 1 - k).
inline long genus(const Solid& s) {
    const long v = static_cast<long>(s.num_vert()), f = static_cast<long>(s.num_tri());
    return 1 - (v - f / 2) / 2;
}

// The pieces that hold volume (a piece of zero volume is a sheet left where surfaces touch),
// as their count and summed genus.
struct Bodies {
    std::size_t count = 0;
    long genus = 0;
    friend bool operator==(const Bodies&, const Bodies&) = default;
};

inline Bodies bodies(const Solid& s, double min_volume) {
    Bodies b;
    for (const Solid& piece : s.decompose())
        if (std::abs(piece.volume()) > min_volume) {
            ++b.count;
            b.genus += genus(piece);
        }
    return b;
}

}  // namespace tl::solid::test
