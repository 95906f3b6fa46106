// Bambu Studio's measured colour-mixing recipes, their sample index and the filament kits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-formats/bambu/color.hpp"
#include "tl-formats/bambu/install.hpp"

namespace tl::formats::bambu {

enum class MixMode : std::uint8_t { Cmyw = 0, Rybw = 1, Cmykw = 2 };

struct MixRecipe {
    std::string material;
    std::vector<std::string> keys;
    std::vector<Rgb> colors;
    std::vector<std::uint32_t> ratios;
    Lab lab;
    bool interpolated = false;
    MixMode mode = MixMode::Cmyw;
    Rgb rgb;
};

struct RecipeSample {
    std::vector<std::uint32_t> ratios;
    Lab lab;
    Rgb rgb;
};

// Transparent, so that a search looks a colour list up from a span without building a key.
struct RgbListHash {
    using is_transparent = void;
    std::size_t operator()(std::span<const Rgb> colors) const;
};
struct RgbListEqual {
    using is_transparent = void;
    bool operator()(std::span<const Rgb> x, std::span<const Rgb> y) const {
        return std::ranges::equal(x, y);
    }
};

struct MixRecipes {
    std::vector<MixRecipe> recipes;
    // Keyed by the recipe's component colours in sort_mix_components order; measured and
    // interpolated recipes only, in file order.
    std::unordered_map<std::vector<Rgb>, std::vector<RecipeSample>, RgbListHash, RgbListEqual>
        samples;
};

struct MixKit {
    std::string_view material;
    MixMode mode;
};
inline constexpr MixKit palette_kit{"PLA Palette", MixMode::Cmykw};
inline constexpr MixKit basic_kit{"PLA Basic", MixMode::Cmyw};
inline constexpr MixKit basic_rybw_kit{"PLA Basic", MixMode::Rybw};

struct KitColor {
    std::string key;
    Rgb rgb;
    friend bool operator==(const KitColor&, const KitColor&) = default;
};

// The kit sent to the page: its material name, the filament preset of its spools, its colours.
struct FilamentKit {
    std::string name;
    std::string preset;
    std::vector<KitColor> colors;
};

// installation folder/resources/filament_mixing/standard_color_recipes.json.
fs::path mixing_recipes_path(const BambuInstallation& installation);
std::expected<MixRecipes, std::string> load_mixing_recipes(const BambuInstallation& installation);
std::expected<MixRecipes, std::string> parse_mixing_recipes(std::string_view text);

// The pairs (up to the shorter list) sorted stably by red, green, blue, then ratio.
std::pair<std::vector<Rgb>, std::vector<std::uint32_t>> sort_mix_components(
    std::span<const Rgb> colors, std::span<const std::uint32_t> ratios);
// Equal, or one is the other followed by " Basic".
bool names_match(std::string_view name, std::string_view kit_name);
// The distinct filaments of the kit's recipes, first colour per key, in file order.
std::vector<KitColor> kit_colors(const MixRecipes& recipes, MixKit kit);

// {"key":…,"color":"#RRGGBB"} and {"name":…,"preset":…,"colors":[…]}.
tl::json::Value to_json(const KitColor& color);
tl::json::Value to_json(const FilamentKit& kit);

}  // namespace tl::formats::bambu
