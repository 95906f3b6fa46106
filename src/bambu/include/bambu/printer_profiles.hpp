// What one printer can print with: the `bambu_printer` answer, worked out once per printer and
// cache entry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bambu/cache.hpp"
#include "tl-formats/bambu/mixing.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace quillmere::bambu {

struct NamedColor {
    std::string name;
    std::string color;
};

struct FilamentSummary {
    std::string name;
    std::optional<std::string> material;
    std::optional<std::string> vendor;
    std::optional<double> density;
    std::vector<NamedColor> colors;
};

struct PrinterProfiles {
    std::string name;
    std::vector<tl::formats::bambu::ProcessPreset> processes;
    std::optional<std::string> defaultProcess;
    std::vector<FilamentSummary> filaments;
    std::optional<std::string> defaultFilament;
    std::optional<tl::formats::bambu::FilamentKit> kit;
};

// With the cache lock held: the entry's stored record, else worked out and stored (a failure of
// the presets is not stored; recipes that don't load only leave the kit out).
std::expected<std::shared_ptr<const PrinterProfiles>, std::string> resolve_printer_profiles(
    BambuCacheEntry& entry, const std::string& name);
// Locks the cache, finds the entry and resolves; blocking.
std::expected<std::shared_ptr<const PrinterProfiles>, std::string> printer_profiles(
    BambuCache& cache, const fs::path& executable, const std::string& name);

// {"name","processes":[{"name","layerHeight"}],"defaultProcess","filaments":[{"name","material",
// "vendor","density","colors":[{"name","color"}]}],"defaultFilament","kit"}, compact.
std::string to_json(const PrinterProfiles& profiles);

}  // namespace quillmere::bambu
