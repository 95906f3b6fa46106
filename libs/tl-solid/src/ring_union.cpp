// Runs of rings swept on their own, their regions united in a balanced tree.
#include "tl-solid/ring_union.hpp"

#include <algorithm>

namespace tl::solid {

namespace {

using Fault = std::unexpected<RingUnionFault>;

std::size_t points_of(const ClipperLib::Paths& paths) {
    std::size_t n = 0;
    for (const auto& p : paths) n += p.size();
    return n;
}

struct Box {
    ClipperLib::cInt x0, y0, x1, y1;
    bool misses(const Box& o) const { return x1 < o.x0 || x0 > o.x1 || y1 < o.y0 || y0 > o.y1; }
};

Box box_of(const ClipperLib::Paths& paths) {
    Box b{0, 0, -1, -1};
    bool first = true;
    for (const auto& path : paths)
        for (const auto& p : path) {
            if (first) b = {p.X, p.Y, p.X, p.Y}, first = false;
            b.x0 = std::min(b.x0, p.X), b.x1 = std::max(b.x1, p.X);
            b.y0 = std::min(b.y0, p.Y), b.y1 = std::max(b.y1, p.Y);
        }
    return b;
}

Box box_of(const ClipperLib::Path& path) {
    Box b{path.front().X, path.front().Y, path.front().X, path.front().Y};
    for (const auto& p : path) {
        b.x0 = std::min(b.x0, p.X), b.x1 = std::max(b.x1, p.X);
        b.y0 = std::min(b.y0, p.Y), b.y1 = std::max(b.y1, p.Y);
    }
    return b;
}

class Sweeper {
  public:
    explicit Sweeper(const RingUnionLimits& limits) : limits_(limits) {}

    // One Clipper sweep of `subject` (and `clip`); answers false, with `fault` set, when the
    // caller stopped or the result is over the cap.
    bool sweep(ClipperLib::ClipType op, const ClipperLib::Paths& subject, const ClipperLib::Paths* clip,
               ClipperLib::PolyFillType fill, ClipperLib::Paths& out) {
        if (limits_.stop && limits_.stop()) return fail(RingUnionFault::Stopped);
        ClipperLib::Clipper c;
        c.AddPaths(subject, ClipperLib::ptSubject, true);
        if (clip) c.AddPaths(*clip, ClipperLib::ptClip, true);
        out.clear();
        c.Execute(op, out, fill, fill);
        if (limits_.max_points && points_of(out) > limits_.max_points) return fail(RingUnionFault::TooLarge);
        return true;
    }

    // Regions combined pairwise, level by level, by `op` (union or exclusive or).
    std::expected<ClipperLib::Paths, RingUnionFault> combine(std::vector<ClipperLib::Paths> parts,
                                                              ClipperLib::ClipType op) {
        std::erase_if(parts, [](const ClipperLib::Paths& p) { return p.empty(); });
        if (parts.empty()) return ClipperLib::Paths{};
        while (parts.size() > 1) {
            std::vector<ClipperLib::Paths> next((parts.size() + 1) / 2);
            for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
                if (!pair(op, parts[i], parts[i + 1], next[i / 2])) return Fault(fault);
            if (parts.size() % 2 == 1) next.back() = std::move(parts.back());
            parts = std::move(next);
        }
        return std::move(parts.front());
    }

    RingUnionFault fault = RingUnionFault::Stopped;

  private:
    // Two regions by `op`. A ring of one whose box misses the other's whole box is left as it
    // is, under union and exclusive or alike (a hole's box lies within its outer ring's), so
    // regions side by side (5,000 shapes spread apart, the pieces of a long stroke) are swept
    // only where they meet.
    bool pair(ClipperLib::ClipType op, ClipperLib::Paths& a, ClipperLib::Paths& b, ClipperLib::Paths& out) {
        const Box box_a = box_of(a), box_b = box_of(b);
        ClipperLib::Paths kept, near_a, near_b;
        const auto split = [&kept](ClipperLib::Paths& rings, const Box& other, ClipperLib::Paths& near) {
            for (ClipperLib::Path& ring : rings)
                (!ring.empty() && box_of(ring).misses(other) ? kept : near).push_back(std::move(ring));
        };
        split(a, box_b, near_a);
        split(b, box_a, near_b);
        if (near_a.empty() || near_b.empty()) {
            out = std::move(near_a.empty() ? near_b : near_a);
        } else if (!sweep(op, near_a, &near_b, ClipperLib::pftNonZero, out)) {
            return false;
        }
        for (ClipperLib::Path& ring : kept) out.push_back(std::move(ring));
        if (limits_.max_points && points_of(out) > limits_.max_points) return fail(RingUnionFault::TooLarge);
        return true;
    }

  public:

  private:
    const RingUnionLimits& limits_;
    bool fail(RingUnionFault f) {
        fault = f;
        return false;
    }
};

// Whether the edges of `rings` cross each other more than `most` times, or are too many side
// by side to tell within a bounded count of pairs. One Clipper sweep's time grows faster than
// its crossings, so a drawing past this bound would take minutes however it ends.
bool crosses_more_than(const ClipperLib::Paths& rings, std::size_t most, const RingUnionLimits& limits) {
    struct Edge {
        ClipperLib::IntPoint a, b;
        ClipperLib::cInt x0, x1, y0, y1;
    };
    std::vector<Edge> edges;
    for (const ClipperLib::Path& ring : rings)
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const ClipperLib::IntPoint a = ring[i], b = ring[(i + 1) % ring.size()];
            if (a == b) continue;
            edges.push_back({a, b, std::min(a.X, b.X), std::max(a.X, b.X), std::min(a.Y, b.Y), std::max(a.Y, b.Y)});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.x0 < r.x0; });
    const auto side = [](const ClipperLib::IntPoint& o, const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& q) {
        const __int128 d = __int128(p.X - o.X) * (q.Y - o.Y) - __int128(p.Y - o.Y) * (q.X - o.X);
        return (d > 0) - (d < 0);
    };
    // Each pair looked at is a few operations; past this many the drawing is refused as well.
    const std::size_t most_pairs = 400 * most;
    std::size_t crossings = 0, pairs = 0;
    std::vector<const Edge*> active;
    for (const Edge& e : edges) {
        std::erase_if(active, [&e](const Edge* o) { return o->x1 < e.x0; });
        for (const Edge* o : active) {
            if (++pairs > most_pairs) return true;
            if ((pairs & 0xFFFF) == 0 && limits.stop && limits.stop()) return false;
            if (o->y1 < e.y0 || o->y0 > e.y1) continue;
            if (side(e.a, e.b, o->a) * side(e.a, e.b, o->b) < 0 && side(o->a, o->b, e.a) * side(o->a, o->b, e.b) < 0 &&
                ++crossings > most)
                return true;
        }
        active.push_back(&e);
    }
    return false;
}

// Consecutive rings in runs of about `kRingsPerSweep`; a run ends only before a ring turning
// the way its first ring turns, so that a hole stays with the outer ring it follows.
std::vector<ClipperLib::Paths> runs_of(const ClipperLib::Paths& rings) {
    std::vector<ClipperLib::Paths> runs;
    bool first_turn = true;
    for (const ClipperLib::Path& ring : rings) {
        const bool turn = ClipperLib::Orientation(ring);
        if (runs.empty() || (runs.back().size() >= kRingsPerSweep && turn == first_turn)) {
            runs.emplace_back();
            first_turn = turn;
        }
        runs.back().push_back(ring);
    }
    return runs;
}

}  // namespace

std::expected<ClipperLib::Paths, RingUnionFault> fill_rings(const ClipperLib::Paths& rings,
                                                             ClipperLib::PolyFillType fill,
                                                             const RingUnionLimits& limits) {
    Sweeper sweeper(limits);
    ClipperLib::Paths out;
    std::vector<ClipperLib::Paths> runs = runs_of(rings);
    if (runs.size() <= 1) {
        if (!sweeper.sweep(ClipperLib::ctUnion, rings, nullptr, fill, out)) return Fault(sweeper.fault);
        return out;
    }
    if (fill == ClipperLib::pftEvenOdd) {
        // Parity adds up across runs: the exclusive or of their even-odd regions is exact.
        std::vector<ClipperLib::Paths> parts(runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (!sweeper.sweep(ClipperLib::ctUnion, runs[i], nullptr, ClipperLib::pftEvenOdd, parts[i]))
                return Fault(sweeper.fault);
        return sweeper.combine(std::move(parts), ClipperLib::ctXor);
    }
    // The winding number is the sum of the runs' windings. Where no run winds below zero, the
    // sum is non-zero exactly where some run's winding is, and the same with all signs turned.
    std::vector<ClipperLib::Paths> positive(runs.size()), negative(runs.size());
    bool any_positive = false, any_negative = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!sweeper.sweep(ClipperLib::ctUnion, runs[i], nullptr, ClipperLib::pftPositive, positive[i]) ||
            !sweeper.sweep(ClipperLib::ctUnion, runs[i], nullptr, ClipperLib::pftNegative, negative[i]))
            return Fault(sweeper.fault);
        any_positive = any_positive || !positive[i].empty();
        any_negative = any_negative || !negative[i].empty();
    }
    if (!any_negative) return sweeper.combine(std::move(positive), ClipperLib::ctUnion);
    if (!any_positive) return sweeper.combine(std::move(negative), ClipperLib::ctUnion);
    // Windings of both signs from different runs may cancel anywhere: only one sweep over all
    // the rings tells, and its time is bounded by bounding the crossings it would visit.
    if (crosses_more_than(rings, kMostCrossingsInOneSweep, limits)) return Fault(RingUnionFault::TooLarge);
    if (!sweeper.sweep(ClipperLib::ctUnion, rings, nullptr, fill, out)) return Fault(sweeper.fault);
    return out;
}

std::expected<ClipperLib::Paths, RingUnionFault> unite_regions(std::vector<ClipperLib::Paths> regions,
                                                                const RingUnionLimits& limits) {
    Sweeper sweeper(limits);
    return sweeper.combine(std::move(regions), ClipperLib::ctUnion);
}

}  // namespace tl::solid
