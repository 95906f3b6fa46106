// Plate 1 of a Bambu Studio project: every object checked against the printer, the prime
// tower sized and placed off the excluded areas, and the objects arranged in rows, centred
// where that is free, else at the free 2 mm grid point nearest to the centre.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/bambu/preset_map.hpp"
#include "tl-formats/bambu/presets.hpp"
#include "tl-formats/bambu/project_filaments.hpp"
#include "tl-model/model.hpp"

namespace tl::formats::bambu {

// One print object of the project: its index and its regions (positions in the document).
struct PlateGroup {
    std::size_t object = 0;
    std::vector<std::size_t> regions;
};

// For each object in order that has regions, the group of them in region order.
std::vector<PlateGroup> plate_groups(const tl::model::ModelDoc& model);

struct PlateLayout {
    std::vector<std::array<float, 3>> placements;  // per group: the translation of its build item
    std::array<double, 2> tower_position{};        // the tower's front left corner
};

struct PlateRect {
    std::array<double, 2> lo{};
    std::array<double, 2> hi{};
};

struct TowerSize {
    double width = 0;  // along x
    double depth = 0;  // along y
    double brim = 0;
};

// The grid search for a free origin is skipped past this many points (the centre is kept).
inline constexpr std::uint64_t max_grid_points = 4'000'000;

// The layout, or the object-too-large sentence (first group in order) or the does-not-fit
// sentence. `filaments` are the slots' presets in slot order; `used` is used_filament_count.
// Missing or unreadable preset values take their defaults and are never reported. The grid
// search costs (⌊w/2⌋ + 1)(⌊d/2⌋ + 1) tests against every obstacle, and runs only when the
// centre is blocked.
std::expected<PlateLayout, std::string> plan_plate(
    const tl::model::ModelDoc& model, std::span<const PlateGroup> groups,
    const PrinterPreset& printer, const PresetMap& printer_preset, const PresetMap& process,
    std::span<const std::shared_ptr<const PresetMap>> filaments, std::size_t used);

// The distinct slots the regions print with (their filaments and paint), a mix counting as the
// slots of its components.
std::size_t used_filament_count(std::span<const tl::model::ModelRegion> regions,
                                const ProjectFilaments& filaments);

// ---- the steps, for their own tests -------------------------------------------------------
// The key's text, trimmed, trailing "%" removed, read as a finite number.
std::optional<double> setting_number(const PresetMap& preset, std::string_view key);
// The bed narrowed to every extruder's printable area; the bed when that leaves nothing.
PlateRect usable_area(const PrinterPreset& printer, const PresetMap& printer_preset);
std::vector<PlateRect> exclusion_rects(const PresetMap& printer_preset);
// The tower's extent and brim for the tallest object `height`.
TowerSize tower_size(const PrinterPreset& printer, const PresetMap& process,
                     std::span<const std::shared_ptr<const PresetMap>> filaments,
                     std::size_t used, double height);
// The tower's front left corner: the default position clamped, then moved off the exclusions.
std::array<double, 2> tower_position(const PrinterPreset& printer, const PresetMap& printer_preset,
                                     const PlateRect& usable, std::span<const PlateRect> excluded,
                                     const TowerSize& tower);

}  // namespace tl::formats::bambu
