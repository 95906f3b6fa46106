/*
 * Turns a finished PreparedImport into what the rest of the program needs: asset records, a
 * recipe, a preview model and a summary in Markdown. The functions share no state and leave the
 * PreparedImport unchanged. They are tied together by position: a part's index in prepared.parts
 * is also its index in the asset list, and part.object is an index into prepared.object_names.
 * Negative parts get assets and recipe entries but stay out of the bounds, the preview and the
 * triangle total.
 */
#include "imports/parts.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "imports/reading.hpp"
#include "imports/selection.hpp"
#include "projects/assets.hpp"
#include "recipe/identifiers.hpp"
#include "recipe/import.hpp"
#include "tl-base/text.hpp"

namespace quillmere::imports {

// Returns one asset per part, in part order. import_parts_recipe pairs ids with parts by that
// order, so it must not change.
std::vector<records::Asset> name_import_parts(const PreparedImport& prepared,
                                              std::string_view display) {
    const bool several = prepared.parts.size() > 1;
    const bool objects = prepared.object_names.size() > 1;
    std::vector<records::Asset> out;
    for (const auto& part : prepared.parts) {
        records::Asset asset;
        asset.id = projects::new_model_id();
        asset.name = cut_text(display, 80);
        // A report without a size or triangle count gives zeros rather than an error.
        asset.size = part.report.size.value_or(std::array<double, 3>{0.0, 0.0, 0.0});
        asset.triangles = part.report.triangles.value_or(0);
        asset.notes = part.report.warnings;
        // A lone part keeps its name out of the record. With several, a name that is blank after
        // trimming leaves asset.part unset.
        if (several) {
            std::string name = quillmere::recipe::trimmed_text(part.name, 80);
            if (!name.empty()) asset.part = std::move(name);
        }
        if (objects && part.object < prepared.object_names.size())
            asset.object = prepared.object_names[part.object];
        asset.negative = part.negative;
        if (prepared.palette) asset.colors = part.model.palette;
        out.push_back(std::move(asset));
    }
    // The first asset carries the ids of the whole group, its own included. This waits until the
    // loop has ended because the later ids do not exist before then.
    if (several)
        for (const auto& asset : out) out.front().parts.push_back(asset.id);
    return out;
}

// Box around the parts that are not negative, or nullopt when none of them has bounds.
std::optional<ImportBounds> import_bounds(const PreparedImport& prepared) {
    std::optional<ImportBounds> out;
    for (const auto& part : prepared.parts) {
        if (part.negative) continue;
        auto bounds = part.model.bounds();
        if (!bounds) continue;
        if (!out) {
            // The first box is copied, not merged. Merging with the zeros of a fresh ImportBounds
            // would pull the box to the origin: a part spanning 10 to 20 would come out as 0 to
            // 20.
            out = ImportBounds{};
            for (int a = 0; a < 3; ++a) {
                out->low[a] = bounds->min[a];
                out->high[a] = bounds->max[a];
            }
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            out->low[a] = std::min(out->low[a], static_cast<double>(bounds->min[a]));
            out->high[a] = std::max(out->high[a], static_cast<double>(bounds->max[a]));
        }
    }
    return out;
}

// Expects asset_ids in the order of prepared.parts. Fails when there are no bounds, that is when
// no solid part has geometry.
std::expected<quillmere::recipe::Recipe, std::string> import_parts_recipe(
    const PreparedImport& prepared, std::string_view name, const std::vector<std::string>& asset_ids) {
    auto bounds = import_bounds(prepared);
    if (!bounds) return std::unexpected(std::string("The file has no solid parts to import."));
    // One solid part without a palette takes the simpler recipe. Anything with colours, several
    // parts or a different number of ids goes through the grouped form below.
    if (prepared.parts.size() == 1 && asset_ids.size() == 1 && !prepared.palette &&
        !prepared.parts.front().negative)
        return quillmere::recipe::import_recipe(name, asset_ids.front(), bounds->low, bounds->high);
    // One group per object name, even for an object without parts, so that part.object can index
    // the groups directly.
    std::vector<quillmere::recipe::ImportObject> groups(prepared.object_names.size());
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].name = prepared.object_names[i];
    for (std::size_t i = 0; i < prepared.parts.size(); ++i) {
        const auto& part = prepared.parts[i];
        if (part.object >= groups.size()) continue;
        // A part beyond the end of asset_ids gets an empty asset id instead of reading out of
        // range.
        groups[part.object].parts.push_back({.color = part.color,
                                             .name = part.name,
                                             .asset = i < asset_ids.size() ? asset_ids[i] : std::string(),
                                             .paint = part.colors,
                                             .negative = part.negative});
    }
    return quillmere::recipe::import_into_recipe(name, prepared.palette, groups, bounds->low,
                                                 bounds->high);
}

