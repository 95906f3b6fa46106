/*
 * Describes a parsed model for the user and narrows it to the objects they choose.
 * summarize_import builds the inspection record with sizes, triangle counts, plates, colours and
 * notes, and does not change the model. select_import_objects takes the model by value, drops the
 * objects that were not chosen and renumbers what is left of the palette. Both treat a missing or
 * invalid filament on a solid part as palette entry 0 and ignore negative parts when collecting
 * colours. The small formatting helpers are also used when an import is prepared and summed up.
 */
#include "imports/selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "imports/reading.hpp"
#include "recipe/identifiers.hpp"
#include "tl-base/text.hpp"

namespace quillmere::imports {

namespace {

using tl::formats::ImportedModel;
using tl::formats::unpainted;

// A note that begins and ends with these texts is left out by summarize_import when it lists the
// plates itself. They must match the wording of the note exactly, or it will be shown as well.
constexpr std::string_view plates_note_start = "This project has ";
constexpr std::string_view plates_note_end = "from all of them.";

// Rounds to three decimals: 12.34567 becomes 12.346.
double round3(double extent) {
    // std::round rounds half away from zero.
    return std::round(extent * 1000.0) / 1000.0;
}

// A bounding box that grows mesh by mesh. It starts inverted, low at plus and high at minus
// infinity, so the first coordinate replaces both without a special case.
struct Extent {
    std::array<double, 3> low{std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::infinity()};
    std::array<double, 3> high{-std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    bool any = false;

    void add(const tl::model::Mesh& mesh) {
        for (const auto& v : mesh.vertices) {
            for (int a = 0; a < 3; ++a) {
                const double c = v[a];
                if (std::isnan(c)) continue;
                low[a] = std::min(low[a], c);
                high[a] = std::max(high[a], c);
            }
            // Set once a vertex has been seen, even if its coordinates were all NaN. rounded()
            // therefore still checks each axis.
            any = true;
        }
    }
    std::array<double, 3> rounded() const {
        if (!any) return {0.0, 0.0, 0.0};
        std::array<double, 3> out{};
        // An axis that received no number is still inverted, and its difference would be minus
        // infinity, so it counts as 0.
        for (int a = 0; a < 3; ++a) out[a] = low[a] <= high[a] ? round3(high[a] - low[a]) : 0.0;
        return out;
    }
};

bool starts_with(std::string_view text, std::string_view start) {
    // substr stops at the end of a shorter text, which then compares unequal, so no length check
    // is needed.
    return text.substr(0, start.size()) == start;
}
bool ends_with(std::string_view text, std::string_view end) {
    // The length is checked first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string format_import_count(std::uint64_t count) {
    std::string digits = std::to_string(count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits still to come is a multiple of three. For
        // 1234567 that is before index 1 with 6 left and before index 4 with 3 left, giving
        // 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::optional<std::string> made_by_name(tl::formats::MadeBy made_by) {
    using tl::formats::MadeBy;
    switch (made_by) {
        case MadeBy::quillmere: return "Quillmere";
        case MadeBy::bambu_studio: return "Bambu Studio";
        case MadeBy::orca_slicer: return "OrcaSlicer";
        case MadeBy::prusa_slicer: return "PrusaSlicer";
        // Unknown has no name to show, and nullopt lets callers leave the field out.
        case MadeBy::unknown: break;
    }
    return std::nullopt;
}

tl::model::Filament model_filament(const quillmere::recipe::Filament& filament) {
    return {.id = filament.id,
            .name = filament.name,
            .color = filament.color,
            .material = filament.material};
}

// Objects keep the file's order, and colours are reported as positions in a palette reduced to
// those in use.
records::Inspection summarize_import(const ImportedModel& model, std::string_view display,
                                     std::string_view extension) {
    records::Inspection out;
    out.name = std::string(display);
    out.format = std::string(extension);
    out.madeBy = made_by_name(model.made_by);

    auto converted = quillmere::recipe::palette_for_imported_colors(model.palette);
    // Reads converted without checking it, so it may be called only when the palette conversion
    // gave a result. The loop below skips the colours otherwise.
    auto filament_of = [&](std::optional<std::uint16_t> index) -> std::size_t {
        if (!index || *index >= converted->positions.size()) return 0;
        return converted->positions[*index];
    };

    Extent whole;
    std::vector<std::vector<std::size_t>> object_colors;
    std::vector<std::size_t> all_colors;
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        const auto& object = model.objects[i];
        records::ImportObjectSummary summary;
        std::string name = quillmere::recipe::trimmed_text(object.name, 80);
        // A lone unnamed object takes the name of the file; among several it is numbered from 1,
        // as in "Object 2".
        if (name.empty())
            name = model.objects.size() < 2 ? std::string(display) : fmt::format("Object {}", i + 1);
        summary.name = std::move(name);
        Extent extent;
        std::vector<std::size_t> colors;
        for (const auto& part : object.parts) {
            // Negative parts are counted, but add nothing to the triangles, size or colours.
            if (part.negative) {
                ++summary.negative;
                continue;
            }
            ++summary.parts;
            summary.triangles += part.mesh.triangles.size();
            extent.add(part.mesh);
            whole.add(part.mesh);
            if (!converted) continue;
            colors.push_back(filament_of(part.filament));
            if (part.paint)
                for (std::uint16_t entry : *part.paint)
                    if (entry != unpainted) colors.push_back(filament_of(entry));
        }
        std::sort(colors.begin(), colors.end());
        colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
        all_colors.insert(all_colors.end(), colors.begin(), colors.end());
        // Added even when empty, because object_colors is read below by the same index as
        // out.objects.
        object_colors.push_back(std::move(colors));
        summary.size = extent.rounded();
        summary.plate = object.plate;
        out.triangles += summary.triangles;
        out.objects.push_back(std::move(summary));
        // Collected with repeats and in object order; sorted and made unique after the loop.
        if (object.plate) out.plates.push_back(*object.plate);
    }
    std::sort(out.plates.begin(), out.plates.end());
    out.plates.erase(std::unique(out.plates.begin(), out.plates.end()), out.plates.end());

    std::sort(all_colors.begin(), all_colors.end());
    all_colors.erase(std::unique(all_colors.begin(), all_colors.end()), all_colors.end());
    if (converted)
        for (std::size_t color : all_colors)
            if (color < converted->palette.size())
                out.palette.push_back(model_filament(converted->palette[color]));
    // Translates positions in the converted palette to positions in the reduced one. If one object
    // uses {0, 3} and another {3, 5}, the colours in use are {0, 3, 5}, and the second object gets
    // {1, 2}.
    for (std::size_t i = 0; i < out.objects.size(); ++i)
        for (std::size_t color : object_colors[i]) {
            auto it = std::lower_bound(all_colors.begin(), all_colors.end(), color);
            out.objects[i].colors.push_back(
                it != all_colors.end() && *it == color ? static_cast<std::uint64_t>(it - all_colors.begin()) : 0);
        }

    const auto marked = [](const std::vector<std::size_t>& marks, std::size_t at) {
        return std::find(marks.begin(), marks.end(), at) != marks.end();
    };
    for (std::size_t n = 0; n < model.notes.size(); ++n) {
        const std::string& note = model.notes[n];
        if (out.plates.size() >= 2 && starts_with(note, plates_note_start) &&
            ends_with(note, plates_note_end))
            continue;
        // The marks in the model are indexes into its own notes. Since a note may have been left
        // out, they are rewritten to the index this note is about to get: if note 0 was dropped, a
        // mark on note 1 becomes 0. So this must come before the push_back.
        if (marked(model.unit_notes, n)) out.unitNotes.push_back(out.notes.size());
        if (marked(model.small_notes, n)) out.smallNotes.push_back(out.notes.size());
        out.notes.push_back(note);
    }
    out.size = whole.rounded();
    const double largest = std::max({out.size[0], out.size[1], out.size[2]});
    // A size of 0 means no solid geometry, or nothing left after rounding, and says nothing about
    // units.
    if (largest > 0.0 && largest < 2.0) {
        // As above, the index is taken before the note is added, so both lists point at the note
        // that follows.
        out.unitNotes.push_back(out.notes.size());
        out.smallNotes.push_back(out.notes.size());
        out.notes.push_back(fmt::format(
            "The model is only {:.3f} mm across, so it was probably saved in other units: scale "
            "it ×1000 if in meters, ×25.4 if in inches, ×10 if in centimeters.",
            largest));
    }
    return out;
}

// Without a choice all objects stay, but the palette is still reduced. A choice that is given must
// not be empty, and one bad index fails the whole call.
std::expected<ImportedModel, std::string> select_import_objects(
    ImportedModel model, const std::optional<std::vector<std::uint64_t>>& chosen) {
    if (chosen) {
        if (chosen->empty()) return std::unexpected(std::string("Choose at least one object to import."));
        std::vector<bool> keep(model.objects.size(), false);
        // Flags make repeated indexes harmless and keep the file's order whatever the order of the
        // choice. Indexes count from 0, while the message counts from 1.
        for (std::uint64_t index : *chosen) {
            if (index >= model.objects.size())
                return std::unexpected(fmt::format("The file has {} objects; there is no object {}.",
                                                   model.objects.size(), index + 1));
            keep[index] = true;
        }
        std::vector<std::string> left_out;
        std::vector<tl::formats::ImportedObject> kept;
        for (std::size_t i = 0; i < model.objects.size(); ++i) {
            if (keep[i]) {
                kept.push_back(std::move(model.objects[i]));
                continue;
            }
            std::string name = quillmere::recipe::trimmed_text(model.objects[i].name, 80);
            left_out.push_back(name.empty() ? fmt::format("object {}", i + 1) : std::move(name));
        }
        model.objects = std::move(kept);
        // Added at the end, so the indexes in unit_notes and small_notes still point at the same
        // notes.
        if (!left_out.empty())
            model.notes.push_back(fmt::format("Left out: {}.", fmt::join(left_out, ", ")));
    }

    const std::size_t size = model.palette.size();
    // Marks the palette entries that solid parts use, by filament or by paint.
    std::vector<bool> used(size, false);
    for (const auto& object : model.objects)
        for (const auto& part : object.parts) {
            if (part.negative) continue;
            if (!part.filament || *part.filament >= size) {
                // A part without a valid filament falls back to entry 0, so that entry has to
                // survive and stay first.
                if (size > 0) used[0] = true;
            } else {
                used[*part.filament] = true;
            }
            if (part.paint)
                for (std::uint16_t entry : *part.paint)
                    if (entry != unpainted && entry < size) used[entry] = true;
        }
    // Nothing to remove. An empty palette ends here too, since all_of is true for an empty list.
    if (std::all_of(used.begin(), used.end(), [](bool u) { return u; })) return model;

    constexpr std::uint16_t dropped = 0xFFFF;
    // Old index to new index. With entries 0 and 2 of three in use, it holds {0, dropped, 1}, and
    // the kept filaments close up in the same order.
    std::vector<std::uint16_t> renumber(size, dropped);
    std::vector<tl::model::Filament> palette;
    for (std::size_t i = 0; i < size; ++i)
        if (used[i]) {
            renumber[i] = static_cast<std::uint16_t>(palette.size());
            palette.push_back(std::move(model.palette[i]));
        }
    model.palette = std::move(palette);
    for (auto& object : model.objects)
        for (auto& part : object.parts) {
            // A filament can be missing from the new palette when only negative parts used it or
            // when its index was out of range. The part then has none, instead of pointing at a
            // different colour.
            if (part.filament) {
                if (*part.filament < size && renumber[*part.filament] != dropped)
                    part.filament = renumber[*part.filament];
                else
                    part.filament.reset();
            }
            if (part.paint)
                for (std::uint16_t& entry : *part.paint)
                    if (entry != unpainted)
                        entry = entry < size ? renumber[entry] : unpainted;
        }
    return model;
}

}  // namespace quillmere::imports
