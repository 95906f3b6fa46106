// Recipe identifiers from display names, and a recipe palette from an imported file's colours.
#include "recipe/identifiers.hpp"

#include <cctype>

#include <fmt/format.h>

#include "tl-base/text.hpp"
#include "tl-model/color.hpp"

namespace quillmere::recipe {
namespace {

constexpr std::size_t id_length = 32;
// Shorter than id_length so that the fallback and its underscore still fit: "object_" and 24
// characters make 31.
constexpr std::size_t id_after_fallback = 24;
constexpr std::size_t name_length = 40;
constexpr std::size_t material_length = 20;
constexpr std::size_t max_palette = 32;

// Squared distance: the caller only compares results, so no root is needed.
int colour_distance(const tl::model::Rgb& a, const tl::model::Rgb& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

std::string trimmed_text(std::string_view text, std::size_t length) {
    const std::string valid = tl::text::from_utf8_lossy(text);
    std::string out;
    std::size_t count = 0;
    for (char32_t c : tl::text::scalars(tl::text::trim(valid))) {
        // Counts code points, not bytes, so a cut never splits a multi-byte character; the default
        // length is never reached.
        if (count++ == length) break;
        tl::text::append_utf8(out, c);
    }
    return out;
}

std::string unique_id(std::string_view name, std::string_view fallback,
                      std::set<std::string, std::less<>>& taken) {
    std::string slug;
    for (char32_t c : tl::text::scalars(trimmed_text(name))) {
        // Without the range check the cast would fold larger code points onto ASCII, as U+0141
        // onto "A".
        if (c < 0x80 && std::isalpha(static_cast<unsigned char>(c))) {
            slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c >= '0' && c <= '9') {
            slug += static_cast<char>(c);
        } else if (!slug.empty() && slug.back() != '_') {
            // Any other character, accented letters included, becomes a separator, and a run of
            // them gives one: "Größe 2" becomes "gr_e_2".
            slug += '_';
        }
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();

    // A leading digit puts the fallback in front: "3 legs" with fallback "part" gives
    // "part_3_legs".
    std::string base;
    if (slug.empty())
        base = std::string(fallback);
    else if (slug[0] >= '0' && slug[0] <= '9')
        base = std::string(fallback) + "_" + slug.substr(0, id_after_fallback);
    else
        base = slug.substr(0, id_length);

    std::string id = base;
    // The number is added to the base, not to the last attempt, so repeats run "lid", "lid_2",
    // "lid_3".
    for (std::uint64_t n = 2; taken.contains(id); ++n) id = fmt::format("{}_{}", base, n);
    taken.insert(id);
    return id;
}

std::optional<ImportedPalette> palette_for_imported_colors(
    std::span<const tl::model::Filament> colors) {
    if (colors.empty()) return std::nullopt;
    ImportedPalette out;
    // Runs parallel to out.palette, index for index, so both must grow together.
    std::vector<tl::model::Rgb> entry_rgb;
    std::set<std::string, std::less<>> taken;
    for (const tl::model::Filament& colour : colors) {
        const tl::model::Rgb rgb = colour.rgb();
        const std::string text = tl::model::color_hex(rgb);
        std::optional<std::string> material;
        // A blank material counts as none, so such a colour can share an entry that has no
        // material.
        if (colour.material) {
            std::string cut = trimmed_text(*colour.material, material_length);
            if (!cut.empty()) material = std::move(cut);
        }

        // Names are not compared: a repeated colour and material takes the first entry's id and
        // name.
        std::optional<std::size_t> position;
        for (std::size_t i = 0; i < out.palette.size() && !position; ++i)
            if (out.palette[i].color == text && out.palette[i].material == material) position = i;
        // Reached only when the palette is full and nothing matched exactly. Material is ignored
        // here, and on a tie the earlier entry wins.
        if (!position && out.palette.size() == max_palette) {
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < entry_rgb.size(); ++i)
                if (colour_distance(rgb, entry_rgb[i]) < colour_distance(rgb, entry_rgb[nearest]))
                    nearest = i;
            position = nearest;
        }
        if (!position) {
            Filament entry;
            entry.id = unique_id(colour.id, "color", taken);
            entry.name = trimmed_text(colour.name, name_length);
            // Numbered by entry, not by input: if the third colour given opens the second entry,
            // it is "Color 2".
            if (entry.name.empty()) entry.name = fmt::format("Color {}", out.palette.size() + 1);
            entry.color = text;
            entry.material = std::move(material);
            position = out.palette.size();
            out.palette.push_back(std::move(entry));
            entry_rgb.push_back(rgb);
        }
        // Runs once per input colour, merged or not, so positions lines up with colors.
        out.positions.push_back(*position);
    }
    return out;
}

}  // namespace quillmere::recipe
