// Rims and corners on extruded outlines: the layers each finish makes, where they lie, how the
// ends meet, holes, and the same mesh on any number of threads.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <numbers>

#include "../../tl-solid/tests/oracle_client.hpp"
#include "support.hpp"
#include "tl-kernel/edges.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel::tests {
namespace {

constexpr double pi = std::numbers::pi;

solid::CrossSection square(double side) {
    return outline_cross_section(rectangle_points(side, side));
}

// The volume of a square prism whose end is inset along a profile of (inset, rise) points: a
// straight part, then frustums of squares between consecutive layers (a square inset inward
// keeps sharp corners).
double profiled_volume(double side, double height, const Points& profile) {
    double volume = side * side * (height - profile.front().second);
    for (std::size_t j = 0; j + 1 < profile.size(); ++j) {
        const double a = side - 2 * profile[j].first, b = side - 2 * profile[j + 1].first;
        const double t = profile[j].second - profile[j + 1].second;
        volume += t * (a * a + a * b + b * b) / 3;
    }
    return volume;
}

Points fillet_profile(double s) {
    Points profile;
    for (int i = 0; i <= 6; ++i) {
        const double theta = i * (pi / 2) / 6;
        profile.emplace_back(s * (1 - std::cos(theta)), s * (1 - std::sin(theta)));
    }
    return profile;
}

EdgeSettings top_only(EdgeFinish::Kind kind, double size) {
    EdgeSettings settings;
    settings.top = EdgeFinish{kind, size};
    return settings;
}

TEST(Edges, PlainExtrusionIsCentred) {
    auto solid = extrude_with_edges(square(10), 4, EdgeSettings{});
    ASSERT_TRUE(solid) << solid.error();
    EXPECT_EQ(solid->num_tri(), 12u);
    EXPECT_EQ(solid->bounding_box()->min.z, -2);
    EXPECT_EQ(solid->bounding_box()->max.z, 2);
}

TEST(Edges, HeightJustAboveTheLimitIsAccepted) {
    EXPECT_TRUE(
        extrude_with_edges(square(10), 0.00011, top_only(EdgeFinish::Kind::Chamfer, 0.0001001)));
}

TEST(Edges, TopFilletFollowsItsSevenLayers) {
    auto solid = extrude_with_edges(square(20), 10, top_only(EdgeFinish::Kind::Fillet, 2));
    ASSERT_TRUE(solid) << solid.error();
    // 1e-6: the layers' outlines are held on a 1 nm grid.
    EXPECT_NEAR(solid->volume(), profiled_volume(20, 10, fillet_profile(2)), 1e-4);
    EXPECT_NEAR(solid->bounding_box()->max.z, 5, 1e-12);
    EXPECT_NEAR(solid->bounding_box()->min.z, -5, 1e-12);
    // Top face inset by the size: one cap of the 16 mm square at z = 5, nothing wider there.
    const solid::Mesh64 mesh = solid->to_mesh();
    double widest_at_top = 0;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        const double* p = &mesh.vert_properties[v * mesh.num_prop];
        if (p[2] == 5) widest_at_top = std::max(widest_at_top, std::fabs(p[0]));
    }
    EXPECT_NEAR(widest_at_top, 8, 1e-6);
}

TEST(Edges, ChamferOnlyAtTheBottom) {
    EdgeSettings settings;
    settings.bottom = EdgeFinish{EdgeFinish::Kind::Chamfer, 1};
    auto solid = extrude_with_edges(square(10), 3, settings);
    ASSERT_TRUE(solid) << solid.error();
    const Points chamfer{{0, 1}, {0.5, 0.5}, {1, 0}};
    EXPECT_NEAR(solid->volume(), profiled_volume(10, 3, chamfer), 1e-5);
}

TEST(Edges, EndsThatMeetShareTheirFirstLayer) {
    EdgeSettings settings;
    settings.top = EdgeFinish{EdgeFinish::Kind::Fillet, 2};
    settings.bottom = EdgeFinish{EdgeFinish::Kind::Chamfer, 3};
    auto solid = extrude_with_edges(square(20), 5, settings);
    ASSERT_TRUE(solid) << solid.error();
    // No straight side: the top's profile from z = 0.5 up, the chamfer's from 0.5 down.
    const double top = profiled_volume(20, 2, fillet_profile(2));
    const double bottom = profiled_volume(20, 3, {{0, 3}, {1.5, 1.5}, {3, 0}});
    EXPECT_NEAR(solid->volume(), top + bottom, 1e-4);
}

