// Reading the recipe file into the recipe table and its sample index; the kits.
#include "tl-formats/bambu/mixing.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "tl-base/text.hpp"

namespace tl::formats::bambu {

namespace {

// "#" and three hexadecimal pairs; anything after the seventh byte is ignored.
std::optional<Rgb> recipe_color(const tl::json::Value* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const std::string& text = value->as_string();
    if (text.size() < 7 || text[0] != '#') return std::nullopt;
    std::uint8_t channels[3];
    for (int i = 0; i < 3; ++i) {
        int hi = tl::text::hex_digit_value(text[1 + 2 * i]), lo = tl::text::hex_digit_value(text[2 + 2 * i]);
        // One bad digit rejects the colour as a whole; otherwise a pair such as 1F gives 1 * 16 +
        // 15 = 31.
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

// Non-negative integers below 2^32 (integer-valued floats are not integers here).
std::vector<std::uint32_t> read_ratios(const tl::json::Value* value) {
    // An unusable element is dropped rather than reported. That shortens the list, and the length
    // check in read_recipe then discards the recipe.
    std::vector<std::uint32_t> ratios;
    if (!value || !value->is_array()) return ratios;
    for (const auto& element : value->as_array())
        if (element.kind() == tl::json::Kind::UInt && element.as_uint() <= 0xFFFFFFFFu)
            ratios.push_back(static_cast<std::uint32_t>(element.as_uint()));
    return ratios;
}

// Needs three leading numbers and ignores further elements. On nullopt read_recipe derives the Lab
// value from the measured colour instead.
std::optional<Lab> read_lab(const tl::json::Value* value) {
    if (!value || !value->is_array() || value->as_array().size() < 3) return std::nullopt;
    const auto& a = value->as_array();
    for (int i = 0; i < 3; ++i)
        if (!a[i].is_number()) return std::nullopt;
    return Lab{a[0].as_number(), a[1].as_number(), a[2].as_number()};
}

// A missing or unknown mode counts as Cmyw, so such a recipe is kept; "RYBW" and "RGBY" share one
// mode.
MixMode read_mode(const tl::json::Value* value) {
    if (!value || !value->is_string()) return MixMode::Cmyw;
    const auto& mode = value->as_string();
    if (mode == "CMYKW") return MixMode::Cmykw;
    if (mode == "RYBW" || mode == "RGBY") return MixMode::Rybw;
    return MixMode::Cmyw;
}

// Returns nullopt for an entry that can't be used, which the caller skips. `sample` is set near
// the end, so the caller has to initialise it.
std::optional<MixRecipe> read_recipe(const tl::json::Value& entry, bool& sample) {
    MixRecipe recipe;
    const auto* components = entry.find("components");
    if (!components || !components->is_array()) return std::nullopt;
    for (const auto& component : components->as_array()) {
        auto rgb = recipe_color(component.find("rgb"));
        if (!rgb) return std::nullopt;
        const auto* key = component.find("key");
        // A missing key becomes an empty string, so that keys stays as long as colors;
        // closest_kit_mix and kit_colors index both together.
        recipe.keys.push_back(key && key->is_string() ? key->as_string() : std::string());
        recipe.colors.push_back(*rgb);
    }
    recipe.ratios = read_ratios(entry.find("ratios"));
    auto measured = recipe_color(entry.find("measured_rgb"));
    if (!measured) return std::nullopt;
    recipe.rgb = *measured;
    recipe.lab = read_lab(entry.find("measured_lab")).value_or(rgb_to_lab(*measured));
    // A mix needs two components, and one ratio for each of them.
    if (recipe.colors.size() < 2 || recipe.ratios.size() != recipe.colors.size())
        return std::nullopt;
    const auto* source = entry.find("source");
    bool is_measured = source && source->is_string() && source->as_string() == "measured";
    recipe.interpolated = source && source->is_string() && source->as_string() == "interpolated";
    // Tells the caller to put the recipe into the sample index. A recipe with another source still
    // goes into the table and can be found as a kit mix.
    sample = is_measured || recipe.interpolated;
    recipe.mode = read_mode(entry.find("mode"));
    const auto* material = entry.find("material");
    recipe.material = material && material->is_string() ? material->as_string() : std::string();
    return recipe;
}

// The order of the sample index keys. predict_mix_color sorts its colours by the same rule before
// it looks them up.
bool rgb_less(Rgb x, Rgb y) {
    if (x.r != y.r) return x.r < y.r;
    if (x.g != y.g) return x.g < y.g;
    return x.b < y.b;
}

}  // namespace

// Depends on the order of the colours, so lists must be sorted before they are hashed. Starting
// from the length sets lists of different sizes apart, and each colour is packed into 24 bits: (1,
// 2, 3) gives 0x010203.
std::size_t RgbListHash::operator()(std::span<const Rgb> colors) const {
    std::size_t hash = colors.size();
    for (auto c : colors)
        hash = hash * 1000003u ^ (std::size_t(c.r) << 16 | std::size_t(c.g) << 8 | c.b);
    return hash;
}

fs::path mixing_recipes_path(const BambuInstallation& installation) {
    return installation.folder() / "resources" / "filament_mixing" / "standard_color_recipes.json";
}

// A failed read and text that isn't UTF-8 end in the same message, with the particular cause in
// brackets.
std::expected<MixRecipes, std::string> load_mixing_recipes(const BambuInstallation& installation) {
    auto text = installation.files().read(mixing_recipes_path(installation), json_file_cap);
    if (text && !tl::text::is_utf8(*text)) text = std::unexpected("stream did not contain valid UTF-8");
    if (!text)
        return std::unexpected(
            fmt::format("Bambu Studio {} has no color mixing recipes ({}); update Bambu Studio.",
                        installation.version().text(), text.error()));
    return parse_mixing_recipes(*text);
}

// Entries that can't be read are skipped one by one. The whole parse fails on malformed JSON or
// when no recipe is left, so a returned table has at least one.
std::expected<MixRecipes, std::string> parse_mixing_recipes(std::string_view text) {
    auto document = tl::json::parse(text);
    if (!document)
        return std::unexpected("Bambu Studio's color mixing recipes are damaged: " +
                               document.error().with_position());
    MixRecipes table;
    const auto* entries = document->find("entries");
    if (entries && entries->is_array()) {
        for (const auto& entry : entries->as_array()) {
            bool sample = false;
            auto recipe = read_recipe(entry, sample);
            if (!recipe) continue;
            if (sample) {
                // Indexed by the sorted colours, with the ratios moved along, so that recipes
                // listing the same colours in different orders share one entry. The recipe itself
                // keeps its order, and must be read here before it is moved into the table.
                auto [colors, ratios] = sort_mix_components(recipe->colors, recipe->ratios);
                table.samples[std::move(colors)].push_back({std::move(ratios), recipe->lab, recipe->rgb});
            }
            table.recipes.push_back(std::move(*recipe));
        }
    }
    if (table.recipes.empty())
        return std::unexpected(std::string("Bambu Studio's color mixing recipes are empty."));
    return table;
}

// Sorts positions instead of values, so a ratio stays with its colour: red 30 and blue 70 come out
// as blue 70, red 30. If the lists differ in length, the excess of the longer one is left out.
std::pair<std::vector<Rgb>, std::vector<std::uint32_t>> sort_mix_components(
    std::span<const Rgb> colors, std::span<const std::uint32_t> ratios) {
    std::size_t n = std::min(colors.size(), ratios.size());
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Stable: equal pairs keep their order (the position breaks ties; std::stable_sort's
    // buffer is deprecated under clang).
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (colors[x] != colors[y]) return rgb_less(colors[x], colors[y]);
        if (ratios[x] != ratios[y]) return ratios[x] < ratios[y];
        return x < y;
    });
    std::pair<std::vector<Rgb>, std::vector<std::uint32_t>> sorted;
    for (auto i : order) {
        sorted.first.push_back(colors[i]);
        sorted.second.push_back(ratios[i]);
    }
    return sorted;
}

// Works in both directions and is case-sensitive: "PLA" matches "PLA Basic" and the reverse, but
// not "PLA Matte".
bool names_match(std::string_view name, std::string_view kit_name) {
    constexpr std::string_view basic = " Basic";
    if (name == kit_name) return true;
    auto is_basic_of = [&](std::string_view longer, std::string_view shorter) {
        // The exact length leaves no room for other text between the shorter name and the suffix.
        return longer.size() == shorter.size() + basic.size() && longer.starts_with(shorter) &&
               longer.ends_with(basic);
    };
    return is_basic_of(name, kit_name) || is_basic_of(kit_name, name);
}

// Lists the distinct colours of the kit's recipes by key, in order of first appearance; when a key
// comes up again with another colour, the first colour stays. Components without a key share the
// empty one and so count as a single colour.
std::vector<KitColor> kit_colors(const MixRecipes& recipes, MixKit kit) {
    std::vector<KitColor> colors;
    for (const auto& recipe : recipes.recipes) {
        if (recipe.mode != kit.mode || !names_match(recipe.material, kit.material)) continue;
        for (std::size_t i = 0; i < recipe.keys.size(); ++i) {
            bool seen = std::any_of(colors.begin(), colors.end(),
                                    [&](const KitColor& c) { return c.key == recipe.keys[i]; });
            if (!seen) colors.push_back({recipe.keys[i], recipe.colors[i]});
        }
    }
    return colors;
}

tl::json::Value to_json(const KitColor& color) {
    auto value = tl::json::Value::object();
    value.add("key", color.key);
    value.add("color", tl::model::color_hex(color.rgb));
    return value;
}

tl::json::Value to_json(const FilamentKit& kit) {
    auto value = tl::json::Value::object();
    value.add("name", kit.name);
    value.add("preset", kit.preset);
    // add gives a reference to the array held in `value`, so the colours below are pushed straight
    // into the result.
    auto& colors = value.add("colors", tl::json::Value::array());
    for (const auto& color : kit.colors) colors.push(to_json(color));
    return value;
}

}  // namespace tl::formats::bambu
