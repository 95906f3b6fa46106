// Ways to lay one print object on the bed: the six axis directions and the outward normals of
// the largest flat faces as candidates for "down", each measured for its overhang area, its
// area on the bed and its height, scored, and sorted best first. Cannot be cancelled; runs the
// contact pass only (no thickness pass, no slicing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tl-analysis/mesh.hpp"
#include "tl-analysis/settings.hpp"
#include "tl-model/model.hpp"

namespace tl::analysis {

struct Orientation {
    // Degrees: turning by rx about X, then ry about Y (fixed axes) carries `down` to (0, 0, -1).
    std::array<double, 3> rotate{};
    std::array<double, 3> down{};  // unit, in the model's coordinates, rounded to 6 decimals
    double overhangArea = 0;
    double bedContactArea = 0;
    double height = 0;
    double score = 0;  // lower is better
};

struct FacetGroup {
    double area = 0;
    std::array<double, 3> normal_sum{};
};

// The triangles that lie against no other face and have an area, in mesh order.
std::vector<std::uint32_t> exposed_triangles(const AnalysisMesh& mesh, const Contacts& contacts);

// The facet groups (normals binned at 1/40) with at least 2 % of `exposed_area`, in key order.
std::vector<FacetGroup> facet_groups(const AnalysisMesh& mesh,
                                     const std::vector<std::uint32_t>& exposed, double exposed_area);

// The six axes, then the directions of the largest facet groups not within 2° of one already
// there (at most 8 groups looked at): 6 to 14 directions.
std::vector<std::array<double, 3>> candidate_directions(const std::vector<FacetGroup>& groups);

Orientation evaluate_orientation(const AnalysisMesh& mesh, const PrintSettings& settings,
                                 const std::vector<std::uint32_t>& exposed, double sin_angle,
                                 double exposed_area, const std::array<double, 3>& down);

// Stable, by the score rounded to 9 decimals in the IEEE total order.
void sort_orientations(std::vector<Orientation>& list);

// Every candidate of one object of the document, best first; empty when the settings fail
// their check, the object has no triangles or no exposed face of positive area.
std::vector<Orientation> search_orientations(const model::ModelDoc& document, std::uint16_t object,
                                             const PrintSettings& settings);

// "[...]" of objects with rotate, down, overhangArea, bedContactArea, height and score; numbers
// shortest round trip, null when not finite.
std::string to_json_orientations(const std::vector<Orientation>& list);

}  // namespace tl::analysis
