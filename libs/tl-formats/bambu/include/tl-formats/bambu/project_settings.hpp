// The project settings of a Bambu Studio project (Metadata/project_settings.config): the
// printer and process presets flattened, one value per filament (or per filament and extruder
// variant) for every filament key, the flush volumes and the project's own keys.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/bambu/flush.hpp"
#include "tl-formats/bambu/install.hpp"
#include "tl-formats/bambu/preset_map.hpp"
#include "tl-formats/bambu/presets.hpp"
#include "tl-formats/bambu/project_filaments.hpp"

namespace tl::formats::bambu {

// False for exactly the fourteen keys never copied from one preset into another or into a
// project (`type`, `name`, `from`, `include`, `version`, `inherits`, `setting_id`,
// `filament_id`, `description`, `instantiation` and the four `compatible_*` keys).
bool keeps_setting_key(std::string_view key);

// What the settings need besides the presets and the filaments.
struct ProjectSettingsInput {
    BambuVersion version;
    std::string_view printer_name;
    std::string_view process_name;
    const PrinterPreset* printer = nullptr;
    const PresetMap* printer_preset = nullptr;  // merged
    const PresetMap* process_preset = nullptr;  // merged
    const ProjectFilaments* filaments = nullptr;
    double tower_x = 0;
    double tower_y = 0;
    const FlushData* flush = nullptr;
};

// The settings map (every value a string or an array of strings). Never fails; a filament key
// that some filament's preset lacks is left out, and the mixed-colour keys are there only when
// the project has mixes. Cost: dominated by the flush matrix (E × n² lookups).
PresetMap build_project_settings(const ProjectSettingsInput& input);

// Per filament, in slot order, its preset's `filament_extruder_variant` texts, or the one
// "Direct Drive Standard" when it has none.
std::vector<std::vector<std::string>> filament_variant_lists(
    std::span<const std::shared_ptr<const PresetMap>> presets);

// The file's text: keys sorted by bytes, four-space entries, arrays one eight-space element a
// line ("[]" when empty), every value as a JSON string literal.
std::string project_settings_text(const PresetMap& settings);

}  // namespace tl::formats::bambu
