// Layer times and the print estimate over a list of layer records.

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "tl-analysis/estimate.hpp"
#include "tl-base/number.hpp"

namespace tl::analysis {

namespace {

// One straight line of length l from rest to rest at speed v with acceleration a.
double line_time(double l, double v, double a) {
    // Getting to speed v and braking back to rest takes a distance of v * v / a. With v = 100 and
    // a = 1000 that is 10, so a line of 20 takes 0.2 + 0.1 = 0.3. A shorter line peaks below v and
    // takes 2 * sqrt(l / a); at l = 10 both formulas give 0.2.
    if (v * v / a <= l) return l / v + v / a;
    return 2 * std::sqrt(l / a);
}

// Records walked between two looks at the cancel check.
constexpr std::size_t cancel_records = 32768;

// Asked at the start of every cancel_records-th step of a walk.
bool stops_at(std::size_t step, const CancelCheck& cancel) {
    // Step 0 counts too, so a walk with at least one step asks once before its first record.
    return step % cancel_records == 0 && asks_to_stop(cancel);
}

std::uint32_t bit(std::uint32_t filament) {
    // Shifting a 32-bit value by 32 or more is undefined, so larger filament numbers give an empty
    // mask.
    return filament < 32 ? std::uint32_t{1} << filament : 0;
}

}  // namespace

// Splits a layer's area into walls, solid, top, bridge and sparse parts and times each at its own
// speed. Tower time, the minimum layer time and the plan's scale are left out here, because
// print_estimate applies them to the finished record.
LayerRecord layer_record(const PrintSettings& s, const LayerAreas& areas, std::uint64_t i,
                         const LayerPlan& plan, std::uint32_t filaments) {
    LayerRecord out;
    out.filaments = filaments;
    const double A = i < areas.area.size() ? areas.area[i] : 0;
    const double P = i < areas.perimeter.size() ? areas.perimeter[i] : 0;
    const double islands = i < areas.islands.size() ? areas.islands[i] : 0;
    const double w = s.lineWidth;
    // A layer that has filaments but no area still pays for travel and the layer change.
    if (filaments != 0 || A > 0) {
        out.overhead = std::sqrt(std::max(A, 0.0)) * s.layerTravels / s.travelSpeed +
                       islands * s.islandTime + s.layerChangeTime;
    }
    // From here on the other lists of areas are read at i without a size check, so they must reach
    // as far as areas.area does.
    if (A <= 0) return out;

    const double loops = s.wallLoops;
    const double wall_area = P * loops * w;
    const double wall = std::min(A, wall_area);
    double wall_time = 0;
    if (wall_area > 0) {
        // The traced times are for full loops, one outer and the rest inner. Where the loops would
        // cover more than the layer holds, the time shrinks in proportion: P = 100, two loops and
        // w = 0.4 ask for 80, so A = 40 gives half the time.
        wall_time = ((loops - 1) * areas.inner_wall_time[i] + areas.outer_wall_time[i]) * wall /
                    wall_area;
    }
    const double rest = A - wall;

    double solid = rest, top = 0, bridge = 0;
    double solid_speed = s.firstLayerInfillSpeed, infill_acc = s.firstLayerAcceleration;
    // Only an unscaled first layer is solid throughout and uses first-layer speeds. With a
    // coarsened plan, layer 0 stands for more than the real first layer and is treated like the
    // others.
    if (!(i == 0 && plan.scale == 1)) {
        // Each part is clamped to what the previous one leaves, which keeps x1 and x3 from going
        // negative.
        solid = std::min(rest, areas.solid_area[i]);
        top = std::min(solid, areas.top_area[i]);
        bridge = std::min(solid - top, areas.bridge_area[i]);
        solid_speed = s.solidInfillSpeed;
        infill_acc = s.acceleration;
    }
    const double thickness = i == 0 ? plan.first_layer : plan.layer_height;
    // The flow limit as a speed: a volume rate of 12 through a bead of 0.2 by 0.4 allows 12 / 0.08
    // = 150.
    const double vcap = s.maxVolumetricSpeed / (thickness * w);

    // Caps the assumed line length by the shape of the layer, so thin outlines get short lines. A
    // square of side 20 gives 3 * 400 / 80 = 15. The floor of 2 also keeps the division in lines
    // away from zero.
    const double l_max = std::max(3 * A / std::max(P, 1e-9), 2.0);
    auto length = [&](double x) { return std::max(std::min(std::sqrt(x), l_max), 2.0); };
    auto lines = [&](double x, double l, double v, double a) {
        return (x / w) / l * line_time(l, v, a);
    };
    const double x1 = solid - top - bridge;
    const double x2 = top;
    const double x3 = (rest - solid) * s.sparseInfillDensity;
    const double bridge_speed = std::min(s.bridgeSpeed, vcap);
    const double bridge_time = (bridge / w) / bridge_speed;
    const double t1 = lines(x1, length(x1), std::min(solid_speed, vcap), infill_acc);
    const double t2 = lines(x2, length(x2), std::min(s.topSurfaceSpeed, vcap),
                            s.topSurfaceAcceleration);
    // The line length comes from the whole sparse region, since density thins out the lines but
    // does not shorten them.
    const double t3 = lines(x3, length(rest - solid), std::min(s.sparseInfillSpeed, vcap), infill_acc);
    out.time = bridge_time + wall_time + t1 + t2 + t3;
    out.path_length = (wall + solid + x3) / w;
    return out;
}

// A pair missing from the flushVolumes table falls back to the flat flushVolume; the multiplier
// applies either way.
double purge_volume(const PrintSettings& s, std::uint32_t from, std::uint32_t to) {
    double v = s.flushVolume;
    if (from < s.flushVolumes.size() && to < s.flushVolumes[from].size()) v = s.flushVolumes[from][to];
    return v * s.flushMultiplier;
}

std::uint32_t next_filament(const PrintSettings& s, int mode, std::uint32_t current,
                            std::uint32_t set, std::uint32_t next_set) {
    // Filaments the next layer also needs are held back, so that one of them can end this layer
    // and start the next without a change. With set {0, 1} and next_set {1}, filament 0 goes
    // first.
    std::uint32_t candidates = set & ~next_set;
    if (candidates == 0) candidates = set;
    if (candidates == 0) return current;
    if (mode == 0) return static_cast<std::uint32_t>(std::countr_zero(candidates));
    std::optional<std::uint32_t> best;
    double best_volume = 0;
    for (std::uint32_t k = 0; k < 32; ++k) {
        if (!(candidates & bit(k))) continue;
        const double v = purge_volume(s, current, k);
        // The strict comparison keeps the lowest filament number on a tie. The candidates are not
        // empty here, so best is set by the time it is dereferenced.
        if (!best || num::total_order(v, best_volume) < 0) {
            best = k;
            best_volume = v;
        }
    }
    return *best;
}

PrintEstimate print_estimate(const PrintSettings& s, const LayerPlan& plan,
                             std::span<const LayerRecord> records, std::size_t palette) {
    // Dereferencing relies on a default CancelCheck not asking to stop.
    return *print_estimate(s, plan, records, palette, CancelCheck());
}

// Works in three stages: choose the filament order and collect the changes, price those changes,
// then walk the layers to add tower and layer times. The later stages depend on changes being in
// layer order.
std::expected<PrintEstimate, std::string> print_estimate(const PrintSettings& s,
                                                         const LayerPlan& plan,
                                                         std::span<const LayerRecord> records,
                                                         std::size_t palette,
                                                         const CancelCheck& cancel) {
    const auto cancelled = [] { return std::unexpected(std::string(cancelled_sentence)); };
    PrintEstimate out;
    out.purge.assign(palette, 0.0);
    struct Change {
        std::size_t layer;
        std::uint32_t from, to;
    };
    std::vector<Change> changes;
    std::vector<std::optional<std::uint32_t>> first_of(records.size());

    // Only layers with filaments are listed, so the look ahead to the next set skips over empty
    // layers.
    std::vector<std::size_t> filled;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (stops_at(i, cancel)) return cancelled();
        if (records[i].filaments != 0) filled.push_back(i);
    }
    std::uint32_t c = 0;
    for (std::size_t j = 0; j < filled.size(); ++j) {
        if (stops_at(j, cancel)) return cancelled();
        const std::size_t i = filled[j];
        const std::uint32_t set = records[i].filaments;
        const std::uint32_t next = j + 1 < filled.size() ? records[filled[j + 1]].filaments : 0;
        // A layer that contains the current filament carries on with it at no cost. The first
        // filled layer takes its pick by number, and loading it is not counted as a change.
        if (j == 0 || !(set & bit(c))) {
            const std::uint32_t d = next_filament(s, j == 0 ? 0 : 1, c, set, next);
            if (j != 0 && d != c) changes.push_back({i, c, d});
            c = d;
        }
        first_of[i] = c;
        std::uint32_t used = bit(c);
        // Each turn picks a filament of the set that is not yet used, so the loop ends with one
        // change for each remaining filament.
        while ((set & ~used) != 0) {
            const std::uint32_t d = next_filament(s, 1, c, set & ~used, next);
            changes.push_back({i, c, d});
            c = d;
            used |= bit(d);
        }
    }