TEST(Edges, HoleWidensAlongTheSameProfile) {
    const solid::CrossSection ring = square(20) - square(10);
    auto plain = extrude_with_edges(ring, 5, EdgeSettings{});
    auto chamfered = extrude_with_edges(ring, 5, top_only(EdgeFinish::Kind::Chamfer, 1));
    ASSERT_TRUE(plain && chamfered) << (plain ? chamfered.error() : plain.error());
    // The outer boundary shrinks and the hole grows by the chamfer: less material than with
    // the hole plain, more than with a hole grown with sharp corners (its grown corners are
    // rounded).
    const Points chamfer{{0, 1}, {0.5, 0.5}, {1, 0}};
    Points grow;
    for (const auto& [inset, rise] : chamfer) grow.emplace_back(-inset, rise);
    const double outer = profiled_volume(20, 5, chamfer);
    EXPECT_LT(chamfered->volume(), outer - 10 * 10 * 5);
    EXPECT_GT(chamfered->volume(), outer - profiled_volume(10, 5, grow));
    // On the top face the hole's sides stand at ±6, the outer ones at ±9.
    const solid::Mesh64 mesh = chamfered->to_mesh();
    int hole_side = 0, outer_side = 0;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        const double* p = &mesh.vert_properties[v * mesh.num_prop];
        if (p[2] != 2.5) continue;
        hole_side += std::fabs(std::fabs(p[0]) - 6) < 1e-6 && std::fabs(p[1]) <= 5;
        outer_side += std::fabs(std::fabs(p[0]) - 9) < 1e-6;
    }
    EXPECT_GT(hole_side, 0);
    EXPECT_GT(outer_side, 0);
}

// Triangles of a band whose three corners lie on one layer (not on a cap at ±height/2).
int flat_band_triangles(const solid::Solid& solid, double height) {
    const solid::Mesh64 mesh = solid.to_mesh();
    int flat = 0;
    for (std::size_t t = 0; t < mesh.num_tri(); ++t) {
        double z[3];
        for (int c = 0; c < 3; ++c)
            z[c] = mesh.vert_properties[mesh.tri_verts[3 * t + c] * mesh.num_prop + 2];
        flat += z[0] == z[1] && z[1] == z[2] && std::fabs(z[0]) != height / 2;
    }
    return flat;
}

// Ear clipping of a thin band likes ears of three points of one ring, flat in one layer; the
// repair turns each to span both layers.
TEST(Edges, NoBandTriangleLiesFlatInOneLayer) {
    EdgeSettings settings = top_only(EdgeFinish::Kind::Chamfer, 1);
    settings.bottom = EdgeFinish{EdgeFinish::Kind::Fillet, 1};
    for (const solid::CrossSection& section :
         {solid::CrossSection::circle(10, 96), outline_cross_section(star_points(40, 30, 24))}) {
        auto solid = extrude_with_edges(section, 4, settings);
        ASSERT_TRUE(solid) << solid.error();
        EXPECT_EQ(flat_band_triangles(*solid, 4), 0);
    }
}

// ---- rims as strips ---------------------------------------------------------------------------

// The layers of one end as the test makes them from the outline: the rings of the outline
// inset by each profile point's inset, and the profile's rises.
struct TestLayer {
    std::vector<Points> rings;
    double rise, inset;
};

std::vector<TestLayer> test_layers(const solid::CrossSection& section, const EdgeFinish* finish) {
    Points profile{{0, 0}};
    if (finish && finish->kind == EdgeFinish::Kind::Chamfer)
        profile = {{0, finish->size}, {finish->size / 2, finish->size / 2}, {finish->size, 0}};
    else if (finish)
        profile = fillet_profile(finish->size);
    std::vector<TestLayer> layers;
    for (const auto& [inset, rise] : profile) {
        const solid::CrossSection shrunk =
            inset == 0 ? section
                       : section.offset(-inset, solid::JoinType::Round, 2.0, offset_segments(inset));
        layers.push_back({clean_rings(shrunk.to_polygons()), rise, inset});
    }
    return layers;
}

// Where the corners of two rings of matching facets correspond: q[(k + shift) % n] matches p[k].
// The rings start at different corners, so match by the one nearest p's first.
std::size_t matching_shift(const Points& p, const Points& q) {
    std::size_t shift = 0;
    double best = HUGE_VAL;
    for (std::size_t k = 0; k < q.size(); ++k) {
        const double d = std::hypot(q[k].first - p[0].first, q[k].second - p[0].second);
        if (d < best) best = d, shift = k;
    }
    return shift;
}

