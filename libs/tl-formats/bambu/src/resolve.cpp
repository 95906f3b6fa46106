// Loading a preset with its parent and includes, the two caches, and the summary.
#include <fmt/format.h>

#include "decimal.hpp"
#include "installation_data.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace tl::formats::bambu {

namespace {

// The keys an include never passes on: what names, places or restricts the included preset.
constexpr std::string_view include_skipped_keys[] = {
    "type",
    "name",
    "from",
    "include",
    "version",
    "inherits",
    "setting_id",
    "filament_id",
    "description",
    "instantiation",
    "compatible_prints",
    "compatible_printers",
    "compatible_prints_condition",
    "compatible_printers_condition",
};

bool skipped_by_include(std::string_view key) {
    for (auto skipped : include_skipped_keys)
        if (key == skipped) return true;
    return false;
}

// The file's members as an ordered map; the failure is the reader's message with its place.
std::expected<PresetMap, std::string> parse_preset(std::string_view text) {
    auto document = tl::json::parse(text);
    if (!document) return std::unexpected(document.error().with_position());
    // Valid JSON such as an array or a bare number is still refused, because the map can only be
    // built from an object's members.
    if (!document->is_object()) {
        auto [line, column] = tl::json::line_column(text, document->begin_offset());
        tl::json::ParseError error{"invalid type: expected an object", line, column + 1,
                                   document->begin_offset()};
        return std::unexpected(error.with_position());
    }
    return PresetMap::from_object(std::move(document->as_object()));
}

// Declared ahead because loading a preset and looking it up in the cache call each other.
Lookup<std::shared_ptr<const PresetMap>> cached_merged(const BambuInstallation& installation,
                                                       PresetKind kind, std::string_view name,
                                                       int depth);

// Layers a preset from the bottom up: parent, then includes in their listed order, then its own
// keys, with later layers winning. The result is an error for an unreadable or damaged file,
// nullopt when the preset or an ancestor doesn't exist, and otherwise the merged map.
Lookup<PresetMap> load_merged_preset(const BambuInstallation& installation, PresetKind kind,
                                     std::string_view name, int depth) {
    // A preset enters the cache only once it is fully loaded, so a cycle would never hit the cache
    // and would recurse without end. The depth grows through parents and includes alike, so this
    // stops both kinds of cycle.
    if (depth > max_preset_depth)
        return std::unexpected(
            fmt::format("Bambu Studio's preset “{}” inherits from itself.", name));
    auto path = installation.preset_path(kind, name);
    if (!path) return std::nullopt;
    auto text = installation.files().read(*path, json_file_cap);
    if (!text) return std::unexpected(fmt::format("Can't read {}: {}", path->string(), text.error()));
    auto own = parse_preset(*text);
    if (!own)
        return std::unexpected(
            fmt::format("Bambu Studio's preset {} is damaged: {}", path->string(), own.error()));

    PresetMap merged;
    if (auto parent = setting_text(*own, "inherits"); parent && !parent->empty()) {
        auto base = cached_merged(installation, kind, *parent, depth + 1);
        if (!base) return std::unexpected(base.error());
        // A missing parent makes this preset count as missing too, whereas a missing include below
        // is merely passed over.
        if (!*base) return std::nullopt;
        // The stars unwrap the expected, the optional and the shared pointer. This copies the
        // parent, so the changes below don't touch the cached map.
        merged = ***base;
    }
    for (const auto& include : setting_texts(*own, "include")) {
        auto included = cached_merged(installation, kind, include, depth + 1);
        if (!included) return std::unexpected(included.error());
        if (!*included) continue;
        // An include overrides the parent and any earlier include. The skipped keys keep the
        // parent's value, so instantiation, for example, can come from a parent but not from an
        // include.
        for (const auto& [key, value] : ***included)
            if (!skipped_by_include(key)) merged.set(key, value);
    }
    for (const auto& [key, value] : *own) merged.set(key, value);
    // Both links have been followed by now, so the merged map no longer carries them.
    merged.remove("inherits");
    merged.remove("include");
    return merged;
}

// Only successful loads are stored; errors and missing presets are looked up afresh on the next
// call. The key leaves out the depth, since depth affects only whether loading gives up, not what
// the map contains.
Lookup<std::shared_ptr<const PresetMap>> cached_merged(const BambuInstallation& installation,
                                                       PresetKind kind, std::string_view name,
                                                       int depth) {
    PresetKey key{kind, std::string(name)};
    auto& cache = installation.data().merged;
    if (auto hit = cache.find(key)) return hit;
    auto loaded = load_merged_preset(installation, kind, name, depth);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::nullopt;
    auto shared = std::make_shared<const PresetMap>(std::move(**loaded));
    cache.store(key, shared);
    return shared;
}

PresetSummary summarise(const PresetMap& map) {
    PresetSummary summary;
    // An absent key compares unequal to the text, so it counts as false, as does any spelling
    // other than lower-case true.
    summary.instantiation = setting_text(map, "instantiation") == "true";
    summary.compatible_printers = setting_texts(map, "compatible_printers");
    // A condition made only of whitespace counts as no condition.
    if (auto condition = setting_text(map, "compatible_printers_condition"))
        summary.has_condition = !tl::text::trim(*condition).empty();
    if (auto id = setting_text(map, "filament_id"); id && !id->empty()) summary.filament_id = id;
    summary.filament_vendor = first_text(map, "filament_vendor");
    summary.filament_type = first_text(map, "filament_type");
    if (auto density = first_text(map, "filament_density"))
        summary.filament_density = read_decimal(*density);
    if (auto height = setting_text(map, "layer_height")) summary.layer_height = read_decimal(*height);
    return summary;
}

}  // namespace

