/*
 * Reads print settings from JSON, supplies their defaults, compares them and checks their ranges.
 * One macro list, QM_PRINT_SETTINGS, expands into the field table, the index enum, the reading
 * switch, the defaults and the comparison, which keeps these five in step. Parsing starts from the
 * defaults and overwrites the fields that are given, with the reader chosen by the field's type.
 * Ranges are not tested while parsing: check does that separately and returns a sentence for the
 * first rule broken.
 */
#include "tl-analysis/settings.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "tl-base/record.hpp"

namespace tl::analysis {

namespace {

using json::NullText;
using json::ReadResult;
using json::Value;
constexpr NullText null_text = NullText::Null;

// ---- the field readers, one per form ------------------------------------------------------

[[nodiscard]] ReadResult<void> read_into(settings_form::F64& out, const Value& v) {
    // All the readers follow this pattern: parse first and assign after success, so a failed read
    // leaves the field as it was.
    auto r = json::read_f64(v, null_text);
    if (!r) return std::unexpected(r.error());
    out = *r;
    return {};
}

[[nodiscard]] ReadResult<void> read_into(settings_form::U32& out, const Value& v) {
    // The bound is the largest 32-bit value, so the narrowing cast below loses nothing.
    auto r = json::read_unsigned(v, 4294967295u, "u32", null_text);
    if (!r) return std::unexpected(r.error());
    out = static_cast<std::uint32_t>(*r);
    return {};
}

[[nodiscard]] ReadResult<void> read_into(settings_form::Text& out, const Value& v) {
    auto r = json::read_string(v, null_text);
    if (!r) return std::unexpected(r.error());
    out = std::move(*r);
    return {};
}

// The map read here replaces the old one whole and is not merged with it: after {"PLA": 1.3} that
// is the sole entry, and names that were in the map before are gone.
[[nodiscard]] ReadResult<void> read_into(settings_form::Map& out, const Value& v) {
    if (!v.is_object()) {
        return json::fail(json::invalid_type(json::describe(v, null_text), "a map"),
                          json::stop_offset(v));
    }
    settings_form::Map map;
    for (const auto& m : v.as_object()) {
        auto r = json::read_f64(m.value, null_text);
        if (!r) return std::unexpected(r.error());
        // A repeated key keeps its last value, as a map filled in order would.
        map[m.key] = *r;
    }
    out = std::move(map);
    return {};
}

// Rows are read one by one and may differ in length; nothing here demands a square matrix. The
// inner reader's error is handed on unchanged, which ends the outer list as well.
[[nodiscard]] ReadResult<void> read_into(settings_form::Matrix& out, const Value& v) {
    settings_form::Matrix rows;
    auto r = json::read_list(v, json::Source::Buffered, null_text,
                             [&](std::size_t, const Value& row) -> ReadResult<void> {
                                 std::vector<double> entries;
                                 auto rr = json::read_list(
                                     row, json::Source::Buffered, null_text,
                                     [&](std::size_t, const Value& e) -> ReadResult<void> {
                                         auto x = json::read_f64(e, null_text);
                                         if (!x) return std::unexpected(x.error());
                                         entries.push_back(*x);
                                         return {};
                                     });
                                 if (!rr) return rr;
                                 rows.push_back(std::move(entries));
                                 return {};
                             });
    if (!r) return r;
    out = std::move(rows);
    return {};
}

constexpr std::string_view three_text = "an array of length 3";

// The wrong type and the wrong length are separate errors, reported at different offsets. The
// values gather in a local array, so a bad third element does not leave the first two changed.
[[nodiscard]] ReadResult<void> read_into(settings_form::Three& out, const Value& v) {
    if (!v.is_array()) {
        return json::fail(json::invalid_type(json::describe(v, null_text), three_text),
                          json::stop_offset(v));
    }
    const auto& elements = v.as_array();
    if (elements.size() != 3) {
        return json::fail(json::invalid_length(elements.size(), three_text), v.end_offset());
    }
    settings_form::Three values{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto r = json::read_f64(elements[i], null_text);
        if (!r) return std::unexpected(r.error());
        values[i] = *r;
    }
    out = values;
    return {};
}

// ---- the record's shape -------------------------------------------------------------------

constexpr json::Field settings_fields[] = {
#define QM_SETTINGS_FIELD(key, form, def) json::Field{#key, false},
    QM_PRINT_SETTINGS(QM_SETTINGS_FIELD)
#undef QM_SETTINGS_FIELD
};

// The enumerators come from the same list as settings_fields and in the same order, so a position
// in that table can be cast straight to a FieldIndex. The fourth key, for example, has index 3 in
// both.
enum class FieldIndex : std::size_t {
#define QM_SETTINGS_INDEX(key, form, def) key,
    QM_PRINT_SETTINGS(QM_SETTINGS_INDEX)
#undef QM_SETTINGS_INDEX
};

// A settings key given twice is refused, unlike a repeated name inside a map field, where the last
// value wins. Unknown keys are skipped.
const json::RecordShape settings_shape{
    "struct Settings", settings_fields,
    json::RecordRules{json::Source::Tree, json::UnknownKeys::Skip, json::RepeatedKeys::Refuse,
                      null_text}};

// ---- the check's rule tables --------------------------------------------------------------

struct Rule {
    // A pointer to member lets one loop test many fields; it can point at plain double members, so
    // the elements of the overhang speeds are checked on their own.
    double PrintSettings::*field;
    std::string_view label;
};

// The order here decides which message appears when several values are bad, since check stops at
// the first. A new setting that must be above zero needs a row here, because the macro list does
// not create one.
constexpr Rule positive_rules[] = {
    {&PrintSettings::nozzleDiameter, "nozzle diameter"},
    {&PrintSettings::lineWidth, "line width"},
    {&PrintSettings::filamentDiameter, "filament diameter"},
    {&PrintSettings::outerWallSpeed, "outer wall speed"},
    {&PrintSettings::innerWallSpeed, "inner wall speed"},
    {&PrintSettings::sparseInfillSpeed, "sparse infill speed"},
    {&PrintSettings::solidInfillSpeed, "solid infill speed"},
    {&PrintSettings::topSurfaceSpeed, "top surface speed"},
    {&PrintSettings::bridgeSpeed, "bridge speed"},
    {&PrintSettings::firstLayerSpeed, "first layer speed"},
    {&PrintSettings::firstLayerInfillSpeed, "first layer infill speed"},
    {&PrintSettings::maxVolumetricSpeed, "maximum volumetric speed"},
    {&PrintSettings::acceleration, "acceleration"},
    {&PrintSettings::outerWallAcceleration, "outer wall acceleration"},
    {&PrintSettings::topSurfaceAcceleration, "top surface acceleration"},
    {&PrintSettings::firstLayerAcceleration, "first layer acceleration"},
    {&PrintSettings::jerk, "jerk"},
    {&PrintSettings::travelSpeed, "travel speed"},
    {&PrintSettings::minSpeed, "minimum speed"},
};
// Matched by position with the three entries of overhangSpeeds, so both must keep the same order.
constexpr std::string_view overhang_labels[] = {"overhang speed", "steep overhang speed",
                                                "steepest overhang speed"};

// Zero is a valid value for these fields, while negative, infinite and NaN values are refused.
constexpr Rule zero_or_more_rules[] = {
    {&PrintSettings::minWall, "minimum wall"},
    {&PrintSettings::bedTolerance, "bed tolerance"},
    {&PrintSettings::flushVolume, "flush volume"},
    {&PrintSettings::flushMultiplier, "flush multiplier"},
    {&PrintSettings::primeVolume, "prime volume"},
    {&PrintSettings::towerLayerVolume, "tower layer volume"},
    {&PrintSettings::layerTravels, "layer travels"},
    {&PrintSettings::islandTime, "island time"},
    {&PrintSettings::minLayerTime, "minimum layer time"},
    {&PrintSettings::layerChangeTime, "layer change time"},
    {&PrintSettings::startTime, "start time"},
    {&PrintSettings::colorChangeTime, "color change time"},
    {&PrintSettings::towerLayerTime, "tower layer time"},
};

// The isfinite test is needed for infinity, which would pass the comparison; NaN fails both.
bool positive(double v) {
    return std::isfinite(v) && v > 0;
}
bool zero_or_more(double v) {
    return std::isfinite(v) && v >= 0;
}
std::unexpected<std::string> not_positive(std::string_view label) {
    return std::unexpected(fmt::format("The {} must be a positive number.", label));
}

}  // namespace

settings_form::Map default_densities() {
    return {{"PLA", 1.24}, {"PETG", 1.27}, {"PET", 1.27}, {"ABS", 1.04},
            {"ASA", 1.04}, {"TPU", 1.24},  {"PC", 1.04},  {"PA", 1.04},
            {"PVA", 1.24}, {"HIPS", 1.06}, {"PCTG", 1.27}, {"PP", 0.93}};
}

// Each default is assigned through the macro list, so a field added there gets its default without
// an edit here.
PrintSettings PrintSettings::defaults() {
    PrintSettings s;
#define QM_SETTINGS_DEFAULT(key, form, def) s.key = def;
    QM_PRINT_SETTINGS(QM_SETTINGS_DEFAULT)
#undef QM_SETTINGS_DEFAULT
    return s;
}

// Expands to one chain of comparisons that begins with true. Doubles are compared exactly, so
// settings that hold a NaN are not even equal to themselves.
bool operator==(const PrintSettings& a, const PrintSettings& b) {
    return true
#define QM_SETTINGS_EQUAL(key, form, def) &&a.key == b.key
        QM_PRINT_SETTINGS(QM_SETTINGS_EQUAL)
#undef QM_SETTINGS_EQUAL
        ;
}

// Returns at the first broken rule, so a caller sees one sentence at a time. The tables run first,
// and the limits that do not fit them follow.
std::expected<void, std::string> PrintSettings::check() const {
    for (const auto& rule : positive_rules) {
        if (!positive(this->*rule.field)) return not_positive(rule.label);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!positive(overhangSpeeds[i])) return not_positive(overhang_labels[i]);
    }
    if (!positive(flushSpeed)) return not_positive("flush speed");
    for (const auto& rule : zero_or_more_rules) {
        if (!zero_or_more(this->*rule.field)) {
            return std::unexpected(fmt::format("The {} must be zero or more.", rule.label));
        }
    }
    // Both ends are allowed: 0.02 and 10 pass, 0.019 does not.
    const Rule heights[] = {{&PrintSettings::layerHeight, "layer height"},
                            {&PrintSettings::firstLayerHeight, "first layer height"}};
    for (const auto& rule : heights) {
        const double v = this->*rule.field;
        if (!(std::isfinite(v) && v >= 0.02 && v <= 10)) {
            return std::unexpected(fmt::format("The {} must be 0.02 to 10 mm.", rule.label));
        }
    }
    // Asking for the good range and negating it also refuses NaN, which would slip through a test
    // for below 0 or above 1.
    if (!(sparseInfillDensity >= 0 && sparseInfillDensity <= 1)) {
        return std::unexpected("The sparse infill density must be 0 to 1.");
    }
    // Both ends are excluded, so the sine that search_orientations takes of this angle lies
    // strictly between 0 and 1.
    if (!(overhangAngle > 0 && overhangAngle < 90)) {
        return std::unexpected("The overhang angle must be between 0° and 90°.");
    }
    // The limits themselves pass, as do counts of zero: 100 wall loops are accepted and 101 are
    // not.
    if (wallLoops > 100 || topShellLayers > 1000 || bottomShellLayers > 1000) {
        return std::unexpected("The wall and shell counts are too large.");
    }
    // Zero is refused here, unlike for the flush volumes below. An empty map passes.
    for (const auto& [name, density] : densities) {
        if (!positive(density)) return std::unexpected("Filament densities must be positive numbers.");
    }
    // An empty matrix passes, and so does an empty row, since there is no value to test.
    for (const auto& row : flushVolumes) {
        for (double v : row) {
            if (!zero_or_more(v)) return std::unexpected("Flush volumes must be zero or more.");
        }
    }
    return {};
}

// A null pointer and a JSON null both mean that no settings were given and yield the defaults. A
// record with a few keys changes those and leaves the others at their defaults. The result has not
// been through check, so callers that depend on the ranges must call it, as search_orientations
// does.
std::expected<PrintSettings, std::string> parse_analysis_settings(const json::Value* value) {
    PrintSettings settings = PrintSettings::defaults();
    if (value == nullptr || value->is_null()) return settings;
    auto read = json::read_record(
        *value, settings_shape, [&](std::size_t index, const Value& v) -> ReadResult<void> {
            // Each case calls the read_into overload for its field's type, so a type without an
            // overload fails to compile.
            switch (static_cast<FieldIndex>(index)) {
#define QM_SETTINGS_CASE(key, form, def) \
    case FieldIndex::key:                \
        return read_into(settings.key, v);
                QM_PRINT_SETTINGS(QM_SETTINGS_CASE)
#undef QM_SETTINGS_CASE
            }
            return {};
        });
    // The fields read before the error were written to the local copy, which is dropped here, so
    // the caller gets the message and no half-read settings.
    if (!read) return std::unexpected("Invalid analysis settings: " + read.error().message);
    return settings;
}

}  // namespace tl::analysis
