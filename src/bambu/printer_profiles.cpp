/*
 * Gathers what can be chosen for one printer (processes, filaments, a default of each and the
 * color kit) and writes it as JSON. The result is worked out once per printer name and stored in
 * the cache entry, and later requests share the same object. Resolving changes the entry, so the
 * cache lock must be held meanwhile, as the entry point that takes the cache does. The JSON writer
 * needs just the finished object.
 */
#include "bambu/printer_profiles.hpp"

#include <algorithm>

#include "tl-base/json.hpp"

namespace quillmere::bambu {

namespace fb = tl::formats::bambu;

namespace {

// Among the presets of the id, the shortest name (the earlier of equal lengths).
const fb::FilamentPreset* shortest_with_id(const std::vector<fb::FilamentPreset>& presets,
                                           std::string_view id) {
    const fb::FilamentPreset* best = nullptr;
    for (const auto& preset : presets)
        if (preset.filament_id == id && (!best || preset.name.size() < best->name.size()))
            best = &preset;
    return best;
}

// Falls back in three steps: a default named by the printer, then the first preset with the id
// GFA00, then the first preset. Nothing is returned only when there are no presets.
std::optional<std::string> default_filament(const fb::PrinterPreset& printer,
                                            const std::vector<fb::FilamentPreset>& presets) {
    // The printer's list is the outer loop, so its order decides: if its first name matches no
    // preset, the second is tried.
    for (const auto& wanted : printer.default_filaments)
        for (const auto& preset : presets)
            if (preset.name == wanted) return preset.name;
    for (const auto& preset : presets)
        if (preset.filament_id == "GFA00") return preset.name;
    if (!presets.empty()) return presets.front().name;
    return std::nullopt;
}

// An unset value becomes null, so the key stays in the JSON.
tl::json::Value optional_text(const std::optional<std::string>& text) {
    return text ? tl::json::Value(*text) : tl::json::Value();
}
tl::json::Value optional_number(const std::optional<double>& number) {
    return number ? tl::json::Value(*number) : tl::json::Value();
}

}  // namespace

// Only a complete result is stored; an error leaves printer_choices as it was, and the next call
// tries again.
std::expected<std::shared_ptr<const PrinterProfiles>, std::string> resolve_printer_profiles(
    BambuCacheEntry& entry, const std::string& name) {
    if (auto it = entry.printer_choices.find(name); it != entry.printer_choices.end())
        return it->second;
    const auto& installation = entry.installation;
    auto printer = fb::printer_preset(installation, name);
    if (!printer) return std::unexpected(printer.error());
    auto processes = fb::process_presets(installation, name);
    if (!processes) return std::unexpected(processes.error());
    auto filaments = fb::filament_presets(installation, name);
    if (!filaments) return std::unexpected(filaments.error());

    auto profiles = std::make_shared<PrinterProfiles>();
    profiles->name = name;
    // The printer's default counts only if that process is in the list; otherwise the first one
    // listed takes its place.
    for (const auto& process : *processes)
        if (printer->default_process && process.name == *printer->default_process)
            profiles->defaultProcess = process.name;
    if (!profiles->defaultProcess && !processes->empty())
        profiles->defaultProcess = processes->front().name;
    // Must run before the loop that moves the names out of the presets.
    profiles->defaultFilament = default_filament(*printer, *filaments);

    // Points into filaments, so its name has to be copied before that list is emptied below. GFA00
    // is tried only when no preset has the id GFA20.
    const fb::FilamentPreset* kit_preset = shortest_with_id(*filaments, "GFA20");
    if (!kit_preset) kit_preset = shortest_with_id(*filaments, "GFA00");
    if (kit_preset) {
        // Failed recipes are not an error here: the profiles are returned all the same, with the
        // kit unset.
        if (auto recipes = mixing_recipes(entry)) {
            auto colors = fb::kit_colors(**recipes, fb::palette_kit);
            if (!colors.empty())
                profiles->kit = fb::FilamentKit{std::string(fb::palette_kit.material),
                                                kit_preset->name, std::move(colors)};
        }
    }
    // From here on the two preset lists are being emptied; anything that reads them belongs above.
    profiles->processes = std::move(*processes);
    for (auto& preset : *filaments) {
        FilamentSummary summary{std::move(preset.name), std::move(preset.material),
                                std::move(preset.vendor), preset.density, {}};
        for (auto& color : preset.colors)
            summary.colors.push_back({std::move(color.name), std::move(color.color)});
        profiles->filaments.push_back(std::move(summary));
    }
    // Made const before it is shared, so no holder can change what the cache hands to others.
    std::shared_ptr<const PrinterProfiles> stored = std::move(profiles);
    entry.printer_choices.emplace(name, stored);
    return stored;
}

// The result is owned by its shared pointer and stays usable after the lock is released on return.
std::expected<std::shared_ptr<const PrinterProfiles>, std::string> printer_profiles(
    BambuCache& cache, const fs::path& executable, const std::string& name) {
    auto locked = cache.lock();
    auto entry = cache.entry_for(locked, executable);
    if (!entry) return std::unexpected(entry.error());
    return resolve_printer_profiles(**entry, name);
}

std::string to_json(const PrinterProfiles& profiles) {
    using tl::json::Value;
    auto out = Value::object();
    out.add("name", profiles.name);
    auto& processes = out.add("processes", Value::array());
    for (const auto& process : profiles.processes) {
        // The reference is to the row already inside the array, so the members added next land in
        // the output directly.
        auto& row = processes.push(Value::object());
        row.add("name", process.name);
        row.add("layerHeight", optional_number(process.layer_height));
    }
    out.add("defaultProcess", optional_text(profiles.defaultProcess));
    auto& filaments = out.add("filaments", Value::array());
    for (const auto& filament : profiles.filaments) {
        auto& row = filaments.push(Value::object());
        row.add("name", filament.name);
        row.add("material", optional_text(filament.material));
        row.add("vendor", optional_text(filament.vendor));
        row.add("density", optional_number(filament.density));
        auto& colors = row.add("colors", Value::array());
        for (const auto& color : filament.colors) {
            auto& c = colors.push(Value::object());
            c.add("name", color.name);
            c.add("color", color.color);
        }
    }
    out.add("defaultFilament", optional_text(profiles.defaultFilament));
    out.add("kit", profiles.kit ? fb::to_json(*profiles.kit) : Value());
    return tl::json::write(out);
}

}  // namespace quillmere::bambu
