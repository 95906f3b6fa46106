/*
 * Takes a parsed model through repair, colouring and limit checks to a PreparedImport.
 * prepare_import flattens the objects into one list of parts and rejects what can be rejected
 * cheaply. It then runs prepare_part for the parts in parallel, each writing its result to its own
 * slot. Once all tasks are done it collects the slots in file order, checks the triangle total and
 * gathers the notes. The tasks share a Shared record, in which the atomic counter is the one thing
 * they change.
 */
#include "imports/prepare.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "paint_transfer.hpp"
#include "imports/parts.hpp"
#include "imports/selection.hpp"
#include "recipe/identifiers.hpp"
#include "tl-base/text.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-model/limits.hpp"
#include "tl-parallel/loops.hpp"

namespace quillmere::imports {

namespace {

using tl::formats::ImportedModel;
using tl::formats::ImportedPart;
using tl::formats::unpainted;

// A part with the index of the object it came from, which would be lost once the parts lie in one
// flat list.
struct Entry {
    std::uint64_t object = 0;
    ImportedPart part;
};


// "the model is flat" becomes "The model is flat.".
std::string sentence_form(std::string_view message) {
    std::string out(tl::text::trim(message));
    // Only ASCII letters are raised. A message that starts with a digit, a capital or a multi-byte
    // character keeps its first character.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    if (out.empty() || (out.back() != '.' && out.back() != '!' && out.back() != '?')) out += '.';
    return out;
}

std::string repairing_text(std::uint64_t part, std::uint64_t total) {
    return fmt::format("Repairing part {} of {}…", part, total);
}

// What the part tasks have in common. The references must outlive the tasks, and total and several
// are set before the tasks start. The callbacks can be called from several tasks at once, so they
// have to cope with that.
struct Shared {
    const std::optional<quillmere::recipe::ImportedPalette>& converted;
    const ImportProgressCallback& progress;
    const ImportCancelCheck& cancel;
    const RepairFunction& repair;
    std::atomic<std::uint64_t> finished{0};
    std::uint64_t total = 0;
    bool several = false;
};

// Gives the part its colours from the import palette: its own first, then those its triangles
// carry, with the region's paint as positions in that list.
void colour_part(PreparedPart& out, const ImportedPart& part,
                 const std::optional<std::vector<std::uint16_t>>& paint,
                 const quillmere::recipe::ImportedPalette& converted) {
    // Maps a filament index of the file to a position in the import palette.
    const auto& map = converted.positions;
    // A part without a usable filament is coloured with palette entry 0, but out.color stays unset
    // so that callers can tell the two cases apart.
    std::uint64_t own = 0;
    if (part.filament && *part.filament < map.size()) {
        own = map[*part.filament];
        out.color = own;
    }
    std::vector<std::uint64_t> painted;  // per repaired triangle: its filament, or own
    bool any = false;
    if (paint) {
        painted.resize(paint->size(), own);
        for (std::size_t t = 0; t < paint->size(); ++t) {
            const std::uint16_t p = (*paint)[t];
            // Unpainted triangles and entries the map does not cover keep the part's own colour,
            // set by the resize above.
            if (p == unpainted || p >= map.size()) continue;
            painted[t] = map[p];
            any = any || painted[t] != own;
        }
    }
    // The part's own colour comes first, so position 0 means "own" and the extra colours start at
    // 1. With own 2 and painted {2, 5, 0, 5}, the extras are {0, 5}, the list is {2, 0, 5} and the
    // paint becomes {unpainted, 2, 1, 2}.
    out.colors = {own};
    std::vector<std::uint64_t> extra;
    for (std::uint64_t f : painted)
        if (f != own) extra.push_back(f);
    // Sorting serves both the removal of duplicates here and the binary search that finds the
    // positions below.
    std::sort(extra.begin(), extra.end());
    extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
    out.colors.insert(out.colors.end(), extra.begin(), extra.end());

    out.model.palette.clear();
    // The model's palette is built in the order of out.colors, so the paint positions index both
    // alike.
    for (std::uint64_t f : out.colors) out.model.palette.push_back(model_filament(converted.palette[f]));
    auto& region = out.model.regions.front();
    // Paint that comes down to the part's own colour everywhere is dropped, leaving a region of
    // one colour.
    if (!any) {
        region.paint.reset();
        return;
    }
    std::vector<std::uint16_t> positions(painted.size(), unpainted);
    for (std::size_t t = 0; t < painted.size(); ++t) {
        if (painted[t] == own) continue;
        auto it = std::lower_bound(extra.begin(), extra.end(), painted[t]);
        positions[t] = static_cast<std::uint16_t>(1 + (it - extra.begin()));
    }
    region.paint = std::move(positions);
}

// A part's failure as the user reads it: the message in sentence form, behind the part's name
// when the file has several parts.
std::string part_sentence(const ImportedPart& part, bool several, std::string_view message) {
    std::string sentence = sentence_form(message);
    if (!several) return sentence;
    std::string shown(tl::text::trim(part.name));
    if (shown.empty()) shown = "A part";
    return shown + ": " + sentence;
}

// Whether a coordinate of the part lies beyond what a model may hold, which the repair would
// only find once it had rebuilt the whole part.
bool outside_modeling_limits(const tl::model::Mesh& mesh) {
    // The negated comparison also catches NaN, for which "c > max_coordinate" would be false.
    for (const auto& v : mesh.vertices)
        for (float c : v)
            if (!(std::fabs(c) <= tl::model::max_coordinate)) return true;
    return false;
}

// Runs as one parallel task and consumes its entry: repairs the mesh, carries the paint over,
// reports progress, then builds the model. Errors are returned, and prepare_import decides which
// one the user sees.
std::expected<PreparedPart, std::string> prepare_part(Entry entry, Shared& shared) {
    ImportedPart& part = entry.part;
    // Repair can change the triangles, so paint given per original triangle needs the original
    // mesh to be matched against the new one. The copy is made for painted parts alone.
    std::optional<tl::model::Mesh> source;
    if (part.paint) source = part.mesh;

    auto repaired = shared.repair(part.mesh, shared.cancel);
    if (!repaired) {
        // After a cancel the error is passed on as it is, without the part's name, because it says
        // nothing about the part.
        if (shared.cancel()) return std::unexpected(std::move(repaired.error()));
        return std::unexpected(part_sentence(part, shared.several, repaired.error()));
    }
    // Releases the input mesh early, since many parts may be in memory at once.
    part.mesh = {};

    std::optional<std::vector<std::uint16_t>> paint;
    if (part.paint) paint = transfer_paint(*source, *part.paint, repaired->mesh, shared.cancel);

    // The increment gives each finishing task its own k. The text counts finished parts and does
    // not name the one being worked on: the second of four to finish reports "Repairing part 3 of
    // 4…" with 2 done. The last one reports nothing, and reports from different tasks may arrive
    // out of order.
    const std::uint64_t k = ++shared.finished;
    if (shared.several && k < shared.total && !shared.cancel())
        shared.progress({repairing_text(k + 1, shared.total), k, shared.total});

    PreparedPart out;
    out.report = std::move(repaired->report);
    // Clamped so that prepare_import can subtract it from the number of warnings without wrapping
    // below zero.
    out.whole_model_warnings = std::min(repaired->whole_model_warnings, out.report.warnings.size());
    out.name = part.name;
    out.object = entry.object;
    out.negative = part.negative;
    out.model = tl::model::ModelDoc::from_mesh(std::move(repaired->mesh));
    std::string object_name = quillmere::recipe::trimmed_text(part.name, 80);
    out.model.objects.front().name = object_name.empty() ? "Model" : std::move(object_name);
    if (shared.converted) colour_part(out, part, paint, *shared.converted);
    return out;
}

}  // namespace

// Adapts the kernel's repair job to the RepairFunction signature and passes its error on
// unchanged.
RepairFunction default_repair() {
    return [](const tl::model::Mesh& mesh,
              const ImportCancelCheck& cancel) -> std::expected<RepairResult, std::string> {
        auto done = tl::kernel::run_repair_job(cancel, mesh);
        if (!done) return std::unexpected(std::move(done.error()));
        return RepairResult{std::move(done->report), std::move(done->mesh), done->whole_model_warnings};
    };
}

// Progress is reported only for files with several parts. The first failed check returns its
// message and no partial import.
std::expected<PreparedImport, std::string> prepare_import(ImportedModel model,
                                                          const ImportProgressCallback& progress,
                                                          const ImportCancelCheck& cancel,
                                                          const RepairFunction& repair) {
    PreparedImport out;
    auto converted = quillmere::recipe::palette_for_imported_colors(model.palette);
    if (converted) out.palette = converted->palette;
    std::vector<Entry> entries;
    // Names are recorded for objects without parts too, so that Entry::object stays a valid index
    // into object_names.
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        out.object_names.push_back(model.objects[i].name);
        for (auto& part : model.objects[i].parts) entries.push_back({i, std::move(part)});
    }
    model.objects.clear();
    // Negative parts count towards this limit, since they are repaired like the others.
    if (entries.size() > max_import_parts)
        return std::unexpected(
            fmt::format("This file has {} parts; Quillmere imports up to {}.", entries.size(), max_import_parts));
    // none_of is true for an empty list, so a file without any parts ends here as well.
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.part.negative; }))
        return std::unexpected(std::string("The file has no solid parts to import."));

    for (const Entry& e : entries)
        if (outside_modeling_limits(e.part.mesh))
            return std::unexpected(part_sentence(e.part, entries.size() > 1, tl::kernel::outside_limits_message));

    Shared shared{.converted = converted, .progress = progress, .cancel = cancel, .repair = repair};
    shared.total = entries.size();
    shared.several = entries.size() > 1;
    if (shared.several) progress({repairing_text(1, shared.total), 0, shared.total});

    // Sized before the tasks start. Each task writes to its own index, so no lock is needed and
    // the parts keep the file's order whichever finishes first.
    std::vector<std::optional<std::expected<PreparedPart, std::string>>> slots(entries.size());
    // One task per part: parts differ widely in cost, and a part is never worth splitting.
    tl::parallel::parallel_tasks(entries.size(), [&](std::size_t i) {
        slots[i] = prepare_part(std::move(entries[i]), shared);
    });
    // Checked before the slots, so that a cancel is reported as such and not as the failure of a
    // part that was interrupted.
    if (cancel()) return std::unexpected(std::string("Edit cancelled."));
    // With several failures, the first in file order is reported, which keeps the message the same
    // from run to run.
    for (auto& slot : slots)
        if (!*slot) return std::unexpected(std::move(slot->error()));

    // Counted on the repaired meshes, because these are what the model will hold. Negative parts
    // are left out.
    std::uint64_t triangles = 0;
    for (auto& slot : slots) {
        out.parts.push_back(std::move(**slot));
        if (!out.parts.back().negative) triangles += out.parts.back().model.triangle_count();
    }
    if (triangles > max_import_triangles)
        return std::unexpected(fmt::format(
            "After cleanup its parts have {} triangles together; Quillmere models hold up to {}. "
            "Reduce the detail in the app that made the file, or import fewer objects.",
            format_import_count(triangles), format_import_count(max_import_triangles)));

    out.notes = std::move(model.notes);
    for (const auto& part : out.parts) {
        const std::string name(tl::text::trim(part.name));
        // With several parts, the warnings about a part's whole mesh do not speak of the model.
        const auto& warnings = part.report.warnings;
        // The warnings about the whole mesh are taken to be the last in the list: with 5 warnings
        // of which 2 are such, the first 3 are kept.
        const std::size_t kept = shared.several ? warnings.size() - part.whole_model_warnings : warnings.size();
        for (std::size_t w = 0; w < kept; ++w)
            out.notes.push_back(shared.several && !name.empty() ? name + ": " + warnings[w] : warnings[w]);
    }
    // Measures the solid parts together, since one tiny part among large ones says nothing about
    // the file's units.
    if (shared.several) {
        if (auto bounds = import_bounds(out)) {
            const double largest = std::max({std::max(bounds->high[0] - bounds->low[0], 0.0),
                                             bounds->high[1] - bounds->low[1],
                                             bounds->high[2] - bounds->low[2]});
            if (largest < 2.0)
                out.notes.push_back(fmt::format(
                    "The model is only {:.3f} mm across, so it was probably saved in other "
                    "units: scale it ×1000 if in meters, ×25.4 if in inches, ×10 if in "
                    "centimeters.",
                    largest));
        }
    }
    return out;
}

}  // namespace quillmere::imports
