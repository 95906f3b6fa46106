// The flush volume matrix of a Bambu Studio project: for every extruder, the purge from each of
// the project's filaments to each other one, from the flush tables where they cover the two
// colours, else from a colour estimate, corrected for the nozzle volume, the cutter's long
// retraction, support filaments and measured filament pairs.
//
// Nothing here fails: missing keys and unreadable numbers take their defaults. Pure; the preset
// values are looked up afresh for every pair (the matrix holds a few thousand entries).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/bambu/color.hpp"
#include "tl-formats/bambu/flush.hpp"
#include "tl-formats/bambu/preset_map.hpp"

namespace tl::formats::bambu {

// Every entry is capped here, then clamped at 0 (a long retraction allowance would otherwise
// give a negative purge, which Bambu Studio cannot use).
inline constexpr std::int32_t max_flush_volume = 900;

struct ExtruderVariant {
    std::string name;       // "Direct Drive Standard"
    std::size_t index = 0;  // its place in `printer_extruder_variant`, 0 when not listed
    friend bool operator==(const ExtruderVariant&, const ExtruderVariant&) = default;
};

// One project filament as the matrix sees it: its merged preset (a mix's first component's)
// and its colour (a mix's predicted one).
struct FlushFilament {
    const PresetMap* preset = nullptr;
    Rgb color;
};

// E blocks (one per extruder, E from `nozzle_diameter`, at least 1) of n rows of n entries,
// entry (x, i, j) at x·n·n + i·n + j.
std::vector<std::int32_t> flush_volume_matrix(const FlushData& flush, const PresetMap& printer,
                                              std::span<const FlushFilament> filaments);

// One variant per extruder: "{extruder_type} {default_nozzle_volume_type}" and its place in
// the variant list whose `printer_extruder_id` (when there is one) names that extruder.
std::vector<ExtruderVariant> printer_extruder_variants(const PresetMap& printer);
// The nozzle volume minus the filament cylinder that the cutter's long retraction pulls back.
std::int32_t flush_extra_volume(const PresetMap& filament, const ExtruderVariant& variant,
                                const PresetMap& printer);
// The colour estimate before the extra volume and the caps, in single precision: at least 60.
float estimate_flush_volume(Rgb from, Rgb to);

// The key's text at `k` (its first when it has k or fewer), trimmed, as a number; none when the
// key has no texts, NaN when the text is not a number.
std::optional<double> setting_number_at(const PresetMap& preset, std::string_view key,
                                        std::size_t k);
// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0.
std::int32_t flush_to_int(double value);

}  // namespace tl::formats::bambu
