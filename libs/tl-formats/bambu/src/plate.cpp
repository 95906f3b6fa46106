// Plate 1: the footprints, the usable area, the prime tower and the rows of objects.
#include "tl-formats/bambu/plate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "tl-base/text.hpp"

namespace tl::formats::bambu {

namespace {

using Point = std::array<double, 2>;

// The bounding box of one group in model coordinates. plan_plate arranges by size and subtracts
// min at the end; a group without mesh bounds has zeros in both.
struct Footprint {
    std::array<double, 3> min{};
    std::array<double, 3> size{};
};

// Joins the bounds of the group's regions, passing over those whose mesh has none.
Footprint footprint(const tl::model::ModelDoc& model, const PlateGroup& group) {
    std::optional<tl::model::Bounds> all;
    for (auto r : group.regions) {
        auto bounds = model.regions[r].mesh.bounds();
        if (!bounds) continue;
        if (!all) {
            all = bounds;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            all->min[k] = std::min(all->min[k], bounds->min[k]);
            all->max[k] = std::max(all->max[k], bounds->max[k]);
        }
    }
    Footprint f;
    if (!all) return f;
    for (int k = 0; k < 3; ++k) {
        f.min[k] = all->min[k];
        // Widened before the subtraction, so that the size isn't rounded to the narrower type of
        // the bounds.
        f.size[k] = static_cast<double>(all->max[k]) - static_cast<double>(all->min[k]);
    }
    return f;
}

// Refuses infinities and NaN, which would otherwise spread through the minima, maxima and clamps
// of the layout.
std::optional<double> finite_number(std::string_view text) {
    auto value = tl::text::parse_f64(tl::text::trim(text));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// "12.5x-3": split at the first "x", both sides trimmed.
std::optional<Point> read_point(std::string_view text) {
    auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto a = finite_number(text.substr(0, x));
    auto b = finite_number(text.substr(x + 1));
    if (!a || !b) return std::nullopt;
    return Point{*a, *b};
}

// Strict comparisons, so rectangles that merely touch don't overlap. tower_position relies on this
// when it puts the tower flush against an excluded area.
bool overlaps(const PlateRect& e, const PlateRect& box) {
    return e.hi[0] > box.lo[0] && box.hi[0] > e.lo[0] && e.hi[1] > box.lo[1] && box.hi[1] > e.lo[1];
}

PlateRect grown(const PlateRect& r, double by) {
    return {{r.lo[0] - by, r.lo[1] - by}, {r.hi[0] + by, r.hi[1] + by}};
}

PlateRect bed(const PrinterPreset& printer) {
    return {printer.bed_origin,
            {printer.bed_origin[0] + printer.bed_size[0], printer.bed_origin[1] + printer.bed_size[1]}};
}

// The fallback counts when no preset has a finite number under the key; it is not a lower limit
// for the values found.
double largest_of(std::span<const std::shared_ptr<const PresetMap>> presets, std::string_view key,
                  double fallback) {
    std::optional<double> best;
    for (const auto& preset : presets)
        for (double v : setting_numbers(*preset, key))
            if (std::isfinite(v) && (!best || v > *best)) best = v;
    return best.value_or(fallback);
}

// The least tower side for the tallest object, between the points (5, 5), (100, 20),
// (250, 40) and (350, 60).
double minimum_tower_size(double h) {
    constexpr std::array<Point, 4> points{{{5, 5}, {100, 20}, {250, 40}, {350, 60}}};
    // Written as a negation so that NaN also ends here. Heights up to 5 give 5, and from 350 on
    // the last size, 60, holds.
    if (!(h > points[0][0])) return points[0][1];
    for (std::size_t i = 1; i < points.size(); ++i)
        if (h < points[i][0]) {
            auto [x0, y0] = points[i - 1];
            auto [x1, y1] = points[i];
            // Linear between two points: a height of 175 lies halfway from 100 to 250 and gives 20
            // + 75 * 20 / 150 = 30.
            return y0 + (h - x0) * (y1 - y0) / (x1 - x0);
        }
    return points.back()[1];
}

// ⌊v / 2⌋ as a grid count, saturated.
std::uint64_t half_steps(double v) {
    double half = std::floor(v / 2);
    // Covers negative values and NaN, which can't be cast to an unsigned count; the cap below does
    // the same for huge ones. 256 gives 128, and 255 gives 127.
    if (!(half > 0)) return 0;
    if (half >= 1e12) return 1'000'000'000'000ull;
    return static_cast<std::uint64_t>(half);
}

std::string whole(double v) { return fmt::format("{}", std::round(v)); }

}  // namespace

// An object without regions gets no group, so a group's position can differ from its object's; use
// group.object to get back to the model.
std::vector<PlateGroup> plate_groups(const tl::model::ModelDoc& model) {
    std::vector<PlateGroup> groups;
    for (std::size_t o = 0; o < model.objects.size(); ++o) {
        PlateGroup group{o, {}};
        for (std::size_t r = 0; r < model.regions.size(); ++r)
            if (model.regions[r].object == o) group.regions.push_back(r);
        if (!group.regions.empty()) groups.push_back(std::move(group));
    }
    return groups;
}

// Drops trailing percent signs without scaling: "150%" gives 150, and the caller divides by 100
// where it wants a factor.
std::optional<double> setting_number(const PresetMap& preset, std::string_view key) {
    auto text = setting_text(preset, key);
    if (!text) return std::nullopt;
    std::string_view view = tl::text::trim(*text);
    while (!view.empty() && view.back() == '%') view.remove_suffix(1);
    auto value = tl::text::parse_f64(view);
    // A value that is not finite is as unreadable as one that is not a number.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Cuts the bed down to the area common to all extruders. Each polygon is taken as its bounding
// box, and one without a readable point sets no limit.
PlateRect usable_area(const PrinterPreset& printer, const PresetMap& printer_preset) {
    PlateRect whole_bed = bed(printer), area = whole_bed;
    for (const auto& polygon : setting_texts(printer_preset, "extruder_printable_area")) {
        std::optional<PlateRect> span;
        std::string_view rest = polygon;
        while (true) {
            auto comma = rest.find(',');
            if (auto p = read_point(rest.substr(0, comma))) {
                if (!span) span = PlateRect{*p, *p};
                for (int k = 0; k < 2; ++k) {
                    span->lo[k] = std::min(span->lo[k], (*p)[k]);
                    span->hi[k] = std::max(span->hi[k], (*p)[k]);
                }
            }
            // Checked after the point is read, so the last one, with no comma behind it, is still
            // counted.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (!span) continue;
        for (int k = 0; k < 2; ++k) {
            area.lo[k] = std::max(area.lo[k], span->lo[k]);
            area.hi[k] = std::min(area.hi[k], span->hi[k]);
        }
    }
    // If the areas have nothing in common, the whole bed is used rather than an empty rectangle.
    if (!(area.lo[0] < area.hi[0]) || !(area.lo[1] < area.hi[1])) return whole_bed;
    return area;
}

// Four texts in a row make one rectangle, the bounding box of their points. An unreadable point is
// left out but keeps its place in the count, so the following groups of four don't shift.
std::vector<PlateRect> exclusion_rects(const PresetMap& printer_preset) {
    auto texts = setting_texts(printer_preset, "bed_exclude_area");
    std::vector<PlateRect> rects;
    for (std::size_t start = 0; start < texts.size(); start += 4) {
        std::optional<PlateRect> rect;
        for (std::size_t i = start; i < std::min(start + 4, texts.size()); ++i) {
            auto p = read_point(texts[i]);
            if (!p) continue;
            if (!rect) rect = PlateRect{*p, *p};
            for (int k = 0; k < 2; ++k) {
                rect->lo[k] = std::min(rect->lo[k], (*p)[k]);
                rect->hi[k] = std::max(rect->hi[k], (*p)[k]);
            }
        }
        if (rect) rects.push_back(*rect);
    }
    return rects;
}

// Derives the tower's volume from the filaments, then its footprint from volume, layer height and
// gap factor, but no smaller than the height of the objects demands.
TowerSize tower_size(const PrinterPreset& printer, const PresetMap& process,
                     std::span<const std::shared_ptr<const PresetMap>> filaments,
                     std::size_t used, double height) {
    double prime = largest_of(filaments, "filament_prime_volume", 45);
    // At least two filaments are assumed, so the size is meaningful even when plan_plate sets no
    // tower among the obstacles.
    double n = used >= 3 ? static_cast<double>(used) : 2.0;
    double volume;
    if (printer.extruders != 2) {
        // One prime for each change: 4 filaments at 45 give 135.
        volume = prime * (n - 1);
    } else {
        double length = std::max(10.0, largest_of(filaments, "filament_change_length", 10));
        double diameter = largest_of(filaments, "filament_diameter", 1.75);
        constexpr double pi = 3.14159265358979323846;
        // With two extruders a prime for each filament is added to a cylinder of filament for each
        // pair. Two filaments at 45, diameter 1.75 and length 10 give 90 + 24.05 = 114.05.
        volume = prime * n + std::floor(n / 2) * pi * diameter * diameter / 4 * length;
    }
    auto layer = setting_number(process, "layer_height");
    double lh = layer && *layer > 0 ? *layer : 0.2;
    auto gap = setting_number(process, "prime_tower_infill_gap");
    // The gap setting is a percentage, so 150 gives the same factor as the default of 1.5.
    double g = gap ? *gap / 100 : 1.5;
    double m = minimum_tower_size(height);

    TowerSize tower;
    auto rib = setting_text(process, "prime_tower_rib_wall");
    // A missing setting doesn't equal either text, so the ribbed tower is the default.
    if (rib == "0" || rib == "false") {
        auto width = setting_number(process, "prime_tower_width");
        tower.width = width && *width > 0 ? *width : 35;
        // A volume of 45, factor 1.5, layer height 0.2 and width 35 give 67.5 / 7 = 9.64, which
        // the minimum for the height may raise.
        tower.depth = std::max(g * volume / (lh * tower.width), m);
    } else {
        // The side of a square that holds the volume in one layer: the square root of 67.5 / 0.2
        // is 18.37.
        double s0 = std::sqrt(g * volume / lh);
        double s = std::max(s0, m);
        double r = std::min(setting_number(process, "prime_tower_rib_width").value_or(8), s / 2);
        double e = setting_number(process, "prime_tower_extra_rib_length").value_or(0);
        // The extra rib length may be negative, but the outer max keeps the side at s0 or more.
        // With s = 18.37, no extra length and a rib width of 8, the result is 18.37 + 5.66 =
        // 24.03.
        tower.width = tower.depth = std::max(s + e, s0) + r / std::sqrt(2.0);
    }
    tower.brim = setting_number(process, "prime_tower_brim_width").value_or(3);
    // A negative width stands for an automatic brim that grows with the height: 4 at 50 mm, and 8
    // from 100 mm on.
    if (tower.brim < 0) tower.brim = 8 * std::min(height / 100, 1.0);
    return tower;
}

// Returns the low corner of the tower. The preset's fraction of the bed gives the first position,
// kept 15 mm inside the usable area, and then the tower is moved off the excluded areas it
// overlaps.
std::array<double, 2> tower_position(const PrinterPreset& printer, const PresetMap& printer_preset,
                                     const PlateRect& usable, std::span<const PlateRect> excluded,
                                     const TowerSize& tower) {
    Point fraction{0.644, 0.977};
    if (auto text = setting_text(printer_preset, "default_wipe_tower_pos"))
        if (auto read = read_point(*text)) fraction = *read;
    Point size{tower.width, tower.depth};
    Point lo, hi, p;
    for (int k = 0; k < 2; ++k) {
        fraction[k] = std::clamp(fraction[k], 0.0, 1.0);
        lo[k] = usable.lo[k] + 15;
        // std::clamp needs lo <= hi, so a tower too large for the area is pinned to lo.
        hi[k] = std::max(usable.hi[k] - size[k] - 15, lo[k]);
        // With a bed and usable area of 0 to 256, width 35 and the default fraction, x is 256 *
        // 0.644 = 164.86, inside 15 to 206. With depth 30, y would be 250.1 and is held at 211.
        p[k] = std::clamp(printer.bed_size[k] * fraction[k], lo[k], hi[k]);
    }
    double q = 2 * tower.brim;
    auto box = [&](Point at) { return grown({at, {at[0] + size[0], at[1] + size[1]}}, q); };
    // Tests a position against all excluded areas, so that moving off one doesn't put the tower
    // onto another.
    auto valid = [&](Point at) {
        for (int k = 0; k < 2; ++k)
            if (!(at[k] >= lo[k] && at[k] <= hi[k])) return false;
        return std::none_of(excluded.begin(), excluded.end(),
                            [&](const PlateRect& e) { return overlaps(e, box(at)); });
    };
    // p changes along the way: a later area is compared with the position already moved.
    for (const auto& e : excluded) {
        if (!overlaps(e, box(p))) continue;
        // Right, left, behind and in front of the area, each moving along one axis and leaving the
        // margin q.
        const Point candidates[] = {{e.hi[0] + q, p[1]},
                                    {e.lo[0] - size[0] - q, p[1]},
                                    {p[0], e.hi[1] + q},
                                    {p[0], e.lo[1] - size[1] - q}};
        std::optional<Point> best;
        double best_distance = 0;
        for (const auto& c : candidates) {
            if (!valid(c)) continue;
            double distance = std::fabs(c[0] - p[0]) + std::fabs(c[1] - p[1]);
            if (!best || distance < best_distance) best = c, best_distance = distance;
        }
        // If none of the four positions is valid, the tower stays where it was.
        if (best) p = *best;
    }
    return p;
}

// Refuses objects larger than the printer, sizes and places the tower, arranges the objects in
// rows as one block, and moves that block to a free spot near the centre of the bed. The
// placements are in the order of `groups`.
std::expected<PlateLayout, std::string> plan_plate(
    const tl::model::ModelDoc& model, std::span<const PlateGroup> groups,
    const PrinterPreset& printer, const PresetMap& printer_preset, const PresetMap& process,
    std::span<const std::shared_ptr<const PresetMap>> filaments, std::size_t used) {
    const double w = printer.bed_size[0], d = printer.bed_size[1];
    const double x0 = printer.bed_origin[0], y0 = printer.bed_origin[1];

    // One entry for each group, in the same order; the error text and the placements depend on it.
    std::vector<Footprint> prints;
    double height = 0;
    for (const auto& group : groups) {
        Footprint f = footprint(model, group);
        if (f.size[0] > w || f.size[1] > d || f.size[2] > printer.printable_height)
            return std::unexpected(fmt::format(
                "“{}” is {} × {} × {} mm, larger than the {} can print ({} × {} × {} mm).",
                model.objects[group.object].name, whole(f.size[0]), whole(f.size[1]),
                whole(f.size[2]), printer.name, whole(w), whole(d), whole(printer.printable_height)));
        height = std::max(height, f.size[2]);
        prints.push_back(f);
    }

    PlateRect usable = usable_area(printer, printer_preset);
    auto excluded = exclusion_rects(printer_preset);
    TowerSize tower = tower_size(printer, process, filaments, used, height);
    PlateLayout layout;
    layout.tower_position = tower_position(printer, printer_preset, usable, excluded, tower);

    std::vector<PlateRect> obstacles;
    for (const auto& e : excluded) obstacles.push_back(grown(e, 10));
    // With a single filament the tower blocks nothing. A missing setting differs from "0", so the
    // tower counts as enabled by default.
    if (used >= 2 && setting_text(process, "enable_prime_tower") != "0") {
        Point p = layout.tower_position;
        obstacles.push_back(grown({p, {p[0] + tower.width, p[1] + tower.depth}}, tower.brim + 10));
    }

    // Rows, left to right with 10 mm between neighbours.
    std::vector<Point> places;
    // Positions here are relative to the low corner of the block; ex and ey grow to its full
    // extent.
    double cursor = 0, row_y = 0, row_height = 0, ex = 0, ey = 0;
    for (const auto& f : prints) {
        // cursor > 0 lets the first object of a row stay even if it is wider than w - 20. On a 256
        // mm bed, objects 100 wide start at 0 and 110; the third would end at 320, past 236, and
        // opens a new row.
        if (cursor > 0 && cursor + f.size[0] > w - 20) {
            row_y += row_height + 10;
            cursor = 0;
            row_height = 0;
        }
        places.push_back({cursor, row_y});
        ex = std::max(ex, cursor + f.size[0]);
        ey = std::max(ey, row_y + f.size[1]);
        cursor += f.size[0] + 10;
        row_height = std::max(row_height, f.size[1]);
    }
    if (ex > w || ey > d)
        return std::unexpected(
            fmt::format("The model's objects don't fit together on one {} plate.", printer.name));

    bool fits_usable = usable.hi[0] - usable.lo[0] >= ex && usable.hi[1] - usable.lo[1] >= ey;
    // A block too large for the usable area is still tried against the whole bed.
    PlateRect area = fits_usable ? usable : bed(printer);
    // A position is free when the whole block lies inside `area` and touches obstacles at most at
    // their edges.
    auto free_at = [&](Point o) {
        PlateRect block{o, {o[0] + ex, o[1] + ey}};
        if (!(block.lo[0] >= area.lo[0] && block.lo[1] >= area.lo[1] && block.hi[0] <= area.hi[0] &&
              block.hi[1] <= area.hi[1]))
            return false;
        return std::none_of(obstacles.begin(), obstacles.end(),
                            [&](const PlateRect& o) { return overlaps(o, block); });
    };
    // The centre of the bed, not of the usable area; the search below measures its distances from
    // here.
    Point centre{x0 + (w - ex) / 2, y0 + (d - ey) / 2};
    Point origin = centre;
    std::uint64_t columns = half_steps(w) + 1, rows = half_steps(d) + 1;
    // Dividing instead of multiplying avoids overflow in columns * rows; rows is at least 1. A 256
    // mm side gives 129 points at 2 mm steps, both ends included.
    if (!free_at(centre) && columns <= max_grid_points / rows) {
        // The nearest free point; the first in grid order (x outer, y inner) on a tie.
        std::optional<Point> best;
        double best_distance = 0;
        for (std::uint64_t i = 0; i < columns; ++i)
            for (std::uint64_t j = 0; j < rows; ++j) {
                Point o{x0 + 2.0 * static_cast<double>(i), y0 + 2.0 * static_cast<double>(j)};
                if (!free_at(o)) continue;
                double dx = o[0] - centre[0], dy = o[1] - centre[1];
                // The squared distance orders the points just as the distance would, without a
                // square root.
                double distance = dx * dx + dy * dy;
                if (!best || distance < best_distance) best = o, best_distance = distance;
            }
        // With no free point, or a grid too large to search, the block stays at the centre and the
        // layout is still returned.
        if (best) origin = *best;
    }

    // Subtracting min brings the object's low corner to its place: an origin of 78 and a min of
    // -10 give a shift of 88. In z the lowest point lands on 0.
    for (std::size_t i = 0; i < prints.size(); ++i)
        layout.placements.push_back({static_cast<float>(origin[0] + places[i][0] - prints[i].min[0]),
                                     static_cast<float>(origin[1] + places[i][1] - prints[i].min[1]),
                                     static_cast<float>(-prints[i].min[2])});
    return layout;
}

// Collects the distinct colours of the regions and their paint, then maps them to slots. A mixed
// filament counts as the slots it is made of: a colour in slot 1 and one in slot 3 that mixes
// slots 1 and 2 make 2.
std::size_t used_filament_count(std::span<const tl::model::ModelRegion> regions,
                                const ProjectFilaments& filaments) {
    std::set<std::uint32_t> colors, slots;
    for (const auto& region : regions) {
        colors.insert(region.filament);
        if (region.paint)
            for (auto p : *region.paint)
                if (p != 0xFFFF) colors.insert(p);
    }
    for (auto c : colors) {
        if (c >= filaments.slot_of_color.size()) continue;
        auto slot = filaments.slot_of_color[c];
        // Slots count from 1, so 0 has no filament, and slot - 1 is the index into the list.
        // Colours without a valid slot are left out of the count.
        if (slot == 0 || slot > filaments.filaments.size()) continue;
        const auto& mix = filaments.filaments[slot - 1].mix;
        if (mix)
            slots.insert(mix->slots.begin(), mix->slots.end());
        else
            slots.insert(slot);
    }
    return slots.size();
}

}  // namespace tl::formats::bambu