    double change_time = 0;
    std::size_t layers_with_changes = 0;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const auto& ch = changes[k];
        const double v = purge_volume(s, ch.from, ch.to);
        if (ch.to < out.purge.size()) out.purge[ch.to] += s.primeVolume + v;
        change_time += v / s.flushSpeed + s.colorChangeTime;
        // Changes of one layer are adjacent, so comparing with the previous entry counts each
        // layer once.
        if (k == 0 || changes[k - 1].layer != ch.layer) ++layers_with_changes;
    }
    // Taken before tower time is added to change_time below. The layer walk puts tower time into
    // print_time itself, so the order avoids counting it twice.
    out.print_time = s.startTime + change_time;

    const bool tower = !changes.empty();
    // The tower has to reach the highest layer with a change, so every layer up to it pays for a
    // tower layer, even one without changes.
    const std::size_t last = tower ? changes.back().layer : 0;
    const double scale = plan.scale;
    std::optional<std::uint32_t> tower_filament;
    if (!filled.empty()) tower_filament = first_of[filled.front()];
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (stops_at(i, cancel)) return cancelled();
        // A layer without filaments keeps the tower filament of the layer before it.
        if (first_of[i]) tower_filament = first_of[i];
        const bool on_tower = tower && i <= last;
        if (on_tower) {
            if (tower_filament && *tower_filament < out.purge.size())
                out.purge[*tower_filament] += s.towerLayerVolume * scale;
            change_time += s.towerLayerTime * scale;
        }
        const auto& r = records[i];
        const bool empty = r.filaments == 0 && r.time == 0 && r.path_length == 0 && r.overhead == 0;
        if (empty) continue;
        const double t = r.time + (on_tower ? s.towerLayerTime : 0.0);
        // A quick layer is slowed towards minLayerTime, but not below minSpeed. With a minimum of
        // 8, a path of 100 and a minSpeed of 20, the layer is stretched to 5, not 8.
        const double slowed = std::min(s.minLayerTime, r.path_length / s.minSpeed);
        out.print_time += (r.overhead + std::max(t, slowed)) * scale;
    }
    out.color_change_time = change_time;
    out.color_changes = static_cast<std::uint32_t>(changes.size());
    out.color_change_layers = static_cast<std::uint32_t>(layers_with_changes);
    return out;
}

}  // namespace tl::analysis
