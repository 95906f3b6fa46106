// Edge rounding and chamfers: an outline's end layers inset along the finish's profile, the
// bands between consecutive layers triangulated, the straight wall, and the closed mesh.
#include "tl-kernel/edges.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <numbers>
#include <set>
#include <unordered_map>

#include "../json_lookup.hpp"
#include "refuse.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::kernel {
namespace {

using shapes::refuse;

using solid::CrossSection;
using Tri = std::array<std::uint32_t, 3>;

constexpr const char* cannot_finish = "could not finish the edges of this outline";

ShapeResult<std::optional<EdgeFinish>> read_finish(const json::Value& edges, const char* end) {
    const json::Value* value = given(edges, end);
    if (!value) return std::optional<EdgeFinish>();
    const json::Value* kind = member(*value, "kind");
    EdgeFinish finish;
    if (kind && kind->is_string() && kind->as_string() == "fillet") {
        finish.kind = EdgeFinish::Kind::Fillet;
    } else if (kind && kind->is_string() && kind->as_string() == "chamfer") {
        finish.kind = EdgeFinish::Kind::Chamfer;
    } else {
        return refuse("an edge's kind must be fillet or chamfer");
    }
    const json::Value* size = member(*value, "size");
    if (!size) return refuse("an edge needs a size");
    if (!is_finite_number(*size, finish.size)) return refuse("edge size must be a number");
    return std::optional<EdgeFinish>(finish);
}

double doubled_area(const Points& ring) {
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& [x0, y0] = ring[i];
        const auto& [x1, y1] = ring[(i + 1) % ring.size()];
        sum += x0 * y1 - x1 * y0;
    }
    return sum;
}

std::pair<std::size_t, std::size_t> outer_and_holes(const std::vector<Points>& rings) {
    std::size_t outer = 0, holes = 0;
    for (const Points& ring : rings) ++(doubled_area(ring) > 0 ? outer : holes);
    return {outer, holes};
}

std::vector<Points> rings_of(const CrossSection& section) {
    return clean_rings(section.to_polygons());
}

ShapeResult<EdgeLayer> inset_layer(const CrossSection& section, Point2 profile, double z_end,
                                   double direction) {
    const auto [inset, rise] = profile;
    const CrossSection shrunk =
        section.offset(-inset, solid::JoinType::Round, 2.0, offset_segments(inset));
    EdgeLayer layer{rings_of(shrunk), z_end + direction * rise};
    if (layer.rings.empty()) return refuse("the edge is larger than the shape allows");
    return layer;
}

ShapeResult<std::vector<EdgeLayer>> end_layers(const CrossSection& section,
                                               const std::vector<Points>& rings,
                                               const std::optional<EdgeFinish>& finish,
                                               double z_end, double direction) {
    Points profile{{0, 0}};
    if (finish && finish->kind == EdgeFinish::Kind::Chamfer) {
        const double s = finish->size;
        profile.clear();
        for (int i = 0; i < 3; ++i) profile.emplace_back(i * s * 0.5, s - i * s * 0.5);
    } else if (finish) {
        const double s = finish->size;
        profile.clear();
        for (int i = 0; i <= 6; ++i) {
            const double theta = i * (std::numbers::pi / 2) / 6;
            profile.emplace_back(s * (1 - std::cos(theta)), s * (1 - std::sin(theta)));
        }
    }
    std::vector<ShapeResult<EdgeLayer>> layers(profile.size(), refuse(cannot_finish));
    layers[0] = EdgeLayer{rings, z_end + direction * profile[0].second};
    parallel::parallel_tasks(profile.size() - 1, [&](std::size_t k) {
        layers[k + 1] = inset_layer(section, profile[k + 1], z_end, direction);
    });
    std::vector<EdgeLayer> out;
    out.reserve(layers.size());
    for (auto& layer : layers) {
        if (!layer) return std::unexpected(std::move(layer.error()));
        out.push_back(std::move(*layer));
    }
    return out;
}