// The volume under an end whose consecutive rings have matching facets: per band, the
// prismatoid between the two rings, h (A + 4 M + B) / 6, with M the area of the ring of
// midpoints between matching corners (exact when every side is a planar trapezoid).
double prismatoid_sum(const std::vector<TestLayer>& layers) {
    double volume = 0;
    for (std::size_t j = 0; j + 1 < layers.size(); ++j) {
        const auto& a = layers[j].rings;
        const auto& b = layers[j + 1].rings;
        EXPECT_EQ(a.size(), b.size());
        for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r) {
            const Points& p = a[r];
            const Points& q = b[r];
            EXPECT_EQ(p.size(), q.size()) << "band " << j << " ring " << r;
            if (p.size() != q.size()) continue;
            const std::size_t shift = matching_shift(p, q);
            Points mid;
            for (std::size_t k = 0; k < p.size(); ++k) {
                const auto& m = q[(k + shift) % q.size()];
                mid.emplace_back((p[k].first + m.first) / 2, (p[k].second + m.second) / 2);
            }
            volume += (layers[j].rise - layers[j + 1].rise) *
                      (shoelace(p) + 4 * shoelace(mid) + shoelace(q)) / 6;
        }
    }
    return volume;
}

// Each band of an end as the edges hand it to the triangulator (its layer's rings, then the
// next layer's reversed), for the reference engine.
nlohmann::json band_requests(const std::vector<TestLayer>& layers) {
    nlohmann::json requests = nlohmann::json::array();
    for (std::size_t j = 0; j + 1 < layers.size(); ++j) {
        nlohmann::json polygons = nlohmann::json::array();
        for (int side = 0; side < 2; ++side)
            for (const Points& ring : layers[j + side].rings) {
                nlohmann::json r = nlohmann::json::array();
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    const auto& [x, y] = side ? ring[ring.size() - 1 - k] : ring[k];
                    r.push_back({x, y});
                }
                polygons.push_back(std::move(r));
            }
        requests.push_back({{"op", "triangulate"}, {"polygons", polygons}, {"indices", true}});
    }
    return requests;
}

// The volume an end's rim cuts off the plain prism, with its bands as the reference engine
// triangulates them and the edges then repair them (no triangle flat in one layer): over each
// triangle, its area times the mean drop of its corners below the end face.
double reference_cut_volume(const std::vector<TestLayer>& layers, const nlohmann::json& answers,
                            std::size_t first_answer) {
    double volume = 0;
    for (std::size_t j = 0; j + 1 < layers.size(); ++j) {
        solid::Polygons polygons;
        std::vector<double> drop;
        std::uint32_t first_layer_points = 0;
        for (int side = 0; side < 2; ++side)
            for (const Points& ring : layers[j + side].rings) {
                solid::SimplePolygon& polygon = polygons.emplace_back();
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    const auto& [x, y] = side ? ring[ring.size() - 1 - k] : ring[k];
                    polygon.push_back({x, y});
                    drop.push_back(layers[j + side].rise);
                    first_layer_points += side == 0;
                }
            }
        const nlohmann::json& answer = answers.at(first_answer + j);
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        std::vector<std::array<std::uint32_t, 3>> triangles;
        for (const nlohmann::json& t : answer.value("indices", nlohmann::json::array()))
            triangles.push_back(
                {t[0].get<std::uint32_t>(), t[1].get<std::uint32_t>(), t[2].get<std::uint32_t>()});
        repair_flat_triangles(triangles, polygons, first_layer_points);
        std::vector<solid::Vec2> points;
        for (const auto& polygon : polygons) points.insert(points.end(), polygon.begin(), polygon.end());
        for (const auto& [a, b, c] : triangles) {
            const double area = ((points[b].x - points[a].x) * (points[c].y - points[a].y) -
                                 (points[b].y - points[a].y) * (points[c].x - points[a].x)) /
                                2;
            volume += area * (drop[a] + drop[b] + drop[c]) / 3;
        }
    }
    return volume;
}

// Where every point of the layers lies: layer (0 = the outline), ring, corner.
struct Place {
    int end, layer, ring, corner;
};

// Whether every triangle between two layers has two corners adjacent on one ring and its third
// on the other ring where that ring comes nearest: no triangle spans more than one facet of
// either ring. Returns the count and the first offending triangle, empty when none.
//
// Where an inset takes all the material away somewhere (`pinches`: a stroke thinner than the
// rim parts in two or lets a hole through, a thin tip goes), no strip can reach: a connected
// piece of band bounded by b rings has n + 2 (b - 2) triangles over its n ring edges, so
// 2 (b - 2) of them join three rings with no ring edge, and a corner with nothing left within
// the step between the insets has no matching place on the next layer. Those triangles are
// allowed there, and no more junctions than the topology forces.
using Places = std::map<std::array<double, 3>, Place>;

Places places_of(const std::vector<TestLayer> (&ends)[2], const double z_end[2],
                 const double direction[2]) {
    Places places;
    for (int e = 0; e < 2; ++e)
        for (std::size_t j = 0; j < ends[e].size(); ++j)
            for (std::size_t r = 0; r < ends[e][j].rings.size(); ++r)
                for (std::size_t k = 0; k < ends[e][j].rings[r].size(); ++k) {
                    const auto& [x, y] = ends[e][j].rings[r][k];
                    places.try_emplace({x, y, z_end[e] + direction[e] * ends[e][j].rise},
                                       Place{e, int(j), int(r), int(k)});
                }
    return places;
}

