// Forming the project settings map and writing it as the project's settings file.
#include "tl-formats/bambu/project_settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "tl-formats/bambu/flush_matrix.hpp"
#include "tl-formats/coordinate_text.hpp"
#include "tl-model/color.hpp"

namespace tl::formats::bambu {

namespace {

using tl::json::Value;

// Keys that identify or restrict a preset instead of holding a setting. keeps_setting_key drops
// them from the printer, process and filament presets alike, so a value from this list reaches the
// project only where build_project_settings writes it deliberately.
constexpr std::array<std::string_view, 14> meta_keys = {
    "type", "name", "from", "include", "version", "inherits", "setting_id", "filament_id",
    "description", "instantiation", "compatible_prints", "compatible_printers",
    "compatible_prints_condition", "compatible_printers_condition"};

// The filament keys Bambu Studio holds once per extruder variant.
constexpr std::array<std::string_view, 46> per_variant_keys = {
    "filament_flow_ratio", "filament_max_volumetric_speed", "filament_ramming_volumetric_speed",
    "filament_pre_cooling_temperature", "filament_ramming_travel_time",
    "filament_ramming_volumetric_speed_nc", "filament_pre_cooling_temperature_nc",
    "filament_ramming_travel_time_nc", "filament_extruder_variant", "filament_retraction_length",
    "filament_retract_length_nc", "filament_retract_length_toolchange",
    "filament_retract_restart_extra_toolchange", "filament_z_hop", "filament_z_hop_types",
    "filament_retract_restart_extra", "filament_retraction_speed", "filament_deretraction_speed",
    "filament_retraction_minimum_travel", "filament_retract_when_changing_layer", "filament_wipe",
    "filament_wipe_distance", "filament_retract_before_wipe",
    "filament_long_retractions_when_cut", "filament_retraction_distances_when_cut",
    "long_retractions_when_ec", "retraction_distances_when_ec", "nozzle_temperature_initial_layer",
    "nozzle_temperature", "filament_flush_volumetric_speed", "filament_flush_temp",
    "filament_flush_temp_fast", "filament_enable_overhang_speed", "filament_bridge_speed",
    "filament_overhang_1_4_speed", "filament_overhang_2_4_speed", "filament_overhang_3_4_speed",
    "filament_overhang_4_4_speed", "filament_overhang_totally_speed",
    "override_process_overhang_speed", "volumetric_speed_coefficients",
    "filament_adaptive_volumetric_speed", "filament_preheat_temperature_delta",
    "filament_cooling_before_tower", "slow_down_min_speed", "filament_self_index"};

// Decides in set_filament_keys whether a key gets one entry per variant or one per filament. The
// match is on the whole key, and an unlisted key keeps only the first text of each filament.
bool per_variant(std::string_view key) {
    return std::find(per_variant_keys.begin(), per_variant_keys.end(), key) !=
           per_variant_keys.end();
}

Value texts_value(const std::vector<std::string>& texts) {
    Value out = Value::array();
    for (const auto& text : texts) out.push(Value(text));
    return out;
}

Value repeated(std::size_t count, std::string_view text) {
    Value out = Value::array();
    for (std::size_t i = 0; i < count; ++i) out.push(Value(text));
    return out;
}

// A preset value as the project holds it: arrays of texts, everything else one text.
Value flattened(const Value& value) {
    if (value.is_array()) {
        Value out = Value::array();
        // Items that have no text are left out, so the result can be shorter than the source and
        // later items move forward.
        for (const auto& item : value.as_array())
            if (auto text = setting_text(item)) out.push(Value(std::move(*text)));
        return out;
    }
    // A single value without a text becomes an empty string, so the key still appears in the
    // project.
    return Value(setting_text(value).value_or(""));
}

// Narrowing to float first means the digits come from the nearest 32-bit value, not from the full
// double.
std::string f32_text(double value) {
    std::string out;
    append_coordinate(out, static_cast<float>(value));
    return out;
}

std::string four_decimals(float value) {
    return fmt::format("{:.4f}", value);
}

// Collects the union of the filaments' setting keys and writes those for which each filament has a
// text. The variants lists must follow the order of project.filaments, because one index reads
// both. With texts {220, 230} over two variants and {250} over one, a per-variant key becomes 220,
// 230, 250.
void set_filament_keys(PresetMap& out, const ProjectFilaments& project,
                       const std::vector<std::vector<std::string>>& variants) {
    std::set<std::string, std::less<>> keys;
    for (const auto& filament : project.filaments)
        for (const auto& [key, value] : *filament.preset)
            if (keeps_setting_key(key)) keys.insert(key);
    for (const auto& key : keys) {
        std::vector<std::vector<std::string>> texts;
        bool complete = true;
        for (const auto& filament : project.filaments) {
            texts.push_back(setting_texts(*filament.preset, key));
            // The written array is positional, so a gap would shift the values of later filaments.
            // One filament without the key therefore drops it for all, and out keeps whatever it
            // already held under that key.
            if (texts.back().empty()) {
                complete = false;
                break;
            }
        }
        if (!complete) continue;
        Value value = Value::array();
        const bool expand = per_variant(key);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (!expand) {
                value.push(Value(texts[i][0]));
                continue;
            }
            // A filament with fewer texts than variants repeats its last one: a single 0.8 over
            // three variants gives 0.8 three times. Texts beyond the variant count are not used.
            // The emptiness check above keeps size() - 1 from wrapping round.
            for (std::size_t p = 0; p < variants[i].size(); ++p)
                value.push(Value(texts[i][std::min(p, texts[i].size() - 1)]));
        }
        out.set(key, std::move(value));
    }
}

// Requires project.sublayers to hold a value, which the caller checks. It fills seven parallel
// columns with one entry per filament, so the same index means the same filament in each of them.
void set_mixed_keys(PresetMap& out, const ProjectFilaments& project) {
    out.set("enable_mixed_color_sublayer", Value(*project.sublayers ? "1" : "0"));
    std::array<Value, 7> columns;
    for (auto& column : columns) column = Value::array();
    for (const auto& filament : project.filaments) {
        if (!filament.mix) {
            // An unmixed filament still needs a full row, otherwise the entries of the filaments
            // after it would line up with the wrong index.
            const std::array<std::string_view, 7> spool = {"0", "", "", "0", "", "", "0"};
            for (std::size_t c = 0; c < 7; ++c) columns[c].push(Value(spool[c]));
            continue;
        }
        const ProjectMix& mix = *filament.mix;
        std::string components, ratios, range;
        float sum = 0;
        for (auto r : mix.ratios) sum += static_cast<float>(r);
        // Empty or all-zero ratios sum to zero; dividing by 1 then writes 0.0000 instead of a NaN.
        const float divisor = sum == 0 ? 1.0f : sum;
        for (std::size_t k = 0; k < mix.slots.size(); ++k)
            components += (k ? "," : "") + std::to_string(mix.slots[k]);
        // Ratios become shares of their sum: 1 and 3 give 0.2500,0.7500. Each share is rounded
        // separately, so three equal ratios read 0.3333 each and add up to 0.9999.
        for (std::size_t k = 0; k < mix.ratios.size(); ++k)
            ratios += (k ? "," : "") + four_decimals(static_cast<float>(mix.ratios[k]) / divisor);
        if (mix.gradient)
            range = four_decimals(static_cast<float>(mix.gradient->start)) + "," +
                    four_decimals(static_cast<float>(mix.gradient->end));
        columns[0].push(Value("1"));
        columns[1].push(Value(components));
        columns[2].push(Value(ratios));
        columns[3].push(Value(mix.gradient ? "1" : "0"));
        columns[4].push(Value(range));
        columns[5].push(Value(""));
        columns[6].push(Value(mix.gradient && mix.gradient->per_part ? "1" : "0"));
    }
    // The order here must match the column indices filled above, since names and columns are
    // paired by position only.
    const std::array<std::string_view, 7> names = {
        "filament_is_mixed", "filament_mixed_components", "filament_mixed_sublayer_ratios",
        "filament_mixed_gradient", "filament_mixed_gradient_range",
        "filament_mixed_gradient_curve", "filament_mixed_gradient_per_part"};
    for (std::size_t c = 0; c < 7; ++c) out.set(std::string(names[c]), std::move(columns[c]));
}

// The indents are fixed for an array directly inside the top-level object: eight spaces for items,
// four for the closing bracket. An item without a text is written as an empty string, which keeps
// the positions of the others.
void append_array(std::string& out, const Value& value) {
    const auto& items = value.as_array();
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "        ";
        tl::json::write_string(out, setting_text(items[i]).value_or(""));
        if (i + 1 < items.size()) out += ',';
        out += '\n';
    }
    out += "    ]";
}

}  // namespace