// Flattens the import into a single object with one region per solid part, all sharing one
// palette.
tl::model::ModelDoc preview_model(const PreparedImport& prepared) {
    tl::model::ModelDoc out;
    if (prepared.palette)
        for (const auto& filament : *prepared.palette) out.palette.push_back(model_filament(filament));
    else
        out.palette.push_back(tl::model::Filament::main());
    out.objects.push_back({"Preview"});
    for (const auto& part : prepared.parts) {
        // Taking regions.front() below needs at least one region, so a part without any is
        // skipped.
        if (part.negative || part.model.regions.empty()) continue;
        // A copy, because the filament and paint are rewritten below while prepared stays as it
        // was.
        tl::model::ModelRegion region = part.model.regions.front();
        region.object = 0;
        // part.color is already a position in the import palette. A part without one uses entry 0,
        // the same fallback colour_part takes.
        region.filament = static_cast<std::uint16_t>(part.color.value_or(0));
        // Paint entries are positions in the part's own colour list, but the preview has one
        // palette for all parts, so each is looked up in part.colors. With colors {2, 0, 5}, entry
        // 2 becomes 5. Entries past the list become unpainted.
        if (region.paint)
            for (std::uint16_t& entry : *region.paint)
                entry = entry != tl::formats::unpainted && entry < part.colors.size()
                            ? static_cast<std::uint16_t>(part.colors[entry])
                            : tl::formats::unpainted;
        out.regions.push_back(std::move(region));
    }
    return out;
}

std::string import_summary(std::string_view display, const PreparedImport& prepared,
                           const std::optional<std::array<double, 3>>& size,
                           const std::optional<std::string>& first_parameter) {
    std::string phrases;
    // Sets, so that an object or colour shared by several parts counts once.
    std::set<std::uint64_t> objects;
    std::set<std::uint64_t> colours;
    std::uint64_t triangles = 0;
    for (const auto& part : prepared.parts) {
        if (part.negative) continue;
        objects.insert(part.object);
        if (part.color) colours.insert(*part.color);
        colours.insert(part.colors.begin(), part.colors.end());
        triangles += part.model.triangle_count();
    }
    if (objects.size() >= 2) {
        std::vector<std::string> names;
        // The set iterates in ascending order, so the names come out in the order of the file.
        for (std::uint64_t index : objects) {
            if (index >= prepared.object_names.size()) continue;
            std::string name(tl::text::trim(prepared.object_names[index]));
            if (!name.empty()) names.push_back(std::move(name));
        }
        // Names are listed if each counted object has one and there are at most six. Otherwise a
        // partial list would not match the count, so the count stands alone.
        if (names.size() == objects.size() && names.size() <= 6) {
            std::string joined;
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Three names join as "A, B and C", two as "A and B".
                if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
                joined += names[i];
            }
            phrases += fmt::format("{} objects ({}), ", objects.size(), joined);
        } else {
            phrases += fmt::format("{} objects, ", objects.size());
        }
    }
    const std::size_t parts = prepared.parts.size();
    // Mentions only what is plural: three parts in one colour give "3 parts, ", one part in two
    // colours gives "2 colors, ", three parts in two colours give "3 parts in 2 colors, ", and one
    // part in one colour adds nothing.
    if (colours.size() < 2) {
        if (parts != 1) phrases += fmt::format("{} parts, ", parts);
    } else if (parts == 1) {
        phrases += fmt::format("{} colors, ", colours.size());
    } else {
        phrases += fmt::format("{} parts in {} colors, ", parts, colours.size());
    }
    const std::array<double, 3> shown = size.value_or(std::array<double, 3>{0.0, 0.0, 0.0});
    std::string text = fmt::format(
        "Imported **{}**: {}{:.1f} × {:.1f} × {:.1f} mm, {} triangles, centered on the bed. Ask "
        "Copilot to change it or build on it, or resize it with **{}**.",
        display, phrases, shown[0], shown[1], shown[2], format_import_count(triangles),
        first_parameter.value_or("Scale"));
    // The blank line makes each note a paragraph of its own.
    for (const auto& note : prepared.notes) text += "\n\n" + note;
    return text;
}

}  // namespace quillmere::imports