std::string strip_fault(const solid::Mesh64& mesh, const std::vector<TestLayer> (&ends)[2],
                        const double z_end[2], const double direction[2], bool pinches) {
    const Places places = places_of(ends, z_end, direction);
    auto ring_of = [&](const Place& p) -> const Points& {
        return ends[p.end][p.layer].rings[p.ring];
    };
    // Whether w is within one corner of where its ring comes nearest to u.
    auto near = [&](const Place& u, const Place& w) {
        const auto& [ux, uy] = ring_of(u)[u.corner];
        const Points& ring = ring_of(w);
        std::size_t best = 0;
        for (std::size_t k = 1; k < ring.size(); ++k)
            if (std::hypot(ring[k].first - ux, ring[k].second - uy) <
                std::hypot(ring[best].first - ux, ring[best].second - uy))
                best = k;
        const std::size_t n = ring.size(), d = (std::size_t(w.corner) + n - best) % n;
        return d <= 1 || d + 1 >= n;
    };
    // Whether a corner has no matching place on the next layer: the next layer's rings lie
    // farther than the step between the insets (0.01 more: the rounded offsets' chords stray
    // up to 0.005 mm).
    auto orphan = [&](const Place& p) {
        const std::vector<TestLayer>& layers = ends[p.end];
        if (!pinches || p.layer + 1 >= int(layers.size())) return false;
        const auto& [x, y] = ring_of(p)[p.corner];
        const double step = layers[p.layer + 1].inset - layers[p.layer].inset + 0.01;
        for (const Points& ring : layers[p.layer + 1].rings)
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const auto& [ax, ay] = ring[k];
                const auto& [bx, by] = ring[(k + 1) % ring.size()];
                const double ux = bx - ax, uy = by - ay;
                const double t =
                    std::clamp(((x - ax) * ux + (y - ay) * uy) / (ux * ux + uy * uy), 0.0, 1.0);
                if (std::hypot(ax + t * ux - x, ay + t * uy - y) <= step) return false;
            }
        return true;
    };
    auto same_ring = [](const Place& a, const Place& b) {
        return a.end == b.end && a.layer == b.layer && a.ring == b.ring;
    };
    // Per band (end, its upper layer): the rings its triangles join, as a union-find over
    // (layer offset, ring), and the junction triangles found.
    struct Band {
        std::map<std::pair<int, int>, std::pair<int, int>> parent;
        int junctions = 0;
        std::pair<int, int> root(std::pair<int, int> r) {
            auto [it, added] = parent.try_emplace(r, r);
            while (it->second != r) {
                r = it->second;
                it = parent.find(r);
            }
            return r;
        }
    };
    std::map<std::pair<int, int>, Band> bands;
    int faults = 0;
    std::string first;
    for (std::size_t t = 0; t < mesh.num_tri(); ++t) {
        Place p[3];
        for (int c = 0; c < 3; ++c) {
            const double* v = &mesh.vert_properties[mesh.tri_verts[3 * t + c] * mesh.num_prop];
            const auto found = places.find({v[0], v[1], v[2]});
            if (found == places.end()) return "a corner off every layer";
            p[c] = found->second;
        }
        if (p[0].layer == p[1].layer && p[1].layer == p[2].layer && p[0].end == p[1].end &&
            p[1].end == p[2].end && p[0].layer + 1 == int(ends[p[0].end].size()))
            continue;  // the cap
        const bool wall = p[0].end != p[1].end || p[1].end != p[2].end;
        const int low = std::min({p[0].layer, p[1].layer, p[2].layer}),
                  high = std::max({p[0].layer, p[1].layer, p[2].layer});
        const int end = p[0].layer == high ? p[0].end : p[1].layer == high ? p[1].end : p[2].end;
        Band* band = !wall && high == low + 1 ? &bands[{end, low}] : nullptr;
        if (band) {
            for (int c = 1; c < 3; ++c) {
                const auto a = band->root({p[0].layer - low, p[0].ring}),
                           b = band->root({p[c].layer - low, p[c].ring});
                band->parent[a] = b;
            }
        }
        if (orphan(p[0]) || orphan(p[1]) || orphan(p[2])) continue;
        if (band && !same_ring(p[0], p[1]) && !same_ring(p[1], p[2]) && !same_ring(p[2], p[0])) {
            ++band->junctions;
            continue;
        }
        auto strip = [&](int c) {
            const Place &a = p[c], &b = p[(c + 1) % 3], &o = p[(c + 2) % 3];
            if (!same_ring(a, b) || same_ring(a, o)) return false;
            const std::size_t n = ring_of(a).size();
            const std::size_t d = (std::size_t(b.corner) + n - a.corner) % n;
            return (d == 1 || d + 1 == n) && (near(a, o) || near(o, a)) &&
                   (near(b, o) || near(o, b));
        };
        if (!strip(0) && !strip(1) && !strip(2)) {
            std::string where;
            for (const Place& c : p)
                where += " (end " + std::to_string(c.end) + " layer " + std::to_string(c.layer) +
                         " ring " + std::to_string(c.ring) + " corner " + std::to_string(c.corner) +
                         ")";
            if (faults++ == 0) first = "triangle " + std::to_string(t) + where;
        }
    }
    if (faults)
        return std::to_string(faults) + " triangles span more than one facet, the first " + first;
    for (auto& [key, band] : bands) {
        const auto [end, low] = key;
        const int rings = int(ends[end][low].rings.size() + ends[end][low + 1].rings.size());
        std::set<std::pair<int, int>> pieces;
        for (int side = 0; side < 2; ++side)
            for (int r = 0; r < int(ends[end][low + side].rings.size()); ++r)
                pieces.insert(band.root({side, r}));
        const int forced = 2 * (rings - 2 * int(pieces.size()));
        if (band.junctions > forced)
            return "end " + std::to_string(end) + " band " + std::to_string(low) + " has " +
                   std::to_string(band.junctions) + " triangles joining three rings where its " +
                   "topology forces " + std::to_string(forced);
    }
    return "";
}

