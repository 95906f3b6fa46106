// Bambu Studio's table of filament colours, filaments_color_codes.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-formats/bambu/install.hpp"
#include "tl-model/color.hpp"

namespace tl::formats::bambu {

// profiles_folder/filament/filaments_color_codes.json.
fs::path color_codes_path(const BambuInstallation& installation);

struct FilamentColorCode {
    std::string fila_id;
    std::string name;   // the English name, untrimmed, or empty
    std::string color;  // "#RRGGBB"
    std::string code;
};

// The single colour of an entry: `fila_color` an array of exactly one string whose first seven
// characters read as a colour (an alpha pair after them is ignored).
std::optional<tl::model::Rgb> single_entry_color(const tl::json::Value& entry);

// Every entry with a single colour and a string `fila_id`, in file order. Never fails: a missing
// or damaged file gives an empty list.
std::vector<FilamentColorCode> read_color_codes(const BambuInstallation& installation);

}  // namespace tl::formats::bambu
