/*
 * Keeps what was read from one Bambu Studio installation, so that repeated requests don't read it
 * again. `BambuCache::entry_for` finds or replaces the single entry, and `catalogue` and
 * `mixing_recipes` fill its parts on first use.
 */
#include "bambu/cache.hpp"

#include <fmt/format.h>

#include "records/replies.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace quillmere::bambu {

namespace fb = tl::formats::bambu;

std::string not_installed_sentence() {
    return fmt::format("Bambu Studio isn't installed. Install it from {}, or locate it in Settings.",
                       fb::bambu_site_host);
}

namespace {

// The second test also matches spellings that differ only in repeated separators, such as
// "/opt//studio" and "/opt/studio". Links aren't resolved.
bool same_program(const fs::path& a, const fs::path& b) {
    return a.native() == b.native() || a.compare(b) == 0;
}

}  // namespace

// The pointer leads into the guarded slot, so it may be used only while the caller holds `locked`.
std::expected<BambuCacheEntry*, std::string> BambuCache::entry_for(Guard& locked,
                                                                   const fs::path& executable) {
    auto& slot = *locked;
    if (slot && same_program(slot->executable, executable)) return &*slot;
    auto found = fb::find_bambu_installation(executable, files_);
    if (!found) return std::unexpected(found.error());
    // Replaces the old entry only after the new installation was found; a failed search leaves it
    // in place.
    slot.emplace(BambuCacheEntry{executable, std::move(*found), std::nullopt, {}, {}, nullptr});
    return &*slot;
}

std::expected<std::shared_ptr<const std::vector<records::PrinterSummary>>, std::string> catalogue(
    BambuCacheEntry& entry) {
    if (entry.catalogue) return entry.catalogue;
    auto printers = fb::printer_catalogue(entry.installation);
    // A failure isn't remembered, so the next call tries again.
    if (!printers) return std::unexpected(printers.error());
    auto list = std::make_shared<std::vector<records::PrinterSummary>>();
    for (auto& p : *printers) {
        records::PrinterSummary summary;
        summary.name = std::move(p.name);
        summary.model = std::move(p.model);
        summary.nozzle = p.nozzle_diameter;
        summary.extruders = p.extruders;
        summary.volume = {p.bed_size[0], p.bed_size[1], p.printable_height};
        summary.defaultProcess = std::move(p.default_process);
        summary.defaultFilaments = std::move(p.default_filaments);
        list->push_back(std::move(summary));
    }
    entry.catalogue = std::move(list);
    return entry.catalogue;
}

std::expected<std::shared_ptr<const MixRecipes>, std::string> mixing_recipes(
    BambuCacheEntry& entry) {
    // Unlike the catalogue, a failure is kept too, and is answered again until the entry is
    // replaced.
    if (!entry.recipes) {
        auto loaded = fb::load_mixing_recipes(entry.installation);
        if (loaded)
            entry.recipes = std::make_shared<const MixRecipes>(std::move(*loaded));
        else
            entry.recipes = std::unexpected(loaded.error());
    }
    return *entry.recipes;
}

}  // namespace quillmere::bambu
