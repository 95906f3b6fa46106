// An object's measure: volume, area, bodies and box of its parts united.
//
// Filaments never overlap, so where two parts meet they only touch: their union is the parts
// side by side with the faces they share taken away, and the pieces on the two sides of a
// shared face joined into one. That is measured from the parts' own pieces and the area of
// the faces they share, found by a scan of the triangles where the pieces' boxes meet, with
// no Boolean over the whole object (a Boolean costs time in proportion to the whole mesh,
// however small the touching region). Where the touching is not clear-cut — faces facing
// each other that nearly but not quite coincide, or a contact too small to tell apart from
// rounding — the parts are united as before, so the answer stays the union's.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

#include "tl-base/disjoint_sets.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-kernel/report.hpp"
#include "tl-kernel/solid_status.hpp"

namespace tl::kernel {
namespace {

using solid::Box;
using solid::Vec3;

constexpr double piece_volume = 1e-6;
// Relative to the magnitude of the coordinates: faces closer than this coincide (the engine
// merges points 100 times closer), faces facing each other closer than `near` without
// coinciding make the contact unclear, and shared areas up to `tiny` are rounding (parts that
// meet along an edge only), up to `unclear` too small to say whether the union joins them.
constexpr double coincide = 1e-10;
constexpr double near = 1e-6;
constexpr double tiny = 1e-12;
constexpr double unclear = 1e-8;

struct Piece {
    std::size_t part = 0;  // among the object's non-empty parts
    solid::Solid solid;
    double volume = 0, area = 0;
    std::optional<Box> box;
};

Box triangle_box(const Vec3& a, const Vec3& b, const Vec3& c) {
    return {{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
            {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
}

// Triangles of some pieces (three corners each) with their boxes, the piece each came from
// and the box of them all.
struct Triangles {
    std::vector<Vec3> corners;
    std::vector<Box> boxes;
    std::vector<std::uint32_t> owner;
    Box bounds{};
};

void add_triangles(Triangles& into, const std::vector<Vec3>& corners, std::uint32_t owner) {
    if (into.boxes.empty()) {
        const double inf = std::numeric_limits<double>::infinity();
        into.bounds = {{inf, inf, inf}, {-inf, -inf, -inf}};
    }
    Box& all = into.bounds;
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const Box box = triangle_box(corners[t], corners[t + 1], corners[t + 2]);
        into.boxes.push_back(box);
        into.owner.push_back(owner);
        all = {{std::min(all.min.x, box.min.x), std::min(all.min.y, box.min.y),
                std::min(all.min.z, box.min.z)},
               {std::max(all.max.x, box.max.x), std::max(all.max.y, box.max.y),
                std::max(all.max.z, box.max.z)}};
    }
    into.corners.insert(into.corners.end(), corners.begin(), corners.end());
}

// Closed boxes grown by `pad` on every side meet (boxes that only touch do).
bool meet(const Box& a, const Box& b, double pad) {
    return !(a.max.x + pad < b.min.x || b.max.x + pad < a.min.x || a.max.y + pad < b.min.y ||
             b.max.y + pad < a.min.y || a.max.z + pad < b.min.z || b.max.z + pad < a.min.z);
}

double magnitude(const Box& b) {
    return std::max({std::abs(b.min.x), std::abs(b.min.y), std::abs(b.min.z), std::abs(b.max.x),
                     std::abs(b.max.y), std::abs(b.max.z)});
}

double coord(Vec3 v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

using Polygon = std::vector<solid::Vec2>;

double signed_area(const Polygon& p) {
    double twice = 0;
    for (std::size_t i = 0; i < p.size(); ++i) twice += cross(p[i], p[(i + 1) % p.size()]);
    return twice / 2;
}

// The part of convex polygon `p` inside the counter-clockwise triangle `t`.
Polygon clip(Polygon p, const std::array<solid::Vec2, 3>& t) {
    for (int e = 0; e < 3 && !p.empty(); ++e) {
        const solid::Vec2 a = t[e], d = t[(e + 1) % 3] - a;
        Polygon out;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const solid::Vec2 u = p[i], v = p[(i + 1) % p.size()];
            const double su = cross(d, u - a), sv = cross(d, v - a);
            if (su >= 0) out.push_back(u);
            if ((su >= 0) != (sv >= 0)) out.push_back(u + (v - u) * (su / (su - sv)));
        }
        p = std::move(out);
    }
    return p;
}

// The area shared by triangle a and a triangle b that faces it, when the two lie in one plane
// (within `tolerance`); `close` is set when they face each other within `near_distance` and
// overlap without coinciding.
double shared_area(const Vec3* a, const Vec3* b, double tolerance, double near_distance,
                   double tiny_area, bool& close) {
    const Vec3 na = cross(a[1] - a[0], a[2] - a[0]), nb = cross(b[1] - b[0], b[2] - b[0]);
    const double la = length(na), lb = length(nb);
    if (!(la > 0) || !(lb > 0) || !(dot(na, nb) < 0)) return 0;
    // The larger triangle's plane is the better defined one: the other's corners are measured
    // against it.
    if (lb > la) return shared_area(b, a, tolerance, near_distance, tiny_area, close);
    double farthest = 0;
    for (int k = 0; k < 3; ++k) farthest = std::max(farthest, std::abs(dot(na, b[k] - a[0])) / la);
    if (!(farthest <= near_distance)) return 0;
    // Seen along a's largest normal component, a runs counter-clockwise and b clockwise.
    const int k = std::abs(na.x) >= std::abs(na.y) && std::abs(na.x) >= std::abs(na.z) ? 0
                  : std::abs(na.y) >= std::abs(na.z)                                   ? 1
                                                                                       : 2;
    const double nk = coord(na, k);
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    auto flat = [&](Vec3 v) {
        return nk > 0 ? solid::Vec2{coord(v, i), coord(v, j)}
                      : solid::Vec2{coord(v, j), coord(v, i)};
    };
    const Polygon pa{flat(a[0]), flat(a[1]), flat(a[2])};
    const std::array<solid::Vec2, 3> tb{flat(b[0]), flat(b[2]), flat(b[1])};
    const double area = signed_area(clip(pa, tb)) * la / std::abs(nk);
    if (!(area > tiny_area)) return 0;
    if (farthest > tolerance) {
        close = true;
        return 0;
    }
    return area;
}

// The area a piece shares with each of some smaller pieces (by owner), scanning the large
// piece's triangles (three corners each) near them against a grid of theirs; `close` as above.
std::vector<double> contact_areas(const std::vector<Vec3>& large, const Triangles& small,
                                  std::size_t owners, double tolerance, double near_distance,
                                  double tiny_area, bool& close) {
    std::vector<double> shared(owners, 0.0);
    const std::size_t n = small.boxes.size();
    if (n == 0 || large.empty()) return shared;
    const Box& g = small.bounds;
    const int cells = std::clamp(static_cast<int>(std::cbrt(static_cast<double>(n))), 1, 32);
    const Vec3 size = g.max - g.min;
    auto cell = [&](double v, double lo, double extent) {
        if (!(extent > 0)) return 0;
        return std::clamp(static_cast<int>((v - lo) / extent * cells), 0, cells - 1);
    };
    auto range = [&](const Box& b, std::array<int, 3>& lo, std::array<int, 3>& hi) {
        lo = {cell(b.min.x - near_distance, g.min.x, size.x),
              cell(b.min.y - near_distance, g.min.y, size.y),
              cell(b.min.z - near_distance, g.min.z, size.z)};
        hi = {cell(b.max.x + near_distance, g.min.x, size.x),
              cell(b.max.y + near_distance, g.min.y, size.y),
              cell(b.max.z + near_distance, g.min.z, size.z)};
    };
    auto index = [&](int x, int y, int z) {
        return (static_cast<std::size_t>(z) * cells + y) * cells + x;
    };
    const std::size_t total = static_cast<std::size_t>(cells) * cells * cells;
    std::vector<std::uint32_t> start(total + 1, 0), members;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::uint32_t> fill;
        if (pass == 1) {
            for (std::size_t c = 0; c < total; ++c) start[c + 1] += start[c];
            members.resize(start[total]);
            fill.assign(start.begin(), start.end() - 1);
        }
        for (std::size_t t = 0; t < n; ++t) {
            std::array<int, 3> lo, hi;
            range(small.boxes[t], lo, hi);
            for (int z = lo[2]; z <= hi[2]; ++z)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int x = lo[0]; x <= hi[0]; ++x) {
                        if (pass == 0)
                            ++start[index(x, y, z) + 1];
                        else
                            members[fill[index(x, y, z)]++] = static_cast<std::uint32_t>(t);
                    }
        }
    }

    std::vector<std::size_t> seen(n, std::numeric_limits<std::size_t>::max());
    for (std::size_t t = 0; t < large.size() / 3; ++t) {
        const Vec3* corners = &large[3 * t];
        const Box box = triangle_box(corners[0], corners[1], corners[2]);
        if (!meet(box, g, near_distance)) continue;
        std::array<int, 3> lo, hi;
        range(box, lo, hi);
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x) {
                    const std::size_t c = index(x, y, z);
                    for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) {
                        const std::uint32_t s = members[k];
                        if (seen[s] == t) continue;
                        seen[s] = t;
                        if (!meet(box, small.boxes[s], near_distance)) continue;
                        shared[small.owner[s]] +=
                            shared_area(corners, &small.corners[3 * s], tolerance, near_distance,
                                        tiny_area, close);
                    }
                }
    }
    return shared;
}