double turn(const solid::Vec2& a, const solid::Vec2& b, const solid::Vec2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

void repair_flat_triangles(std::vector<Tri>& triangles, const solid::Polygons& polygons,
                           std::uint32_t first_layer_points) {
    std::vector<solid::Vec2> points;
    for (const auto& ring : polygons) points.insert(points.end(), ring.begin(), ring.end());
    auto layer = [&](std::uint32_t p) { return p < first_layer_points ? 0 : 1; };
    auto flat = [&](const Tri& t) {
        return layer(t[0]) == layer(t[1]) && layer(t[1]) == layer(t[2]);
    };
    if (std::none_of(triangles.begin(), triangles.end(), flat)) return;

    auto edge = [](std::uint32_t a, std::uint32_t b) {
        return (static_cast<std::uint64_t>(a) << 32) | b;
    };
    std::unordered_map<std::uint64_t, std::size_t> owner;
    owner.reserve(triangles.size() * 3);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int e = 0; e < 3; ++e) owner[edge(triangles[t][e], triangles[t][(e + 1) % 3])] = t;
    }
    auto set_edges = [&](std::size_t t, bool add) {
        for (int e = 0; e < 3; ++e) {
            const std::uint64_t k = edge(triangles[t][e], triangles[t][(e + 1) % 3]);
            if (add) {
                owner[k] = t;
            } else {
                owner.erase(k);
            }
        }
    };
    // Triangles t and n, which share an edge, become `first` and `second`.
    auto replace = [&](std::size_t t, std::size_t n, const Tri& first, const Tri& second) {
        set_edges(t, false);
        set_edges(n, false);
        triangles[t] = first;
        triangles[n] = second;
        set_edges(t, true);
        set_edges(n, true);
    };
    // Whether a flat triangle can turn depends only on it and its three neighbours, so after a
    // turn only the triangles across the turned pair's four outer edges need another look. They
    // are looked at in the order of passes over the triangles in index order, each pass taking
    // up from the turn where a repeated pass would: one above the turn still in this pass, one
    // below it in the next. Each turn leaves one flat triangle fewer, so this ends.
    const auto count = static_cast<std::uint64_t>(triangles.size());
    std::set<std::uint64_t> queue;  // pass × count + triangle
    std::vector<std::pair<std::uint32_t, std::uint32_t>> joints;  // edges across the layers by turns
    for (std::size_t t = 0; t < triangles.size(); ++t)
        if (flat(triangles[t])) queue.insert(t);
    while (!queue.empty()) {
        const std::uint64_t key = *queue.begin();
        queue.erase(queue.begin());
        const std::uint64_t pass = key / count;
        const std::size_t t = key % count;
        if (!flat(triangles[t])) continue;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t u = triangles[t][e], v = triangles[t][(e + 1) % 3],
                                w = triangles[t][(e + 2) % 3];
            auto found = owner.find(edge(v, u));
            if (found == owner.end()) continue;
            const std::size_t n = found->second;
            std::uint32_t m = triangles[n][0];
            for (std::uint32_t corner : triangles[n]) {
                if (corner != u && corner != v) m = corner;
            }
            if (layer(m) == layer(w)) continue;
            if (!(turn(points[w], points[m], points[v]) > 0 &&
                  turn(points[m], points[w], points[u]) > 0))
                continue;
            replace(t, n, {w, u, m}, {m, v, w});
            joints.push_back({w, m});
            for (const auto& [a, b] : {std::pair{w, u}, {u, m}, {m, v}, {v, w}}) {
                if (layer(a) != layer(b)) joints.push_back({a, b});
                const auto across = owner.find(edge(b, a));
                if (across == owner.end() || !flat(triangles[across->second])) continue;
                const std::size_t s = across->second;
                queue.insert((s > t ? pass : pass + 1) * count + s);
            }
            break;
        }
    }

    // A turn joins the flat triangle's far corner to whichever corner lay across, so a fan of
    // flat triangles turned one by one ends joined to one corner of the other layer, however far
    // along that layer's edge it lies. Such a joint turns again while its pair's other diagonal
    // is shorter, joins the two layers too and leaves both triangles counter-clockwise; each
    // turn shortens the edges' total, so this ends.
    auto third = [&](std::size_t t, std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t corner : triangles[t])
            if (corner != a && corner != b) return corner;
        return triangles[t][0];
    };
    auto length = [&](std::uint32_t a, std::uint32_t b) {
        const double dx = points[a].x - points[b].x, dy = points[a].y - points[b].y;
        return dx * dx + dy * dy;
    };
    for (std::size_t next = 0; next < joints.size(); ++next) {
        const auto [a, b] = joints[next];
        const auto here = owner.find(edge(a, b)), there = owner.find(edge(b, a));
        if (here == owner.end() || there == owner.end()) continue;
        const std::size_t t = here->second, n = there->second;
        const std::uint32_t c = third(t, a, b), d = third(n, a, b);
        if (layer(c) == layer(d) || !(length(c, d) < length(a, b))) continue;
        if (!(turn(points[c], points[a], points[d]) > 0 && turn(points[d], points[b], points[c]) > 0))
            continue;
        replace(t, n, {c, a, d}, {d, b, c});
        for (const auto& [p, q] : {std::pair{a, d}, {d, b}, {b, c}, {c, a}})
            if (layer(p) != layer(q)) joints.push_back({p, q});
    }
}