using Vec3 = std::array<double, 3>;

Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = minus(b, a), ap = minus(p, a);
    const double t = std::clamp(dot(ap, ab) / dot(ab, ab), 0.0, 1.0);
    const Vec3 d = minus(ap, {ab[0] * t, ab[1] * t, ab[2] * t});
    return std::sqrt(dot(d, d));
}

double triangle_distance(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 n = cross(minus(b, a), minus(c, a));
    const double nn = dot(n, n);
    const Vec3 ap = minus(p, a);
    const double s = dot(ap, n) / nn;
    const Vec3 q = minus(p, {n[0] * s, n[1] * s, n[2] * s});
    const bool inside = dot(cross(minus(b, a), minus(q, a)), n) >= 0 &&
                        dot(cross(minus(c, b), minus(q, b)), n) >= 0 &&
                        dot(cross(minus(a, c), minus(q, c)), n) >= 0;
    if (inside) return std::fabs(s) * std::sqrt(nn);
    return std::min({segment_distance(p, a, b), segment_distance(p, b, c),
                     segment_distance(p, c, a)});
}

// How far the mesh's rims stray from the ideal rim, where consecutive rings have matching
// facets: the planar trapezoids between matching facets. Each band triangle is sampled on a
// grid (its corners, edges and inside) and each sample measured to the nearest trapezoid of the
// bands it could lie on; returns the largest distance.
double rim_deviation(const solid::Mesh64& mesh, const std::vector<TestLayer> (&ends)[2],
                     const double z_end[2], const double direction[2]) {
    const Places places = places_of(ends, z_end, direction);
    // Per end and band, the trapezoids as two triangles each.
    std::vector<std::array<Vec3, 3>> ideal[2][8];
    for (int e = 0; e < 2; ++e)
        for (std::size_t j = 0; j + 1 < ends[e].size(); ++j) {
            const double z0 = z_end[e] + direction[e] * ends[e][j].rise,
                         z1 = z_end[e] + direction[e] * ends[e][j + 1].rise;
            for (std::size_t r = 0; r < ends[e][j].rings.size(); ++r) {
                const Points& p = ends[e][j].rings[r];
                const Points& q = ends[e][j + 1].rings.at(r);
                const std::size_t n = p.size(), shift = matching_shift(p, q);
                for (std::size_t k = 0; k < n; ++k) {
                    const auto& [ax, ay] = p[k];
                    const auto& [bx, by] = p[(k + 1) % n];
                    const auto& [cx, cy] = q[(k + 1 + shift) % n];
                    const auto& [dx, dy] = q[(k + shift) % n];
                    const Vec3 a{ax, ay, z0}, b{bx, by, z0}, c{cx, cy, z1}, d{dx, dy, z1};
                    ideal[e][j].push_back({a, b, c});
                    ideal[e][j].push_back({a, c, d});
                }
            }
        }
    constexpr int grid = 4;
    double worst = 0;
    for (std::size_t t = 0; t < mesh.num_tri(); ++t) {
        Vec3 v[3];
        Place p[3];
        for (int c = 0; c < 3; ++c) {
            const double* x = &mesh.vert_properties[mesh.tri_verts[3 * t + c] * mesh.num_prop];
            v[c] = {x[0], x[1], x[2]};
            const auto found = places.find(v[c]);
            if (found == places.end()) return HUGE_VAL;
            p[c] = found->second;
        }
        const int e = p[0].end, last = int(ends[e].size()) - 1;
        if (p[1].end != e || p[2].end != e) continue;  // the wall
        const int low = std::min({p[0].layer, p[1].layer, p[2].layer}),
                  high = std::max({p[0].layer, p[1].layer, p[2].layer});
        if (low == last) continue;  // the cap
        for (int i = 0; i <= grid; ++i)
            for (int k = 0; i + k <= grid; ++k) {
                const double u = double(i) / grid, w = double(k) / grid, o = 1 - u - w;
                Vec3 s;
                for (int a = 0; a < 3; ++a) s[a] = o * v[0][a] + u * v[1][a] + w * v[2][a];
                double nearest = HUGE_VAL;
                for (int j = std::max(low - 1, 0); j <= std::min(high, last - 1); ++j)
                    for (const auto& [a, b, c] : ideal[e][j])
                        nearest = std::min(nearest, triangle_distance(s, a, b, c));
                worst = std::max(worst, nearest);
            }
    }
    return worst;
}