[[nodiscard]] std::expected<void, std::string> cancelled(const solid::ExecutionContext& context) {
    if (context.is_cancelled()) return std::unexpected(std::string(cancelled_sentence));
    return {};
}

// The box, volume, area and bodies of pieces measured one by one (`volumes` and `areas` per
// piece, `boxes` their boxes), pieces dropped at 1e-6 mm^3 or below; "this operation removed
// all material" when no kept piece has a box.
template <class Each>
std::expected<ObjectMeasure, std::string> sum_pieces(std::size_t count, Each&& each) {
    ObjectMeasure measure;
    const double inf = std::numeric_limits<double>::infinity();
    Box box{{inf, inf, inf}, {-inf, -inf, -inf}};
    bool has_box = false;
    std::uint64_t bodies = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [volume, area, piece_box] = each(i);
        if (!(std::abs(volume) > piece_volume)) continue;
        if (piece_box) {
            box = has_box ? box_union(box, *piece_box) : *piece_box;
            has_box = true;
        }
        measure.volume += volume;
        measure.area += area;
        if (volume > piece_volume) ++bodies;
    }
    if (!has_box) return std::unexpected("this operation removed all material");
    measure.min = {box.min.x, box.min.y, box.min.z};
    measure.max = {box.max.x, box.max.y, box.max.z};
    measure.bodies = bodies == 0 ? 1 : bodies;
    return measure;
}

