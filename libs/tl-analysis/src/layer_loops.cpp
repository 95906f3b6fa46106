// Joining one layer's segments into contours, and the time to trace them as walls.

#include <algorithm>
#include <cmath>
#include <limits>

#include "tl-analysis/layers.hpp"

namespace tl::analysis {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Gives the highest speed allowed at the end of each move, judged by the corner alone; path_time
// then lowers it to what the acceleration can reach. Directions must have unit length.
std::vector<double> junction_speeds(std::span<const Move> moves, bool closed, double v_max,
                                    double jerk, bool caps) {
    std::vector<double> v(moves.size(), 0.0);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        std::size_t next = i + 1;
        if (next == moves.size()) {
            if (!closed) continue;  // the end of an open chain stops
            next = 0;
        }
        const double c = moves[i].direction[0] * moves[next].direction[0] +
                         moves[i].direction[1] * moves[next].direction[1];
        // This is the sine of half the turning angle. At speed v the velocity jumps by 2 * v * s,
        // so keeping the jump within jerk gives jerk / (2 * s). A right angle with a jerk of 9
        // allows about 6.4 and a full reversal 4.5; a nearly straight joint is limited by v_max
        // alone.
        const double s = std::sqrt(std::max((1 - c) * 0.5, 0.0));
        double limit = s >= 1e-9 ? jerk / (2 * s) : v_max;
        limit = std::min(limit, v_max);
        if (caps) {
            // A corner belongs to two moves, so it must respect the caps of both.
            limit = std::min(limit, std::min(v_max, moves[i].cap));
            limit = std::min(limit, std::min(v_max, moves[next].cap));
        }
        v[i] = limit;
    }
    return v;
}

// A backward pass makes sure that every corner can be braked for, then a forward pass limits
// speeds to what can be reached and sums the time.
double path_time(std::span<const Move> moves, bool closed, double v_max, double a, double jerk,
                 bool caps) {
    if (moves.empty()) return 0;
    std::vector<double> v = junction_speeds(moves, closed, v_max, jerk, caps);
    const std::size_t last = moves.size() - 1;
    // On a closed loop, braking for the first corner can lower the closing one, which in turn
    // affects the moves before it. The second run carries that round the loop.
    const int runs = closed ? 2 : 1;
    for (int run = 0; run < runs; ++run) {
        if (closed) v[last] = std::min(v[last], std::sqrt(2 * a * moves[0].length + v[0] * v[0]));
        for (std::size_t i = last; i >= 1; --i) {
            v[i - 1] = std::min(v[i - 1], std::sqrt(2 * a * moves[i].length + v[i] * v[i]));
        }
    }
    double time = 0;
    // A closed loop enters its first move at the speed of its closing corner; an open chain starts
    // from rest.
    double u = closed ? v[last] : 0.0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const double len = moves[i].length;
        const double w = std::min(v[i], std::sqrt(2 * a * len + u * u));
        const double cap = caps ? std::min(v_max, moves[i].cap) : v_max;
        // The peak speed when accelerating from u and braking to w within len, cut off at the cap.
        // From rest to rest over 10 with a = 1000 it is 100, which takes 0.2. With a cap of 50 the
        // ramps take 0.1 and the remaining 7.5 takes 0.15.
        double p = std::min(cap, std::sqrt((u * u + w * w) / 2 + a * len));
        // The peak may not fall below either end speed, or a ramp time would turn negative.
        p = std::max(std::max(p, u), w);
        if (p > 0) {
            time += (2 * p - u - w) / a +
                    std::max(len - (2 * p * p - u * u - w * w) / (2 * a), 0.0) / p;
        }
        u = w;
    }
    return time;
}

LoopTotals layer_loops(std::span<const SliceSegment> segments, const PrintSettings& settings,
                       const LayerPlan& plan, std::uint64_t index) {
    // A caller working through many layers can pass its own scratch to reuse the buffers, but two
    // threads must not share one at the same time.
    LoopScratch scratch;
    return layer_loops(segments, settings, plan, index, scratch);
}

