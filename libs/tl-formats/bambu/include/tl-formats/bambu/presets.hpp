// Preset inheritance and the printer, process and filament presets derived from it.
//
// A preset file names a parent through `inherits` and pulls in others through `include`; the
// merged preset is the flat map after all of them. Merged presets and their summaries are
// cached per installation (never a failure) and shared immutable. The listings evaluate every
// indexed preset of a kind on oneTBB (inside the arena the caller runs in) and report the first
// error in index order, whatever finished first.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/bambu/install.hpp"
#include "tl-formats/bambu/preset_map.hpp"

namespace tl::formats::bambu {

// A lookup that may find nothing (none) besides failing with a sentence.
template <class T>
using Lookup = std::expected<std::optional<T>, std::string>;

// The deepest chain below the preset asked for, `inherits` and `include` links counted alike.
inline constexpr int max_preset_depth = 16;

struct PresetSummary {
    bool instantiation = false;  // only the text "true"
    std::vector<std::string> compatible_printers;
    bool has_condition = false;
    std::optional<std::string> filament_id;
    std::optional<std::string> filament_vendor;
    std::optional<std::string> filament_type;
    std::optional<double> filament_density;
    std::optional<double> layer_height;
};

// ---- resolution ---------------------------------------------------------------------------
// The merged preset: parent, then the includes without their meta keys, then the own keys.
// Cached; none when the name or a name on its `inherits` chain is not indexed.
Lookup<std::shared_ptr<const PresetMap>> merged_preset(const BambuInstallation& installation,
                                                       PresetKind kind, std::string_view name);
// The preset's summary, cached; a preset merged only for it is not kept in the merged cache.
Lookup<std::shared_ptr<const PresetSummary>> preset_summary(
    const BambuInstallation& installation, PresetKind kind, std::string_view name);
// Listed printers that hold the name, or no list and no condition.
bool fits_printer(const PresetSummary& summary, std::string_view printer);
std::expected<bool, std::string> is_compatible_preset(const BambuInstallation& installation,
                                                      PresetKind kind, std::string_view name,
                                                      std::string_view printer);
// "Bambu Studio {version} has no {kind} preset named “{name}”."
std::string missing_preset_message(const BambuInstallation& installation, PresetKind kind,
                                   std::string_view name);

// ---- printers, processes, filaments -------------------------------------------------------
struct PrinterPreset {
    std::string name;
    std::string model;
    std::vector<std::string> default_filaments;
    std::optional<std::string> default_bed_type;
    std::optional<std::string> default_process;
    double nozzle_diameter = 0.4;
    std::size_t extruders = 1;
    std::array<double, 2> bed_origin{};
    std::array<double, 2> bed_size{};
    double printable_height = 0;
};

struct ProcessPreset {
    std::string name;
    std::optional<double> layer_height;
};

struct FilamentColor {
    std::string name;
    std::string color;
    std::string code;
};

struct FilamentPreset {
    std::string name;
    std::optional<std::string> filament_id;
    std::optional<std::string> vendor;
    std::optional<std::string> material;
    std::optional<double> density;
    std::vector<FilamentColor> colors;
};

std::expected<PrinterPreset, std::string> printer_preset(const BambuInstallation& installation,
                                                         std::string_view name);
// Every instantiable printer preset, by name.
std::expected<std::vector<PrinterPreset>, std::string> printer_catalogue(
    const BambuInstallation& installation);
// The instantiable presets of the kind that fit the printer, by name (the printer unchecked).
std::expected<std::vector<std::string>, std::string> compatible_presets(
    const BambuInstallation& installation, PresetKind kind, std::string_view printer);
std::expected<std::vector<ProcessPreset>, std::string> process_presets(
    const BambuInstallation& installation, std::string_view printer);
// Reads the colour-code file once per call for the presets' colours.
std::expected<std::vector<FilamentPreset>, std::string> filament_presets(
    const BambuInstallation& installation, std::string_view printer);

}  // namespace tl::formats::bambu