void add_filament_volumes(const EvaluatedObject& object, ObjectMeasure& measure) {
    for (std::size_t i = 0; i < object.parts.size(); ++i)
        if (object.parts[i])
            measure.filament_volumes.emplace_back(static_cast<std::uint16_t>(i),
                                                  object.parts[i]->volume());
}

struct Outcome {
    double volume, area;
    std::optional<Box> box;
};

// The measure from the parts' pieces, or nothing when a contact is not clear-cut.
std::optional<std::expected<ObjectMeasure, std::string>> measure_touching(
    const EvaluatedObject& object, const solid::ExecutionContext& context) {
    std::vector<Piece> pieces;
    std::size_t part = 0;
    for (const auto& p : object.parts) {
        if (!p) continue;
        if (auto checked = check_solid(p->solid, context); !checked)
            return std::unexpected(std::move(checked.error()));
        for (solid::Solid& s : p->solid.decompose()) {
            if (auto checked = check_solid(s, context); !checked)
                return std::unexpected(std::move(checked.error()));
            Piece piece{part, s, s.volume(), s.surface_area(), s.bounding_box()};
            pieces.push_back(std::move(piece));
        }
        ++part;
    }

    // Pairs of pieces of different parts whose boxes meet, found by a sweep along x.
    double reach = 0;
    for (const Piece& p : pieces)
        if (p.box) reach = std::max(reach, magnitude(*p.box));
    const double tolerance = coincide * reach, near_distance = near * reach;
    const double tiny_area = tiny * reach * reach, unclear_area = unclear * reach * reach;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].box) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double xa = pieces[a].box->min.x, xb = pieces[b].box->min.x;
        return xa != xb ? xa < xb : a < b;
    });
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t u = 0; u < order.size(); ++u)
        for (std::size_t v = u + 1; v < order.size(); ++v) {
            const Piece &a = pieces[order[u]], &b = pieces[order[v]];
            if (b.box->min.x > a.box->max.x + near_distance) break;
            if (a.part != b.part && meet(*a.box, *b.box, near_distance))
                pairs.emplace_back(std::min(order[u], order[v]), std::max(order[u], order[v]));
        }
    std::sort(pairs.begin(), pairs.end());

    // Each pair is scanned from its piece of more triangles; all the pairs of one such piece
    // in one scan of its triangles.
    std::vector<std::vector<std::size_t>> smaller(pieces.size());
    for (const auto& [a, b] : pairs) {
        const bool a_larger = pieces[a].solid.num_tri() >= pieces[b].solid.num_tri();
        smaller[a_larger ? a : b].push_back(a_larger ? b : a);
    }
    tl::DisjointSets<std::size_t> sets(pieces.size());
    std::vector<double> removed(pieces.size(), 0);  // shared area, charged to the larger piece
    for (std::size_t large = 0; large < pieces.size(); ++large) {
        if (smaller[large].empty()) continue;
        if (auto stop = cancelled(context); !stop) return std::unexpected(std::move(stop.error()));
        Triangles small;
        for (std::size_t k = 0; k < smaller[large].size(); ++k)
            add_triangles(small, pieces[smaller[large][k]].solid.triangle_corners(),
                          static_cast<std::uint32_t>(k));
        bool close = false;
        const std::vector<double> shared =
            contact_areas(pieces[large].solid.triangle_corners(), small, smaller[large].size(),
                          tolerance, near_distance, tiny_area, close);
        if (close) return std::nullopt;
        for (std::size_t k = 0; k < shared.size(); ++k) {
            if (shared[k] > 0 && shared[k] <= unclear_area) return std::nullopt;
            if (shared[k] > 0) {
                sets.unite(large, smaller[large][k]);
                removed[large] += 2 * shared[k];
            }
        }
    }

    // One body per set of joined pieces, in the order of their first piece.
    std::vector<std::size_t> first_of(pieces.size(), pieces.size());
    std::vector<Outcome> bodies;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t root = sets.find(i);
        if (first_of[root] == pieces.size()) {
            first_of[root] = bodies.size();
            bodies.push_back({0, 0, std::nullopt});
        }
        Outcome& body = bodies[first_of[root]];
        body.volume += pieces[i].volume;
        body.area += pieces[i].area - removed[i];
        if (pieces[i].box)
            body.box = body.box ? box_union(*body.box, *pieces[i].box) : *pieces[i].box;
    }
    return sum_pieces(bodies.size(), [&](std::size_t i) { return bodies[i]; });
}

}  // namespace