namespace {

// The band triangulations of recent shapes. A band's triangles depend only on its rings in the
// plane, never on the shape's height or place, so a drag of an edged outline's height (or of
// anything that leaves the outline alone) finds every band here instead of clipping its ears
// again. An entry holds its rings and is found only by rings equal bit for bit, so a hit is the
// triangulation the clipper would make.
class BandMemo {
  public:
    static constexpr std::size_t capacity = 64;

    std::optional<std::vector<Tri>> find(std::uint64_t hash, const solid::Polygons& polygons,
                                         std::optional<std::uint32_t> repair) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->hash != hash || it->repair != repair || !same_bits(it->polygons, polygons))
                continue;
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().triangles;
        }
        return std::nullopt;
    }
    void keep(std::uint64_t hash, solid::Polygons polygons, std::optional<std::uint32_t> repair,
              std::vector<Tri> triangles) {
        std::list<Entry> dropped;  // freed after the lock
        std::lock_guard lock(mutex_);
        entries_.push_front({hash, std::move(polygons), repair, std::move(triangles)});
        if (entries_.size() > capacity) dropped.splice(dropped.end(), entries_, std::prev(entries_.end()));
    }

    static bool same_bits(const solid::Polygons& a, const solid::Polygons& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].size() != b[i].size()) return false;
            if (!a[i].empty() &&
                std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(solid::Vec2)) != 0)
                return false;
        }
        return true;
    }

  private:
    struct Entry {
        std::uint64_t hash;
        solid::Polygons polygons;
        std::optional<std::uint32_t> repair;
        std::vector<Tri> triangles;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

BandMemo& band_memo() {
    static BandMemo memo;
    return memo;
}

// FNV-1a over the rings' bits and the repair point.
std::uint64_t band_hash(const solid::Polygons& polygons, std::optional<std::uint32_t> repair) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (const auto& ring : polygons) {
        const std::uint64_t n = ring.size();
        mix(&n, sizeof n);
        if (!ring.empty()) mix(ring.data(), ring.size() * sizeof(solid::Vec2));
    }
    const std::uint64_t r = repair ? *repair + 1ull : 0;
    mix(&r, sizeof r);
    return h;
}

// The band's triangles over its polygons' points, flat ones repaired from `repair` on (the
// first point of the next layer) when there is a next layer.
ShapeResult<std::vector<Tri>> band_triangles(solid::Polygons polygons,
                                             std::optional<std::uint32_t> repair, bool remember) {
    const std::uint64_t hash = remember ? band_hash(polygons, repair) : 0;
    if (remember)
        if (auto hit = band_memo().find(hash, polygons, repair)) return std::move(*hit);
    auto triangles = solid::triangulate_polygons(polygons, -1);
    if (!triangles || triangles->empty()) return refuse(cannot_finish);
    if (repair) repair_flat_triangles(*triangles, polygons, *repair);
    if (remember) band_memo().keep(hash, std::move(polygons), repair, *triangles);
    return std::move(*triangles);
}

ShapeResult<std::vector<Tri>> triangulate_band(const EdgeLayer& layer, const EdgeLayer* next,
                                               std::uint32_t first, std::uint32_t next_first,
                                               bool top, bool remember) {
    solid::Polygons polygons;
    std::vector<std::uint32_t> vertex;  // polygon point → mesh vertex
    for (const Points& ring : layer.rings) {
        solid::SimplePolygon polygon;
        for (const auto& [x, y] : ring) {
            polygon.push_back({x, y});
            vertex.push_back(first++);
        }
        polygons.push_back(std::move(polygon));
    }
    const auto layer_points = static_cast<std::uint32_t>(vertex.size());
    if (next) {
        for (const Points& ring : next->rings) {
            const auto g = static_cast<std::uint32_t>(ring.size());
            solid::SimplePolygon polygon;
            for (std::uint32_t p = 0; p < g; ++p) {
                const auto& [x, y] = ring[g - 1 - p];
                polygon.push_back({x, y});
                vertex.push_back(next_first + g - 1 - p);
            }
            next_first += g;
            polygons.push_back(std::move(polygon));
        }
    }
    auto triangles = band_triangles(std::move(polygons),
                                    next ? std::optional<std::uint32_t>(layer_points) : std::nullopt,
                                    remember);
    if (!triangles) return std::unexpected(std::move(triangles.error()));
    for (Tri& t : *triangles) {
        t = {vertex[t[0]], vertex[t[1]], vertex[t[2]]};
        if (!top) std::swap(t[1], t[2]);
    }
    return std::move(*triangles);
}

}  // namespace

