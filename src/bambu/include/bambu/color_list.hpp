// The filament colours of the installed Bambu Studio grouped by type, with names in the user's
// language: the `bambu_colors` answer, kept per language key in the cache entry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bambu/cache.hpp"
#include "bambu/printer_profiles.hpp"

namespace quillmere::bambu {

struct FilamentColors {
    std::string name;
    std::string material;
    std::vector<NamedColor> colors;
};

// The tag up to its first "_" or "-", ASCII capitals made small: "zh_CN" and "zh-CN" are "zh".
std::string language_key(std::string_view lang);

// Locks the cache, finds the entry, and answers its list for the language key, read and stored
// when it is not there yet. A failed read is not stored. Blocking.
std::expected<std::shared_ptr<const ColorList>, std::string> read_filament_color_codes(
    BambuCache& cache, const fs::path& executable, std::string_view lang);

// A compact JSON array of {"name","material","colors":[{"name","color"}]}.
std::string to_json(const ColorList& list);

}  // namespace quillmere::bambu
