// The printer and process settings the print analysis works with, as the page sends them with
// an analysis or an orientation request: read from JSON with every missing key at its default,
// then checked with the sentence the user sees.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tl-base/json.hpp"

namespace tl::analysis {

namespace settings_form {
using F64 = double;
using U32 = std::uint32_t;
using Text = std::string;
// Ordered by the keys' bytes, keys exactly as sent.
using Map = std::map<std::string, double>;
using Matrix = std::vector<std::vector<double>>;
using Three = std::array<double, 3>;
}  // namespace settings_form

// g/cm³ per material: PLA 1.24, PETG 1.27, ... PP 0.93.
settings_form::Map default_densities();

struct PrintSettings {
#define QM_SETTINGS_MEMBER(key, form, def) settings_form::form key;
#include "tl-analysis/settings.def"
    QM_PRINT_SETTINGS(QM_SETTINGS_MEMBER)
#undef QM_SETTINGS_MEMBER

    // ---- construction --------------------------------------------------------------------
    // Every field at its default.
    static PrintSettings defaults();

    // ---- checking ------------------------------------------------------------------------
    // Nothing, or the first failing rule's sentence ("The nozzle diameter must be a positive
    // number.", ...). The rules run in a fixed order: positive values, values of zero or more,
    // the layer heights, the infill density, the overhang angle, the counts, the densities and
    // the flush volumes.
    [[nodiscard]] std::expected<void, std::string> check() const;

    // Field by field: numbers as numbers (0 equals -0, NaN equals nothing), counts as integers,
    // texts by bytes, maps by equal keys with equal values, the matrix by shape and entries.
    friend bool operator==(const PrintSettings& a, const PrintSettings& b);
};

// The optional settings argument of a command: absent or null gives the defaults; an object or an
// array of the field values in declared order is read strictly by type, unknown keys skipped.
// A reading fault gives "Invalid analysis settings: {}" with the fault's description. Nothing is
// checked against PrintSettings::check here.
[[nodiscard]] std::expected<PrintSettings, std::string> parse_analysis_settings(const json::Value* value);

}  // namespace tl::analysis