struct RimCase {
    const char* name;
    solid::CrossSection section;
    bool matching;         // consecutive rings have matching facets
    bool pinches = false;  // the inset takes all the material away somewhere
};

void PrintTo(const RimCase& c, std::ostream* os) {
    *os << c.name;
}

class Rims : public ::testing::TestWithParam<RimCase> {};

// Every shape kind that extrudes with edges, with fillets and chamfers at the top, the bottom
// and both: the bands come out as strips. Where the rings' facets match, the rims lie within
// 0.005 mm of the planar trapezoids between them and the volume is theirs; elsewhere the volume
// is that of the same bands triangulated by the reference engine.
TEST_P(Rims, BandsAreStripsAndVolumesThoseOfTheRings) {
    const RimCase& c = GetParam();
    const bool reference = !c.matching && solid::test::oracle_available();
    if (!c.matching && !reference)
        std::fprintf(stderr, "the test oracle (tests/oracle/node_modules) is not installed: "
                             "%s's volumes go unchecked\n", c.name);
    const std::optional<EdgeFinish> fillet = EdgeFinish{EdgeFinish::Kind::Fillet, 1.5};
    const std::optional<EdgeFinish> chamfer = EdgeFinish{EdgeFinish::Kind::Chamfer, 0.8};
    const std::pair<std::optional<EdgeFinish>, std::optional<EdgeFinish>> finishes[] = {
        {fillet, std::nullopt}, {std::nullopt, chamfer}, {chamfer, fillet}, {fillet, fillet}};
    const double height = 6;
    for (const auto& [top, bottom] : finishes) {
        SCOPED_TRACE(std::string(top ? "top " : "") + (bottom ? "bottom" : ""));
        EdgeSettings settings;
        settings.top = top;
        settings.bottom = bottom;
        auto solid = extrude_with_edges(c.section, height, settings);
        ASSERT_TRUE(solid) << solid.error();
        const std::vector<TestLayer> ends[2] = {test_layers(c.section, top ? &*top : nullptr),
                                                test_layers(c.section, bottom ? &*bottom : nullptr)};
        const double z_end[2] = {height / 2, -height / 2}, direction[2] = {-1, 1};
        const solid::Mesh64 mesh = solid->to_mesh();
        EXPECT_EQ(strip_fault(mesh, ends, z_end, direction, c.pinches), "");
        double outline = 0;
        for (const Points& ring : ends[0][0].rings) outline += shoelace(ring);
        if (c.matching) {
            EXPECT_LE(rim_deviation(mesh, ends, z_end, direction), 0.005);
            const double straight = height - ends[0][0].rise - ends[1][0].rise;
            const double expected =
                outline * straight + prismatoid_sum(ends[0]) + prismatoid_sum(ends[1]);
            EXPECT_NEAR(solid->volume(), expected, 1e-9 * expected);
        } else if (reference) {
            nlohmann::json requests = band_requests(ends[0]);
            for (nlohmann::json& r : band_requests(ends[1])) requests.push_back(std::move(r));
            const nlohmann::json answers =
                nlohmann::json::parse(solid::test::run_oracle(requests.dump()), nullptr, false);
            ASSERT_TRUE(answers.is_array() && answers.size() == requests.size());
            const double expected = outline * height - reference_cut_volume(ends[0], answers, 0) -
                                    reference_cut_volume(ends[1], answers, ends[0].size() - 1);
            EXPECT_NEAR(solid->volume(), expected, 1e-6 * expected);
        }
    }
}

