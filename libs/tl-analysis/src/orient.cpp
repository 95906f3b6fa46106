// The orientation search over one analysis mesh.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>

#include "tl-analysis/bvh.hpp"
#include "tl-analysis/orient.hpp"
#include "tl-base/json.hpp"
#include "tl-base/number.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

using Dir = std::array<double, 3>;

double dot(const Dir& a, const Dir& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Dir point(const Corner& c) {
    return {static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])};
}

// Rounded half away from zero at `scale` steps; -0 becomes 0.
double rounded(double x, double scale) {
    const double r = num::round_half_away(x * scale) / scale;
    return r == 0 ? 0.0 : r;
}

double degrees(double radians) {
    return radians * (180 / std::numbers::pi);
}

}  // namespace

// Contacts must hold one entry per triangle, since it is indexed by t. Triangles without area are
// dropped because they add nothing to the sums and have no usable normal.
std::vector<std::uint32_t> exposed_triangles(const AnalysisMesh& mesh, const Contacts& contacts) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
        if (!contacts[t] && mesh.triangles[t].area > 0) out.push_back(t);
    }
    return out;
}

// Buckets triangles by normal, with each component rounded to steps of 1/40, so a slightly uneven
// face still gathers in one group or a few neighbouring ones. The ordered map makes the output
// order depend on the keys alone, and candidate_directions relies on that for ties.
std::vector<FacetGroup> facet_groups(const AnalysisMesh& mesh,
                                     const std::vector<std::uint32_t>& exposed, double exposed_area) {
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, FacetGroup> groups;
    // A component of 0.7071 becomes 28.28 and so key 28, while 0.72 becomes 28.8 and key 29.
    auto key = [](double v) { return num::saturating_cast<std::int32_t>(num::round_half_away(40 * v)); };
    for (auto t : exposed) {
        const auto& tri = mesh.triangles[t];
        auto& g = groups[{key(tri.normal[0]), key(tri.normal[1]), key(tri.normal[2])}];
        g.area += tri.area;
        // Weighted by area, so large triangles set the group's mean direction and fine
        // tessellation does not skew it.
        for (int k = 0; k < 3; ++k) g.normal_sum[k] += tri.normal[k] * tri.area;
    }
    std::vector<FacetGroup> out;
    for (const auto& [k, g] : groups) {
        // Groups below 2% of the exposed area are too small to be worth laying on the bed.
        if (g.area >= 0.02 * exposed_area) out.push_back(g);
    }
    return out;
}

// Each direction is the one that will point down, so a group's outward normal stands for resting
// on that facet. The six axis directions come first and are present even when there are no groups.
std::vector<Dir> candidate_directions(const std::vector<FacetGroup>& groups) {
    std::vector<Dir> candidates{{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // Largest first; equal areas keep key order (the position breaks ties, which keeps the sort
    // stable without std::stable_sort's buffer, deprecated under clang).
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (groups[a].area != groups[b].area) return groups[a].area > groups[b].area;
        return a < b;
    });
    constexpr double cos_2_degrees = 0.9993908270190958;
    // The limit of eight counts the groups looked at, not those added: one that falls within 2
    // degrees of an earlier candidate still uses up a place. At most 14 directions come out.
    for (std::size_t i = 0; i < order.size() && i < 8; ++i) {
        const Dir& w = groups[order[i]].normal_sum;
        const double ww = dot(w, w);
        // A zero sum has no direction, and dividing by its length would give NaN.
        if (ww == 0) continue;
        const double len = std::sqrt(ww);
        const Dir d{w[0] / len, w[1] / len, w[2] / len};
        const bool near = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const Dir& c) { return dot(d, c) >= cos_2_degrees; });
        if (!near) candidates.push_back(d);
    }
    return candidates;
}