Lookup<std::shared_ptr<const PresetMap>> merged_preset(const BambuInstallation& installation,
                                                       PresetKind kind, std::string_view name) {
    return cached_merged(installation, kind, name, 0);
}

// Summarises the merged preset once per kind and name. It reuses a merged map that is already
// cached; otherwise it loads one, keeps just the summary and lets the map go.
Lookup<std::shared_ptr<const PresetSummary>> preset_summary(
    const BambuInstallation& installation, PresetKind kind, std::string_view name) {
    PresetKey key{kind, std::string(name)};
    auto& data = installation.data();
    if (auto hit = data.summaries.find(key)) return hit;
    std::shared_ptr<const PresetSummary> summary;
    if (auto merged = data.merged.find(key)) {
        summary = std::make_shared<const PresetSummary>(summarise(*merged));
    } else {
        // Going past cached_merged keeps this preset's full map out of the merged cache, though
        // its parents and includes are still stored there.
        auto loaded = load_merged_preset(installation, kind, name, 0);
        if (!loaded) return std::unexpected(loaded.error());
        if (!*loaded) return std::nullopt;
        summary = std::make_shared<const PresetSummary>(summarise(**loaded));
    }
    data.summaries.store(key, summary);
    return summary;
}

// A non-empty printer list decides alone, by exact name. Without a list, a preset with a condition
// is treated as not fitting, because the condition is not evaluated here, and one with neither
// fits any printer.
bool fits_printer(const PresetSummary& summary, std::string_view printer) {
    if (!summary.compatible_printers.empty()) {
        for (const auto& name : summary.compatible_printers)
            if (name == printer) return true;
        return false;
    }
    return !summary.has_condition;
}

std::expected<bool, std::string> is_compatible_preset(const BambuInstallation& installation,
                                                      PresetKind kind, std::string_view name,
                                                      std::string_view printer) {
    auto summary = preset_summary(installation, kind, name);
    if (!summary) return std::unexpected(summary.error());
    // A missing preset, which preset_summary reports as nullopt, becomes an error here, so the
    // caller can tell it from an incompatible one.
    if (!*summary) return std::unexpected(missing_preset_message(installation, kind, name));
    return fits_printer(***summary, printer);
}

std::string missing_preset_message(const BambuInstallation& installation, PresetKind kind,
                                   std::string_view name) {
    return fmt::format("Bambu Studio {} has no {} preset named “{}”.",
                       installation.version().text(), kind_word(kind), name);
}

}  // namespace tl::formats::bambu