solid::CrossSection text_section(const char* text, double size, const char* font) {
    auto section = text_outline(text, size, TextAlign::Left, font);
    if (!section) ADD_FAILURE() << section.error();
    return section ? *section : solid::CrossSection();
}

// An outline as a drawing brings it: a flattened ellipse wound clockwise (as drawings with y
// down are) with an off-centre round hole wound the same way, under the even-odd rule.
solid::CrossSection imported_section() {
    solid::Polygons rings(2);
    for (int i = 0; i < 90; ++i) {
        const double a = -2 * pi * i / 90;
        rings[0].push_back({14 * std::cos(a), 9 * std::sin(a)});
    }
    for (int i = 0; i < 40; ++i) {
        const double a = -2 * pi * i / 40;
        rings[1].push_back({5 + 3 * std::cos(a), 1 + 3 * std::sin(a)});
    }
    return solid::CrossSection(rings, solid::FillRule::EvenOdd);
}

solid::CrossSection rounded_box(double x, double y, double r) {
    const int n = offset_segments(r);
    using solid::JoinType;
    return outline_cross_section(rectangle_points(x, y))
        .offset(-r, JoinType::Round, 2.0, n)
        .offset(r, JoinType::Round, 2.0, n);
}

INSTANTIATE_TEST_SUITE_P(
    ShapeKinds, Rims,
    ::testing::Values(
        RimCase{"cylinder_8", solid::CrossSection::circle(8, 8), true},
        RimCase{"cylinder_48", solid::CrossSection::circle(8, 48), true},
        RimCase{"cylinder_96", solid::CrossSection::circle(10, 96), true},
        RimCase{"polygon", outline_cross_section(regular_polygon_points(6, 9)), true},
        RimCase{"cornered_box", rounded_box(30, 20, 3), true},
        RimCase{"tube", solid::CrossSection::circle(10, 96) - solid::CrossSection::circle(6, 96),
                false},
        RimCase{"star", outline_cross_section(star_points(12, 12, 7)), false},
        RimCase{"box", outline_cross_section(rectangle_points(30, 20)), true},
        RimCase{"text", text_section("Qe8", 40, "sans"), false},
        RimCase{"sans_ag", text_section("ag", 40, "sans"), false, true},
        RimCase{"serif_ag", text_section("ag", 40, "serif"), false, true},
        RimCase{"mono_ag", text_section("ag", 40, "mono"), false, true},
        RimCase{"rounded_ag", text_section("ag", 40, "rounded"), false, true},
        RimCase{"script_ag", text_section("ag", 40, "script"), false, true},
        RimCase{"stencil_ag", text_section("ag", 40, "stencil"), false, true},
        RimCase{"imported_outline", imported_section(), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Edges, SameMeshOnAnyNumberOfThreads) {
    const json::Value shape = parse(
        R"({"kind":"star","points":40,"outer":20,"inner":12,"height":6,"corners":0.5,)"
        R"("edges":{"top":{"kind":"fillet","size":1.5},"bottom":{"kind":"chamfer","size":1}}})");
    std::vector<solid::Mesh64> meshes;
    for (int threads : {1, 2, 8}) {
        tbb::task_arena arena(threads);
        arena.execute([&] {
            auto solid = parse_shape(shape);
            ASSERT_TRUE(solid) << solid.error();
            meshes.push_back(solid->to_mesh());
        });
    }
    ASSERT_EQ(meshes.size(), 3u);
    for (std::size_t i = 1; i < meshes.size(); ++i) {
        EXPECT_EQ(meshes[i].vert_properties, meshes[0].vert_properties);
        EXPECT_EQ(meshes[i].tri_verts, meshes[0].tri_verts);
    }
}

TEST(Edges, SettingsReadWithDefaults) {
    auto none = read_edge_settings(parse(R"({"edges":{"top":null},"corners":null})"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->has_treatment());
    auto both = read_edge_settings(parse(
        R"({"corners":2,"edges":{"top":{"kind":"fillet","size":1,"x":0},"bottom":{"kind":"chamfer","size":0.5}}})"));
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->corners, 2);
    EXPECT_EQ(both->top->kind, EdgeFinish::Kind::Fillet);
    EXPECT_EQ(both->bottom->size, 0.5);
}

TEST(Edges, AppendRingsNumbersLayersInOrder) {
    std::vector<std::array<double, 3>> vertices{{9, 9, 9}};
    const std::vector<EdgeLayer> layers{{{{{0, 0}, {1, 0}, {0, 1}}, {{5, 5}, {6, 5}, {5, 6}}}, 2},
                                        {{{{0.5, 0.5}, {1, 0.5}, {0.5, 1}}}, 1}};
    EXPECT_EQ(append_rings(layers, vertices), (std::vector<std::uint32_t>{1, 7}));
    ASSERT_EQ(vertices.size(), 10u);
    EXPECT_EQ(vertices[4], (std::array<double, 3>{5, 5, 2}));
    EXPECT_EQ(vertices[9], (std::array<double, 3>{0.5, 1, 1}));
}

TEST(Edges, SegmentRule) {
    EXPECT_EQ(offset_segments(0), 8);
    EXPECT_EQ(offset_segments(0.01), 8);
    EXPECT_EQ(offset_segments(2), 45);
    EXPECT_EQ(offset_segments(1000), 96);
}

TEST(Edges, CleaningDropsRepeatsAndSlivers) {
    const solid::Polygons polygons{
        {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1e-10}},  // a repeat and a closing near-repeat
        {{0, 0}, {1, 0}, {2, 1e-13}},                  // no area
        {{0, 0}, {1, 0}}};
    const auto rings = clean_rings(polygons);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], (Points{{0, 0}, {1, 0}, {1, 1}}));
}