bool keeps_setting_key(std::string_view key) {
    return std::find(meta_keys.begin(), meta_keys.end(), key) == meta_keys.end();
}

// Returns one list per preset in the order given. A preset that names no variant gets a single
// default, so no list is empty and each filament contributes at least one entry to the per-variant
// arrays. The pointers must not be null.
std::vector<std::vector<std::string>> filament_variant_lists(
    std::span<const std::shared_ptr<const PresetMap>> presets) {
    std::vector<std::vector<std::string>> lists;
    for (const auto& preset : presets) {
        auto texts = setting_texts(*preset, "filament_extruder_variant");
        if (texts.empty()) texts.push_back("Direct Drive Standard");
        lists.push_back(std::move(texts));
    }
    return lists;
}

// The order of writes settles clashes: printer settings come first, process settings replace them,
// filament settings follow, and the computed keys go last. Moving a computed key above
// set_filament_keys could let a preset's value replace it. The filaments, presets and printer
// pointers in the input are dereferenced unchecked.
PresetMap build_project_settings(const ProjectSettingsInput& input) {
    const ProjectFilaments& project = *input.filaments;
    const PresetMap& printer = *input.printer_preset;
    const PresetMap& process = *input.process_preset;
    const std::size_t n = project.filaments.size();
    PresetMap out;
    for (const PresetMap* preset : {&printer, &process})
        for (const auto& [key, value] : *preset)
            if (keeps_setting_key(key)) out.set(key, flattened(value));

    std::vector<std::shared_ptr<const PresetMap>> presets;
    for (const auto& filament : project.filaments) presets.push_back(filament.preset);
    const auto variants = filament_variant_lists(presets);
    set_filament_keys(out, project, variants);

    // The variant and index lists grow together, one entry per variant, while the other three grow
    // by one per filament. Two variants on the first filament and one on the second give the
    // indices 1, 1, 2. Both lists replace what set_filament_keys may have written under their
    // keys.
    Value variant_list = Value::array(), self_index = Value::array(), colours = Value::array(),
          names = Value::array(), ids = Value::array();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& filament = project.filaments[i];
        for (const auto& variant : variants[i]) {
            variant_list.push(Value(variant));
            self_index.push(Value(std::to_string(i + 1)));
        }
        colours.push(Value(tl::model::color_hex(filament.color)));
        names.push(Value(filament.name));
        // filament_id is one of the dropped keys, so it is read straight from the preset; a
        // missing one leaves an empty text to hold the filament's place.
        ids.push(Value(setting_text(*filament.preset, "filament_id").value_or("")));
    }
    out.set("filament_extruder_variant", std::move(variant_list));
    out.set("filament_self_index", std::move(self_index));
    out.set("filament_colour", std::move(colours));
    out.set("filament_settings_id", std::move(names));
    out.set("filament_ids", std::move(ids));
    out.set("filament_map", repeated(n, "1"));
    // Only the printer's first nozzle diameter is used, repeated for each filament.
    const auto nozzles = setting_texts(printer, "nozzle_diameter");
    out.set("filament_diameter_map", repeated(n, nozzles.empty() ? "0.4" : nozzles[0]));

    // These are borrowed pointers; the project's filaments own the presets and outlive the list.
    std::vector<FlushFilament> flushing;
    for (const auto& filament : project.filaments)
        flushing.push_back({filament.preset.get(), filament.color});
    Value matrix = Value::array();
    for (auto entry : flush_volume_matrix(*input.flush, printer, flushing))
        matrix.push(Value(std::to_string(entry)));
    out.set("flush_volumes_matrix", std::move(matrix));
    // The multipliers are counted per extruder, unlike the per-filament arrays around them.
    out.set("flush_multiplier", repeated(input.printer->extruders, "1"));
    out.set("flush_multiplier_fast", repeated(input.printer->extruders, "1.2"));
    out.set("printer_settings_id", Value(input.printer_name));
    out.set("print_settings_id", Value(input.process_name));
    // compatible_printers was dropped from the process copy, so the process's list reaches the
    // project under this name instead.
    out.set("print_compatible_printers", texts_value(setting_texts(process, "compatible_printers")));
    out.set("inherits_group", repeated(n + 2, ""));
    if (project.sublayers) set_mixed_keys(out, project);
    // The array has two places more than there are filaments, so three filaments give five empty
    // texts. Place 0 names the sublayer switch when it was changed.
    Value different = repeated(n + 2, "");
    if (project.sublayers && project.sublayers_changed)
        different.as_array()[0] = Value("enable_mixed_color_sublayer");
    out.set("different_settings_to_system", std::move(different));
    if (input.printer->default_bed_type)
        out.set("curr_bed_type", Value(*input.printer->default_bed_type));
    out.set("wipe_tower_x", repeated(1, f32_text(input.tower_x)));
    out.set("wipe_tower_y", repeated(1, f32_text(input.tower_y)));
    // The presets' own version, name and from were filtered out earlier; these three describe the
    // project.
    out.set("version", Value(input.version.text()));
    out.set("name", Value("project_settings"));
    out.set("from", Value("project"));
    return out;
}

// Sorts pointers to the entries by key, which leaves the map untouched and makes the text
// independent of the order in which keys were set. Values that are not arrays are written as
// quoted strings, so the file holds only texts and arrays of texts.
std::string project_settings_text(const PresetMap& settings) {
    std::vector<const PresetMap::Entry*> entries;
    for (const auto& entry : settings) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string out = "{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += "    ";
        tl::json::write_string(out, entries[i]->first);
        out += ": ";
        const Value& value = entries[i]->second;
        if (value.is_array()) append_array(out, value);
        else tl::json::write_string(out, setting_text(value).value_or(""));
        // JSON allows no comma after the last member.
        if (i + 1 < entries.size()) out += ',';
        out += '\n';
    }
    out += "}\n";
    return out;
}

}  // namespace tl::formats::bambu