ShapeResult<EdgeSettings> read_edge_settings(const json::Value& shape,
                                             const ShapeOptions& options) {
    EdgeSettings settings;
    settings.remember_bands = options.remember_bands;
    const json::Value* edges = given(shape, "edges");
    if (edges && !edges->is_object())
        return refuse("edges must be {\"top\": \xE2\x80\xA6, \"bottom\": \xE2\x80\xA6}");
    if (const json::Value* corners = given(shape, "corners")) {
        if (!is_finite_number(*corners, settings.corners))
            return refuse("corners must be a number");
    }
    if (edges) {
        auto top = read_finish(*edges, "top");
        if (!top) return std::unexpected(std::move(top.error()));
        auto bottom = read_finish(*edges, "bottom");
        if (!bottom) return std::unexpected(std::move(bottom.error()));
        settings.top = *top;
        settings.bottom = *bottom;
    }
    return settings;
}

int offset_segments(double r) {
    const double c = std::clamp(1 - 0.005 / std::fabs(r), -1.0, 1.0);
    const double n = std::ceil(2 * std::numbers::pi / (2 * std::acos(c)));
    return static_cast<int>(std::clamp(n, 8.0, 96.0));
}

std::vector<Points> clean_rings(const solid::Polygons& polygons) {
    // An inset leaves corners nanometres to micrometres from their neighbour (the two ends of
    // a join on a gently curved outline, a step where two pieces of a glyph meet), finer than
    // the 0.005 mm the rounded offsets keep their chords to, and corners a fraction of a
    // micrometre off the line through their neighbours (a long edge with a kink, a spike that
    // comes back along itself). They add nothing to the shape, but a band triangle over three
    // of them lies flat in one layer with no room to turn. The line's tolerance stays small:
    // a corner at the end of a long edge moves the area by the edge's length times it.
    constexpr double close = 0.005, straight = 1e-4;
    auto near = [](const Point2& a, const Point2& b) {
        const double dx = a.first - b.first, dy = a.second - b.second;
        return dx * dx + dy * dy < close * close;
    };
    // Whether b lies within `straight` of the line through a and c.
    auto on_line = [](const Point2& a, const Point2& b, const Point2& c) {
        const double ux = c.first - a.first, uy = c.second - a.second;
        const double vx = b.first - a.first, vy = b.second - a.second;
        const double cross = ux * vy - uy * vx;
        return cross * cross < straight * straight * (ux * ux + uy * uy);
    };
    std::vector<Points> rings;
    for (const auto& polygon : polygons) {
        Points ring;
        for (const auto& p : polygon) {
            const Point2 q{p.x, p.y};
            if (!ring.empty() && near(ring.back(), q)) continue;
            while (ring.size() >= 2 && on_line(ring[ring.size() - 2], ring.back(), q))
                ring.pop_back();
            if (ring.empty() || !near(ring.back(), q)) ring.push_back(q);
        }
        // The same across the seam, from both sides, until nothing changes.
        for (bool changed = true; changed && ring.size() >= 3;) {
            changed = false;
            if (near(ring.back(), ring.front())) {
                ring.pop_back();
                changed = true;
            } else if (on_line(ring[ring.size() - 2], ring.back(), ring.front())) {
                ring.pop_back();
                changed = true;
            } else if (on_line(ring.back(), ring.front(), ring[1])) {
                ring.erase(ring.begin());
                changed = true;
            }
        }
        if (ring.size() >= 3 && std::fabs(doubled_area(ring)) > 1e-12)
            rings.push_back(std::move(ring));
    }
    return rings;
}

std::vector<std::uint32_t> append_rings(std::span<const EdgeLayer> layers,
                                        std::vector<std::array<double, 3>>& vertices) {
    std::vector<std::uint32_t> firsts;
    for (const EdgeLayer& layer : layers) {
        firsts.push_back(static_cast<std::uint32_t>(vertices.size()));
        for (const Points& ring : layer.rings) {
            for (const auto& [x, y] : ring) vertices.push_back({x, y, layer.z});
        }
    }
    return firsts;
}

