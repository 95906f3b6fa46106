// The page's filament choices of a Bambu Studio project export turned into the project
// writer's request: one choice per colour checked, a filament appended to the palette for every
// spool of Bambu's PLA Palette kit that a mix uses, every choice made a colour choice, the title
// formed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bambu/cache.hpp"
#include "records/arguments.hpp"
#include "tl-formats/bambu/project.hpp"
#include "tl-model/model.hpp"

namespace quillmere::bambu {

// The most characters of a title the project keeps.
inline constexpr std::size_t max_project_title = 120;

// The extended model and the writer's request, or the first failing sentence: one choice per
// colour, the installation, then only when a mix names kit spools the printer's presets, its
// kit and every key in it, at most 32 filaments, then each mix's components. Blocking: holds
// the cache lock while it finds the installation and the printer's kit.
std::expected<std::pair<tl::model::ModelDoc, tl::formats::bambu::BambuProjectRequest>, std::string>
choose_filaments_for_colors(BambuCache& cache, const fs::path& executable,
                            tl::model::ModelDoc model, records::ProjectRequest request,
                            std::string_view fallback_title,
                            std::optional<std::vector<std::uint8_t>> thumbnail);

// The palette positions of one mix of palette entry `index`: a number is another of the
// model's `colors` first colours, a text the kit filament of that used spool (at `colors` plus
// its place among `kit_keys`).
std::expected<std::vector<std::uint32_t>, std::string> resolve_mix_components(
    const records::MixChoice& mix, std::size_t index, std::size_t colors,
    std::span<const tl::model::Filament> palette, std::span<const std::string> kit_keys);

// The request's title with each control character and direction mark a space, trimmed and cut
// to its first 120 characters; else the fallback in the same form, trimmed.
std::string project_title(const std::optional<std::string>& title, std::string_view fallback);

}  // namespace quillmere::bambu
