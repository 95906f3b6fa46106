// Bambu Studio's flush data: the purge volumes measured from one colour to another (three
// tables, one per nozzle set-up) and the least purge between two filaments by their ids.
//
// Read afresh for every project export and never cached. Nothing here is reported: a file that
// is missing, over the cap, not UTF-8 or malformed leaves its own table absent (or its pairs
// empty) and the others as read. Colours are matched with CIEDE2000 on a L*a*b* conversion of
// this data's own, not the colour mixing's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tl-formats/bambu/color.hpp"
#include "tl-formats/bambu/files.hpp"

namespace tl::formats::bambu {

struct FlushTable {
    std::vector<Rgb> colors;  // the measured colours, in file order
    // (from, to) as written on the data lines, packed by pair_key; need not be in `colors`.
    std::unordered_map<std::uint64_t, float> volumes;

    static std::uint64_t pair_key(Rgb from, Rgb to);
    // The volume between the colours of `colors` that the two match (the first within a
    // difference of 5 each); none when either matches nothing or that pair was not measured.
    std::optional<float> lookup(Rgb from, Rgb to) const;
};

struct FlushData {
    std::optional<FlushTable> standard;       // flush_data_standard.txt
    std::optional<FlushTable> dual_standard;  // flush_data_dual_standard.txt
    std::optional<FlushTable> dual_highflow;  // flush_data_dual_highflow.txt
    // flush_data_material_pair.json: (from filament id, to filament id) to mm³.
    std::map<std::pair<std::string, std::string>, float, std::less<>> material_pairs;

    // Dataset 0, 1 or 2 (standard, dual standard, dual high-flow); none for any other.
    const FlushTable* table(std::uint64_t dataset) const;
    // The exact, byte-for-byte pair of ids.
    std::optional<float> material_pair(std::string_view from_id, std::string_view to_id) const;
};

// The four files of the folder `flush` inside `folder` (the installation's `resources`), each
// read through the capped reader at 8,000,000 bytes. Never fails.
FlushData load_flush_data(const fs::path& folder, const Files& files = *real_files());

// Line 1 ignored; line 2 the colours; line 3 ignored but present; then one "from to volume"
// per non-blank line. None for a file the format refuses.
std::optional<FlushTable> parse_flush_table(std::string_view text);
// The `pairs` of the JSON document; empty when the document does not read.
std::map<std::pair<std::string, std::string>, float, std::less<>> parse_material_pairs(
    std::string_view text);

// The first colour of `colors`, in list order, within a CIEDE2000 difference of 5 (rounded to
// single precision) of `color`: the first within the limit, not the nearest.
std::optional<Rgb> match_flush_color(std::span<const Rgb> colors, Rgb color);
// The limit test: the difference in single precision at most 5 (so up to 5.000000238418579).
bool within_flush_limit(double difference);

// ---- the colour difference of the matching -------------------------------------------------
// sRGB to L*a*b* with this data's own constants (X, Y, Z on a 0–100 scale, a white of
// 95.0489, 100, 108.884, the linear segment 7.787 t + 0.137931).
Lab flush_lab(Rgb rgb);
// CIEDE2000 with kL = kC = kH = 1; the mean hue is the plain sum of the hues when either
// chroma is zero, as in Sharma, Wu and Dalal's reference implementation. 64-bit throughout.
double ciede2000(Lab x, Lab y);

}  // namespace tl::formats::bambu
