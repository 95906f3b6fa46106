// Printer presets, the listings of processes and filaments that fit a printer, the catalogue.
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>

#include "decimal.hpp"
#include "tl-formats/bambu/color_codes.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace tl::formats::bambu {

namespace {

// "256x0" or "10,20": split at the first "x" or ",".
std::optional<std::array<double, 2>> read_point(std::string_view text) {
    // "256x0" becomes {256, 0}. Text with no separator, or with a half that read_decimal can't
    // read, gives no point at all rather than a partial one.
    auto split = text.find_first_of("x,");
    if (split == std::string_view::npos) return std::nullopt;
    auto x = read_decimal(text.substr(0, split));
    auto y = read_decimal(text.substr(split + 1));
    if (!x || !y) return std::nullopt;
    return std::array<double, 2>{*x, *y};
}

// Runs `evaluate(i)` for every index on oneTBB and gives the first failure in index order.
template <class T, class Evaluate>
std::expected<std::vector<T>, std::string> evaluate_all(std::size_t count, Evaluate evaluate) {
    // One slot per index exists before the tasks start, so each task writes only its own element
    // and needs no lock. This matters for T = bool too: a plain vector<bool> packs elements
    // together, and neighbouring writes from two threads would clash.
    std::vector<std::expected<T, std::string>> results(count, std::expected<T, std::string>{});
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { results[i] = evaluate(i); });
    std::vector<T> kept;
    kept.reserve(count);
    // This pass is serial and starts once every task has finished. If indexes 3 and 7 both fail,
    // the error of 3 is returned whichever task ended first, so the message doesn't depend on
    // thread timing.
    for (auto& result : results) {
        if (!result) return std::unexpected(std::move(result.error()));
        kept.push_back(std::move(*result));
    }
    return kept;
}

[[nodiscard]] std::expected<void, std::string> check_printer(const BambuInstallation& installation,
                                                             std::string_view printer) {
    // The result has two layers: an error means the lookup failed, and an empty value means that
    // no such preset exists. The second case needs its own message.
    auto merged = merged_preset(installation, PresetKind::Printer, printer);
    if (!merged) return std::unexpected(merged.error());
    if (!*merged)
        return std::unexpected(missing_preset_message(installation, PresetKind::Printer, printer));
    return {};
}

}  // namespace

