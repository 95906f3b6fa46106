// The print estimate: how long each layer takes and how much path it extrudes, then for a whole
// print where the filament changes fall, how much is purged and spent on the prime tower, and
// how long the changes and the print take. A model, not a slicer: infill counts as straight
// lines of a typical length, each accelerated from and decelerated to a stop.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tl-analysis/layers.hpp"
#include "tl-analysis/settings.hpp"

namespace tl::analysis {

struct LayerRecord {
    double time = 0;         // extrusion time, s
    double path_length = 0;  // extruded path, mm
    double overhead = 0;     // travel, island hops and the layer change, s
    std::uint32_t filaments = 0;  // bit k: palette filament k prints on the layer
};

struct PrintEstimate {
    std::vector<double> purge;       // mm³ per palette filament: flushes, primes and the tower
    double color_change_time = 0;    // s, the changes and the tower
    double print_time = 0;           // s, the whole print
    std::uint32_t color_changes = 0;
    std::uint32_t color_change_layers = 0;
};

// ---- one layer ---------------------------------------------------------------------------
// Layer i of an object's layer areas with its filament set. Cheap: a few square roots.
LayerRecord layer_record(const PrintSettings& settings, const LayerAreas& areas, std::uint64_t i,
                         const LayerPlan& plan, std::uint32_t filaments);

// ---- a whole print -----------------------------------------------------------------------
// The records in layer order (index 0 at the bottom); `palette` is the number of palette
// entries, the length of `purge`. Sequential and linear in the records. The cancel check is
// asked before every 32768 records of each of its walks over them; a yes gives
// "Analysis cancelled.".
std::expected<PrintEstimate, std::string> print_estimate(const PrintSettings& settings,
                                                         const LayerPlan& plan,
                                                         std::span<const LayerRecord> records,
                                                         std::size_t palette,
                                                         const CancelCheck& cancel);
// The same, never cancelled.
PrintEstimate print_estimate(const PrintSettings& settings, const LayerPlan& plan,
                             std::span<const LayerRecord> records, std::size_t palette);

// flushVolumes[from][to] when the matrix has that entry, else flushVolume; times
// flushMultiplier either way.
double purge_volume(const PrintSettings& settings, std::uint32_t from, std::uint32_t to);

// The filament to print next on a layer from `set`, preferring those the next layer does not
// need. Mode 0 takes the lowest number; mode 1 the cheapest flush from `current` (IEEE total
// order, the lower number on a tie).
std::uint32_t next_filament(const PrintSettings& settings, int mode, std::uint32_t current,
                            std::uint32_t set, std::uint32_t next_set);

}  // namespace tl::analysis