ShapeResult<solid::Solid> extrude_with_edges(const CrossSection& given_section, double height,
                                             const EdgeSettings& settings) {
    if (!(height > 0.0001) || height == HUGE_VAL) return refuse("dimensions must be positive");
    if (settings.corners < 0) return refuse("corners must be 0 or more");
    CrossSection section = given_section;
    if (settings.corners > 0) {
        const double r = settings.corners;
        const int n = offset_segments(r);
        using solid::JoinType;
        const CrossSection rounded = section.offset(-r, JoinType::Round, 2.0, n)
                                         .offset(r, JoinType::Round, 2.0, n)
                                         .offset(r, JoinType::Round, 2.0, n)
                                         .offset(-r, JoinType::Round, 2.0, n);
        if (rounded.is_empty() ||
            outer_and_holes(rings_of(rounded)) != outer_and_holes(rings_of(section)))
            return refuse("the corners are larger than the shape allows");
        section = rounded;
    }
    if (!settings.top && !settings.bottom)
        return solid::Solid::extrude(section, height).translate({0, 0, -height / 2});

    for (const auto* finish : {&settings.top, &settings.bottom}) {
        if (*finish && (!((*finish)->size > 0.0001) || (*finish)->size == HUGE_VAL))
            return refuse("edge sizes must be positive");
    }
    const double top_size = settings.top ? settings.top->size : 0;
    const double bottom_size = settings.bottom ? settings.bottom->size : 0;
    if (top_size + bottom_size > height + 1e-9)
        return refuse("the top and bottom edges together are taller than the shape");
    const std::vector<Points> rings = rings_of(section);
    if (rings.empty()) return refuse("the outline encloses no area");

    ShapeResult<std::vector<EdgeLayer>> top = refuse(cannot_finish), bottom = refuse(cannot_finish);
    parallel::parallel_invoke(
        [&] { top = end_layers(section, rings, settings.top, height / 2, -1); },
        [&] { bottom = end_layers(section, rings, settings.bottom, -height / 2, 1); });
    if (!top) return std::unexpected(std::move(top.error()));
    if (!bottom) return std::unexpected(std::move(bottom.error()));

    std::vector<std::array<double, 3>> vertices;
    std::vector<std::uint32_t> top_first = append_rings(*top, vertices);
    std::vector<std::uint32_t> bottom_first{0};
    const std::vector<std::uint32_t> rest = append_rings(std::span(*bottom).subspan(1), vertices);
    bottom_first.insert(bottom_first.end(), rest.begin(), rest.end());
    const bool wall = top->front().z - bottom->front().z > 1e-9;
    if (wall) {
        bottom_first[0] = append_rings(std::span(*bottom).first(1), vertices)[0];
    } else {
        bottom_first[0] = top_first[0];
    }

    struct Band {
        const EdgeLayer* layer;
        const EdgeLayer* next;
        std::uint32_t first, next_first;
        bool top;
    };
    std::vector<Band> bands;
    for (const auto& [layers, firsts, is_top] :
         {std::tuple{&*top, &top_first, true}, std::tuple{&*bottom, &bottom_first, false}}) {
        for (std::size_t j = 0; j < layers->size(); ++j) {
            const bool last = j + 1 == layers->size();
            bands.push_back({&(*layers)[j], last ? nullptr : &(*layers)[j + 1], (*firsts)[j],
                             last ? 0 : (*firsts)[j + 1], is_top});
        }
    }
    std::vector<ShapeResult<std::vector<Tri>>> pieces(bands.size(), refuse(cannot_finish));
    const bool remember = settings.remember_bands;
    parallel::parallel_tasks(bands.size(), [&](std::size_t i) {
        const Band& b = bands[i];
        pieces[i] = triangulate_band(*b.layer, b.next, b.first, b.next_first, b.top, remember);
    });
    std::vector<Tri> triangles;
    for (auto& piece : pieces) {
        if (!piece) return std::unexpected(std::move(piece.error()));
        triangles.insert(triangles.end(), piece->begin(), piece->end());
    }
    if (wall) {
        std::uint32_t offset = 0;
        for (const Points& ring : rings) {
            const auto g = static_cast<std::uint32_t>(ring.size());
            for (std::uint32_t k = 0; k < g; ++k) {
                const std::uint32_t k1 = (k + 1) % g;
                const std::uint32_t b0 = bottom_first[0] + offset + k,
                                    b1 = bottom_first[0] + offset + k1;
                const std::uint32_t t0 = top_first[0] + offset + k, t1 = top_first[0] + offset + k1;
                triangles.push_back({b0, b1, t1});
                triangles.push_back({b0, t1, t0});
            }
            offset += g;
        }
    }
    auto built = mesh_to_solid(std::move(vertices), std::move(triangles));
    if (!built) return refuse(cannot_finish);
    return built;
}

}  // namespace tl::kernel