std::expected<ObjectMeasure, std::string> measure_united(const EvaluatedObject& object,
                                                         const solid::ExecutionContext& context) {
    std::vector<solid::Solid> solids;
    for (const auto& part : object.parts)
        if (part) solids.push_back(part->solid);
    const solid::Solid all = union_solids(solids);
    if (auto checked = check_solid(all, context); !checked)
        return std::unexpected(std::move(checked.error()));
    const std::vector<solid::Solid> pieces = all.decompose();
    auto measure = sum_pieces(pieces.size(), [&](std::size_t i) {
        const double volume = pieces[i].volume();
        // Small pieces are dropped before their area and box are asked for.
        if (!(std::abs(volume) > piece_volume)) return Outcome{volume, 0, std::nullopt};
        return Outcome{volume, pieces[i].surface_area(), pieces[i].bounding_box()};
    });
    if (measure) add_filament_volumes(object, *measure);
    return measure;
}

std::expected<ObjectMeasure, std::string> measure_parts(const EvaluatedObject& object,
                                                        const solid::ExecutionContext& context) {
    auto touching = measure_touching(object, context);
    if (!touching) return measure_united(object, context);
    if (*touching) add_filament_volumes(object, **touching);
    return std::move(*touching);
}

std::expected<ObjectMeasure, std::string> measure_object(const EvaluatedObject& object,
                                                         const solid::ExecutionContext& context) {
    return object.measure.get([&] { return measure_parts(object, context); });
}

}  // namespace tl::kernel