std::expected<PrinterPreset, std::string> printer_preset(const BambuInstallation& installation,
                                                         std::string_view name) {
    auto found = merged_preset(installation, PresetKind::Printer, name);
    if (!found) return std::unexpected(found.error());
    if (!*found)
        return std::unexpected(missing_preset_message(installation, PresetKind::Printer, name));
    // The three stars go through the expected, the optional and the shared pointer. The map is
    // borrowed from `found`, which must stay alive while `map` is in use.
    const PresetMap& map = ***found;

    constexpr double inf = std::numeric_limits<double>::infinity();
    // The bounds start inside out, so the first real coordinate replaces both the minimum and the
    // maximum of its axis.
    double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
    bool any = false;
    for (const auto& text : setting_texts(map, "printable_area")) {
        auto point = read_point(text);
        // Points that can't be read are skipped. The preset is refused only when not one point
        // could be read.
        if (!point) continue;
        any = true;
        auto [x, y] = *point;
        // Each axis is handled separately: a NaN in x leaves out that x, while the y of the same
        // point still counts.
        if (!std::isnan(x)) min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        if (!std::isnan(y)) min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    if (!any)
        return std::unexpected(
            fmt::format("The printer preset “{}” has no printable area.", name));

    PrinterPreset preset;
    preset.name = std::string(name);
    // Corners 0x0, 256x0, 256x256 and 0x256 give origin {0, 0} and size {256, 256}. An x range
    // from -10 to 110 gives origin -10 and size 120.
    preset.bed_origin = {min_x, min_y};
    preset.bed_size = {max_x - min_x, max_y - min_y};
    preset.model = setting_text(map, "printer_model").value_or("");
    // The model only supplies a default bed type. If its lookup fails or finds nothing, the field
    // stays as it was and the printer preset is still returned.
    if (auto model = merged_preset(installation, PresetKind::PrinterModel, preset.model);
        model && *model) {
        if (auto bed = setting_text(***model, "default_bed_type"); bed && !bed->empty())
            preset.default_bed_type = std::move(bed);
    }
    auto nozzles = setting_numbers(map, "nozzle_diameter");
    // Without nozzle entries the preset counts as one extruder with a 0.4 nozzle. With several
    // entries, the first gives the diameter and their number gives the extruders.
    preset.nozzle_diameter = nozzles.empty() ? 0.4 : nozzles.front();
    preset.extruders = std::max<std::size_t>(1, nozzles.size());
    auto height = setting_numbers(map, "printable_height");
    // A missing height is passed on as 0, not as an error, so callers have to expect that value.
    preset.printable_height = height.empty() ? 0.0 : height.front();
    if (auto process = setting_text(map, "default_print_profile"); process && !process->empty())
        preset.default_process = std::move(process);
    for (auto& filament : setting_texts(map, "default_filament_profile"))
        if (!filament.empty()) preset.default_filaments.push_back(std::move(filament));
    return preset;
}

std::expected<std::vector<std::string>, std::string> compatible_presets(
    const BambuInstallation& installation, PresetKind kind, std::string_view printer) {
    auto names = installation.preset_names(kind);
    // The lambda runs on several threads at once with the same installation, so the functions it
    // calls must allow concurrent use. `names` is only read until evaluate_all returns.
    auto kept = evaluate_all<bool>(names.size(), [&](std::size_t i) -> std::expected<bool, std::string> {
        auto summary = preset_summary(installation, kind, names[i]);
        if (!summary) return std::unexpected(summary.error());
        if (!*summary) return std::unexpected(missing_preset_message(installation, kind, names[i]));
        // Presets without the instantiation flag are dropped here, whatever printer they fit.
        return (**summary)->instantiation && fits_printer(***summary, printer);
    });
    if (!kept) return std::unexpected(kept.error());
    std::vector<std::string> fitting;
    // Moving the names out is possible only now, because the tasks above read them by index.
    for (std::size_t i = 0; i < names.size(); ++i)
        if ((*kept)[i]) fitting.push_back(std::move(names[i]));
    std::sort(fitting.begin(), fitting.end());
    return fitting;
}

std::expected<std::vector<ProcessPreset>, std::string> process_presets(
    const BambuInstallation& installation, std::string_view printer) {
    // The listing below only passes the printer's name on to fits_printer. Checking first turns an
    // unknown printer into an error instead of leaving the result to name matching.
    if (auto checked = check_printer(installation, printer); !checked)
        return std::unexpected(checked.error());
    auto names = compatible_presets(installation, PresetKind::Process, printer);
    if (!names) return std::unexpected(names.error());
    std::vector<ProcessPreset> presets;
    for (auto& name : *names) {
        auto summary = preset_summary(installation, PresetKind::Process, name);
        if (!summary) return std::unexpected(summary.error());
        if (!*summary)
            return std::unexpected(missing_preset_message(installation, PresetKind::Process, name));
        // The name is moved last, after the lookup and the error message have used it.
        presets.push_back({std::move(name), (**summary)->layer_height});
    }
    return presets;
}

std::expected<std::vector<FilamentPreset>, std::string> filament_presets(
    const BambuInstallation& installation, std::string_view printer) {
    if (auto checked = check_printer(installation, printer); !checked)
        return std::unexpected(checked.error());
    auto codes = read_color_codes(installation);
    auto names = compatible_presets(installation, PresetKind::Filament, printer);
    if (!names) return std::unexpected(names.error());
    std::vector<FilamentPreset> presets;
    for (auto& name : *names) {
        auto found = preset_summary(installation, PresetKind::Filament, name);
        if (!found) return std::unexpected(found.error());
        if (!*found)
            return std::unexpected(
                missing_preset_message(installation, PresetKind::Filament, name));
        const PresetSummary& summary = ***found;
        FilamentPreset preset{std::move(name), summary.filament_id, summary.filament_vendor,
                              summary.filament_type, summary.filament_density, {}};
        // Colors are joined on the filament id. A preset without an id, or whose id has no
        // matching code, is listed with an empty color list, and presets sharing an id get the
        // same colors.
        if (preset.filament_id)
            for (const auto& code : codes)
                if (code.fila_id == *preset.filament_id)
                    preset.colors.push_back({code.name, code.color, code.code});
        presets.push_back(std::move(preset));
    }
    return presets;
}

std::expected<std::vector<PrinterPreset>, std::string> printer_catalogue(
    const BambuInstallation& installation) {
    auto names = installation.preset_names(PresetKind::Printer);
    using Row = std::optional<PrinterPreset>;
    // A row has three outcomes: a failure, an empty row for a preset that is to be left out, or a
    // printer. One failure makes the whole catalogue fail.
    auto rows = evaluate_all<Row>(names.size(), [&](std::size_t i) -> std::expected<Row, std::string> {
        auto summary = preset_summary(installation, PresetKind::Printer, names[i]);
        if (!summary) return std::unexpected(summary.error());
        if (!*summary)
            return std::unexpected(
                fmt::format("Bambu Studio has no preset named “{}”.", names[i]));
        // This test must come before printer_preset, which returns an error for a preset without a
        // printable area. A base preset lacking one would otherwise stop the whole catalogue.
        if (!(**summary)->instantiation) return Row{};
        auto preset = printer_preset(installation, names[i]);
        if (!preset) return std::unexpected(preset.error());
        return Row{std::move(*preset)};
    });
    if (!rows) return std::unexpected(rows.error());
    std::vector<PrinterPreset> printers;
    for (auto& row : *rows)
        if (row) printers.push_back(std::move(*row));
    // Index names are unique per kind, so sorting by name alone is stable.
    std::sort(printers.begin(), printers.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return printers;
}

}  // namespace tl::formats::bambu
