// The filament slots of a Bambu Studio project: one per colour printed by a filament preset of
// its own, then one per colour mixed from two or three of those, with every preset and mix
// checked, the mixed colours predicted and the mixed-colour sublayers decided.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tl-formats/bambu/color.hpp"
#include "tl-formats/bambu/install.hpp"
#include "tl-formats/bambu/preset_map.hpp"
#include "tl-model/model.hpp"

namespace tl::formats::bambu {

inline constexpr std::size_t max_project_filaments = 32;
inline constexpr std::size_t max_project_mixes = 64;
// Mixed colours came with this Bambu Studio (the build number does not count).
inline constexpr BambuVersion mixed_colors_version{2, 9, 1, 0};

struct MixGradient {
    double start = 0;
    double end = 0;
    bool per_part = false;
    friend bool operator==(const MixGradient&, const MixGradient&) = default;
};

struct MixChoice {
    std::vector<std::uint32_t> components;  // palette positions
    std::vector<std::uint32_t> ratios;      // one share per component
    std::optional<MixGradient> gradient;
};

// One per palette entry: the name of a filament preset, or a mix of other entries.
using ColorChoice = std::variant<std::string, MixChoice>;

struct ProjectMix {
    std::vector<std::uint32_t> slots;  // 1-based slots of the components, in their order
    std::vector<std::uint32_t> ratios;
    std::optional<MixGradient> gradient;
};

struct ProjectFilament {
    std::string name;  // a mix's is its first component's filament
    std::optional<ProjectMix> mix;
    std::shared_ptr<const PresetMap> preset;
    std::uint32_t palette_index = 0;
    Rgb color;  // the palette colour, or a mix's predicted colour
};

struct ProjectFilaments {
    std::vector<ProjectFilament> filaments;  // slot order: filaments, then mixes
    std::vector<std::uint32_t> slot_of_color;  // per palette entry, its 1-based slot
    std::optional<bool> sublayers;  // none without a mix
    bool sublayers_changed = false;
};

// The slots, or the first failing sentence: preset lookups and their errors, the limits of 32
// filaments and 64 mixes, Bambu Studio 2.9.1 for mixes, then each mix's checks in palette
// order. `colors` holds one choice per palette entry (fewer or more is a caller's fault and
// throws std::invalid_argument). Reads presets through the installation's caches and, when
// there is a mix, the recipe file (a failed load gives estimated colours, unreported).
std::expected<ProjectFilaments, std::string> build_project_filaments(
    const tl::model::ModelDoc& model, const BambuInstallation& installation,
    std::string_view printer, std::span<const ColorChoice> colors, std::optional<bool> sublayers,
    const PresetMap& process);

// "“{name}” is a base {kind} preset in Bambu Studio; choose one of its {kinds} instead." unless
// the preset's `instantiation` reads exactly "true".
[[nodiscard]] std::expected<void, std::string> check_instantiable(PresetKind kind,
                                                                  std::string_view name,
                                                                  const PresetMap& preset);
// The type the filaments of one mix must share: `filament_type`, with support filaments
// (`filament_is_support` "1") told apart as "PLA-S" and "PA-S".
std::string mix_material_type(const PresetMap& preset);
// The palette entry's name in curly quotes.
std::string color_label(std::span<const tl::model::Filament> palette, std::size_t index);
// The slot that prints a palette entry.
const ProjectFilament& filament_of_color(std::span<const ProjectFilament> filaments,
                                         std::span<const std::uint32_t> slot_of_color,
                                         std::size_t index);

}  // namespace tl::formats::bambu
