// Welding of identical corners and the bodies they connect.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "tl-analysis/mesh.hpp"
#include "tl-base/disjoint_sets.hpp"
#include "tl-base/number.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

struct WeldRecord {
    std::array<std::int32_t, 3> key;  // the coordinates' bit patterns, -0 made +0
    // The corner's index counted through all regions of the mesh; it leads back from the sorted
    // order to the corner.
    std::uint32_t number;
};

}  // namespace

// Gives corners with identical coordinates one id by sorting them and numbering the runs of equal
// keys. There is no tolerance: corners that differ in the last bit stay apart. The result is
// parallel to mesh.triangles.
std::vector<WeldedTriangle> weld_corners(const AnalysisMesh& mesh, const model::ModelDoc& document) {
    std::vector<std::uint32_t> bases;
    std::uint32_t vertex_total = 0;
    // Regions of 8 and 12 vertices get bases 0 and 8, so corner 3 of the second has number 11.
    for (auto r : mesh.regions) {
        bases.push_back(vertex_total);
        vertex_total += static_cast<std::uint32_t>(document.regions[r].mesh.vertices.size());
    }

    std::vector<WeldRecord> records(vertex_total);
    for (std::size_t k = 0; k < mesh.regions.size(); ++k) {
        const auto& vertices = document.regions[mesh.regions[k]].mesh.vertices;
        const std::uint32_t base = bases[k];
        // Each call writes only its own record, so the loop needs no lock.
        parallel::parallel_elements(vertices.size(), 8192, [&](std::size_t i) {
            WeldRecord& rec = records[base + i];
            for (int a = 0; a < 3; ++a)
                rec.key[a] = std::bit_cast<std::int32_t>(vertices[i][a] + 0.0f);
            rec.number = static_cast<std::uint32_t>(base + i);
        });
    }
    std::sort(records.begin(), records.end(), [](const WeldRecord& a, const WeldRecord& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.number < b.number;
    });
    std::vector<std::uint32_t> ids(vertex_total);
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Ids rise by one at each new key, so they run from 0 without gaps.
        if (i > 0 && records[i].key != records[i - 1].key) ++id;
        ids[records[i].number] = id;
    }
    records.clear();
    records.shrink_to_fit();

    std::vector<WeldedTriangle> welded(mesh.triangles.size());
    for (std::size_t k = 0; k < mesh.regions.size(); ++k) {
        const auto& triangles = document.regions[mesh.regions[k]].mesh.triangles;
        // A region's triangles must land where the mesh placed them, or the ids would belong to
        // other triangles.
        const std::uint32_t start = mesh.region_starts[k];
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            for (int c = 0; c < 3; ++c) welded[start + i][c] = ids[bases[k] + triangles[i][c]];
        }
    }
    return welded;
}

// Joins triangles that share a welded corner or touch, and returns the lowest z of each body, in
// the order in which the bodies first appear among the triangles. The size of the result is the
// number of bodies.
std::vector<double> body_lowest_points(const AnalysisMesh& mesh,
                                       std::span<const WeldedTriangle> welded,
                                       std::span<const std::optional<std::uint32_t>> contacts) {
    std::uint32_t n = 0;
    // One more than the largest id used; 0 when there are no triangles.
    for (const auto& t : welded) n = std::max({n, t[0] + 1, t[1] + 1, t[2] + 1});
    // Each set's root is its smallest id.
    DisjointSets<std::uint32_t> sets(n);
    auto find = [&](std::uint32_t x) { return sets.find(x); };
    auto unite = [&](std::uint32_t x, std::uint32_t y) { sets.unite(x, y); };
    for (const auto& t : welded) {
        unite(t[0], t[1]);
        unite(t[0], t[2]);
    }
    // One corner of each triangle is enough, as the loop above has already joined its three
    // corners. With empty contacts only welding connects bodies.
    for (std::size_t t = 0; t < contacts.size() && t < welded.size(); ++t) {
        if (contacts[t] && *contacts[t] < welded.size()) unite(welded[t][0], welded[*contacts[t]][0]);
    }

    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> body_of_root(n, none);
    std::vector<double> lowest;
    for (std::size_t t = 0; t < welded.size(); ++t) {
        const std::uint32_t r = find(welded[t][0]);
        // The first triangle of a body opens its entry, starting at infinity so that a real height
        // replaces it.
        if (body_of_root[r] == none) {
            body_of_root[r] = static_cast<std::uint32_t>(lowest.size());
            lowest.push_back(std::numeric_limits<double>::infinity());
        }
        double& low = lowest[body_of_root[r]];
        for (const auto& c : mesh.triangles[t].corners) {
            low = num::min_ignoring_nan(low, static_cast<double>(c[2]));
        }
    }
    return lowest;
}

}  // namespace tl::analysis