LoopTotals layer_loops(std::span<const SliceSegment> segments, const PrintSettings& settings,
                       const LayerPlan& plan, std::uint64_t index, LoopScratch& scratch) {
    LoopTotals totals;
    if (segments.empty()) return totals;
    const std::size_t n = segments.size();

    // Start keys sorted with their segment numbers: of several segments starting on one edge
    // key the lowest-numbered is every predecessor's successor.
    auto& starts = scratch.starts;
    starts.resize(n);
    for (std::size_t i = 0; i < n; ++i) starts[i] = {segments[i].start_key, static_cast<std::uint32_t>(i)};
    std::sort(starts.begin(), starts.end());
    auto& successor = scratch.successor;
    successor.assign(n, none);
    auto& has_predecessor = scratch.has_predecessor;
    has_predecessor.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Searching with segment number 0 lands on the lowest-numbered segment that starts at this
        // key.
        const auto it = std::lower_bound(starts.begin(), starts.end(),
                                         std::pair<std::uint64_t, std::uint32_t>{segments[i].end_key, 0});
        if (it != starts.end() && it->first == segments[i].end_key) {
            successor[i] = it->second;
            has_predecessor[it->second] = 1;
        }
    }

    // Uses the same first-layer rule as layer_record, so walls and infill agree on which speeds
    // apply.
    const bool first_layer = index == 0 && plan.scale == 1.0;
    const double thickness = index == 0 ? plan.first_layer : plan.layer_height;
    const double vcap = settings.maxVolumetricSpeed / (thickness * settings.lineWidth);
    double outer_speed, outer_accel, inner_speed, inner_accel;
    if (first_layer) {
        outer_speed = inner_speed = std::min(settings.firstLayerSpeed, vcap);
        outer_accel = inner_accel = settings.firstLayerAcceleration;
    } else {
        outer_speed = std::min(settings.outerWallSpeed, vcap);
        outer_accel = settings.outerWallAcceleration;
        inner_speed = std::min(settings.innerWallSpeed, vcap);
        inner_accel = settings.acceleration;
    }

    auto& visited = scratch.visited;
    visited.assign(n, 0);
    auto& moves = scratch.moves;
    // Follows successors from one segment to the end of its contour, then adds that contour's
    // area, length and wall times to the totals.
    auto walk = [&](std::uint32_t first) {
        moves.clear();
        double doubled = 0;
        double length_sum = 0;
        bool closed = false;
        std::uint32_t cur = first;
        for (;;) {
            visited[cur] = 1;
            const SliceSegment& s = segments[cur];
            const double dx = s.end[0] - s.start[0];
            const double dy = s.end[1] - s.start[1];
            const double len = std::sqrt(dx * dx + dy * dy);
            if (len > 0) {
                // The sideways step of the wall per layer as a fraction of the line width, with
                // s.down taken as the sine of the slope. For a thickness of 0.2, down = 0.6 and a
                // width of 0.4 it is 0.15 / 0.4 = 0.375, which selects overhangSpeeds[0]. The
                // 1e-12 keeps a horizontal face from dividing by zero.
                const double r = (thickness * s.down / std::sqrt(std::max(1 - s.down * s.down, 1e-12))) /
                                 settings.lineWidth;
                double cap = settings.overhangSpeeds[2];
                if (r < 0.25 || first_layer) {
                    // An infinite cap leaves only the wall speed in force.
                    cap = inf;
                } else if (r < 0.5) {
                    cap = settings.overhangSpeeds[0];
                } else if (r < 0.75) {
                    cap = settings.overhangSpeeds[1];
                }
                moves.push_back(Move{{dx / len, dy / len}, len, cap});
                length_sum += len;
            }
            // Shoelace sum of twice the signed area. Counter-clockwise contours count as positive,
            // so clockwise holes subtract from the area and are not counted as islands.
            doubled += s.start[0] * s.end[1] - s.start[1] * s.end[0];
            const std::uint32_t next = successor[cur];
            // This must come before the visited test, because first is already marked and a proper
            // ring would otherwise be taken for a broken chain.
            if (next == first) {
                closed = true;
                break;
            }
            if (next == none || visited[next]) {
                const double gx = s.end[0] - segments[first].start[0];
                const double gy = s.end[1] - segments[first].start[1];
                // A chain whose ends nearly meet is still timed as a loop, without a stop at the
                // joint.
                closed = std::sqrt(gx * gx + gy * gy) < 0.001;
                break;
            }
            cur = next;
        }
        totals.area += doubled * 0.5;
        totals.perimeter += length_sum;
        if (doubled > 0) ++totals.islands;
        // Only the outer wall is slowed by the overhang caps.
        totals.outer_wall_time += path_time(moves, closed, outer_speed, outer_accel, settings.jerk, true);
        totals.inner_wall_time += path_time(moves, closed, inner_speed, inner_accel, settings.jerk, false);
    };
    // Open chains are walked first, from their true start. Starting in the middle would split one
    // chain into two contours. What remains unvisited has a predecessor everywhere, as in a ring,
    // and can start at any segment.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!visited[i] && !has_predecessor[i]) walk(i);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!visited[i]) walk(i);
    }
    return totals;
}

}  // namespace tl::analysis