// What insets leave below the offsets' 0.005 mm: a corner a few micrometres from its
// neighbour, one a fraction of a micrometre off the line through its neighbours, a spike back
// along an edge, a corner on the line where the ring starts. A corner 1 µm off a 10 mm line
// stays: dropping it would move the area by 0.005 mm².
TEST(Edges, CleaningDropsCornersFinerThanTheOffsets) {
    const Points square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct {
        const char* name;
        solid::SimplePolygon ring;
        Points kept;
    } cases[] = {
        {"step", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {4.997, 10.002}, {0, 10}}, square},
        {"kink", {{0, 0}, {10, 0}, {10, 10}, {5, 10.00005}, {0, 10}}, square},
        {"spike", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {7, 10}, {0, 10}}, square},
        {"seam", {{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
         {{10, 0}, {10, 10}, {0, 10}, {0, 0}}},
        {"corner", {{0, 0}, {10, 0}, {10, 10}, {5, 10.001}, {0, 10}},
         {{0, 0}, {10, 0}, {10, 10}, {5, 10.001}, {0, 10}}},
    };
    for (const auto& c : cases) {
        const auto rings = clean_rings({c.ring});
        ASSERT_EQ(rings.size(), 1u) << c.name;
        EXPECT_EQ(rings[0], c.kept) << c.name;
    }
}

// Shapes whose height moves (as in a drag) reuse the triangulations of their bands; each
// mesh, with the memo full of the shapes before it, is the mesh made with no memo at all, and a
// shape whose outline moves too finds nothing it should not.
TEST(Edges, RememberedBandsMakeTheMeshesClippedAfresh) {
    struct Shape {
        solid::CrossSection section;
        EdgeSettings settings;
        double height;
    };
    EdgeSettings both = top_only(EdgeFinish::Kind::Fillet, 1.5);
    both.bottom = EdgeFinish{EdgeFinish::Kind::Chamfer, 1};
    both.corners = 2;
    const std::vector<Shape> drag = {
        {square(20), top_only(EdgeFinish::Kind::Fillet, 2), 10},
        {square(20), top_only(EdgeFinish::Kind::Fillet, 2), 11},
        {square(20), top_only(EdgeFinish::Kind::Fillet, 2), 12.5},
        {square(21), top_only(EdgeFinish::Kind::Fillet, 2), 12.5},  // the outline moved
        {square(20), top_only(EdgeFinish::Kind::Chamfer, 2), 12.5},  // the finish changed
        {outline_cross_section(star_points(40, 30, 24)), both, 8},
        {outline_cross_section(star_points(40, 30, 24)), both, 9},
        {solid::CrossSection::circle(10, 96), both, 6},
        {square(20), top_only(EdgeFinish::Kind::Fillet, 2), 10},  // back to the first
    };
    auto mesh_of = [](const Shape& shape, bool remember) {
        EdgeSettings settings = shape.settings;
        settings.remember_bands = remember;
        auto solid = extrude_with_edges(shape.section, shape.height, settings);
        EXPECT_TRUE(solid) << solid.error();
        const auto mesh = solid ? solid->to_mesh() : solid::Mesh64{};
        return std::pair{mesh.vert_properties, mesh.tri_verts};
    };
    std::vector<std::pair<std::vector<double>, std::vector<std::uint64_t>>> afresh;
    for (const auto& shape : drag) afresh.push_back(mesh_of(shape, false));
    for (std::size_t i = 0; i < drag.size(); ++i) {
        SCOPED_TRACE(i);
        const auto remembered = mesh_of(drag[i], true);
        EXPECT_FALSE(remembered.second.empty());
        EXPECT_TRUE(remembered == afresh[i]);
    }
}

}  // namespace
}  // namespace tl::kernel::tests