// Scores the model as if the unit vector d pointed down, without rotating any vertex. Height is
// the negated projection on d: for d = (0, 0, -1) it is simply z. The exposed area must be above
// zero, because the score is divided by it.
Orientation evaluate_orientation(const AnalysisMesh& mesh, const PrintSettings& s,
                                 const std::vector<std::uint32_t>& exposed, double sin_angle,
                                 double exposed_area, const Dir& d) {
    auto level = [&](const Corner& c) { return -dot(d, point(c)); };
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    // The extent covers the whole mesh, not just the exposed triangles, since covered parts take
    // up height too.
    for (const auto& tri : mesh.triangles) {
        for (const auto& c : tri.corners) {
            const double l = level(c);
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    Orientation o;
    o.height = high - low;
    for (auto t : exposed) {
        const auto& tri = mesh.triangles[t];
        // The upward part of the normal: -1 for a flat underside, 0 for a vertical wall. Walls and
        // upward faces count neither as bed contact nor as overhang.
        const double z = -dot(tri.normal, d);
        if (z >= 0) continue;
        // The highest corner decides, so a triangle that merely touches the bed with one corner or
        // edge is not contact. Bed contact is tested first, which keeps the resting face out of
        // the overhang sum.
        const double top = std::max({level(tri.corners[0]), level(tri.corners[1]), level(tri.corners[2])});
        if (top <= low + s.bedTolerance) {
            o.bedContactArea += tri.area;
        } else if (z < -sin_angle) {
            // The angle is measured from the vertical: at 45 degrees a face counts once its z
            // falls below -0.7071.
            o.overhangArea += tri.area;
        }
    }
    // Lower is better. The square root turns height into an area, so the score does not change
    // with the model's scale. With overhang 10, bed contact 20, height 5 and exposed area 100 it
    // is (10 - 10 + 5) / 100 = 0.05.
    o.score = (o.overhangArea - 0.5 * o.bedContactArea + 0.1 * o.height * std::sqrt(exposed_area)) /
              exposed_area;
    // Turning by rx about x brings d into the xz plane with z negative, and ry about y then brings
    // it to (0, 0, -1); the order matters. The clamp keeps asin defined when rounding pushes a
    // component just past 1.
    const double ry = std::asin(std::clamp(d[0], -1.0, 1.0));
    // With d along the x axis, y and z are nearly zero and atan2 would return an angle made of
    // rounding noise.
    const double rx = std::abs(d[0]) > 0.999999999999 ? 0.0 : std::atan2(-d[1], -d[2]);
    auto angle = [](double radians) {
        double a = num::round_half_away(degrees(radians) * 1000) / 1000;
        // Keeps angles in (-180, 180]: for d = (0, 0, 1) atan2 sees a negative zero and gives
        // -180, which becomes 180.
        if (a <= -180) a += 360;
        return a == 0 ? 0.0 : a;
    };
    o.rotate = {angle(rx), angle(ry), 0.0};
    for (int k = 0; k < 3; ++k) o.down[k] = rounded(d[k], 1e6);
    return o;
}

// Best score first. Scores are compared after rounding to nine decimals, so differences from
// rounding noise count as ties, and ties keep their incoming order.
void sort_orientations(std::vector<Orientation>& list) {
    std::vector<std::pair<double, std::size_t>> keys(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) keys[i] = {rounded(list[i].score, 1e9), i};
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        const auto order = num::total_order(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    std::vector<Orientation> sorted;
    sorted.reserve(list.size());
    for (const auto& [key, i] : keys) sorted.push_back(list[i]);
    list = std::move(sorted);
}

// An empty list means that the settings fail their check, the object has no triangles, the contact
// pass gave no result or no exposed area is left.
std::vector<Orientation> search_orientations(const model::ModelDoc& document, std::uint16_t object,
                                             const PrintSettings& s) {
    if (!s.check()) return {};
    auto mesh = AnalysisMesh::build(document, object);
    if (!mesh) return {};
    Contacts contacts;
    {
        // The tree serves the contact pass alone, and the block frees it before the candidates are
        // evaluated. The empty cancel check lets the pass run to its end.
        const auto bvh = TriangleBvh::build(*mesh);
        auto c = contact_pass(*mesh, bvh, {});
        if (!c) return {};
        contacts = std::move(*c);
    }
    const auto exposed = exposed_triangles(*mesh, contacts);
    double area = 0;
    for (auto t : exposed) area += mesh->triangles[t].area;
    // Written as a negation so that a NaN area also ends here.
    if (exposed.empty() || !(area > 0)) return {};
    const auto candidates = candidate_directions(facet_groups(*mesh, exposed, area));
    const double sin_angle = std::sin(s.overhangAngle * (std::numbers::pi / 180));
    // One slot per candidate lets the tasks write without a lock and keeps the candidate order
    // that breaks ties in the sort.
    std::vector<Orientation> list(candidates.size());
    parallel::parallel_tasks(candidates.size(), [&](std::size_t i) {
        list[i] = evaluate_orientation(*mesh, s, exposed, sin_angle, area, candidates[i]);
    });
    sort_orientations(list);
    return list;
}

// Keeps the order of the list, so the best orientation comes first when the list was sorted. An
// empty list gives "[]".
std::string to_json_orientations(const std::vector<Orientation>& list) {
    std::string out = "[";
    auto three = [&](const std::array<double, 3>& v) {
        out += '[';
        for (int k = 0; k < 3; ++k) {
            if (k) out += ',';
            json::write_float(out, v[k]);
        }
        out += ']';
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& o = list[i];
        if (i) out += ',';
        out += "{\"rotate\":";
        three(o.rotate);
        out += ",\"down\":";
        three(o.down);
        out += ",\"overhangArea\":";
        json::write_float(out, o.overhangArea);
        out += ",\"bedContactArea\":";
        json::write_float(out, o.bedContactArea);
        out += ",\"height\":";
        json::write_float(out, o.height);
        out += ",\"score\":";
        json::write_float(out, o.score);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace tl::analysis
