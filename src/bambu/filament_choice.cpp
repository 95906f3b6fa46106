// The filament choice per colour: the checks in their order, the kit filaments and the title.
#include "bambu/filament_choice.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bambu/printer_profiles.hpp"
#include "tl-base/text.hpp"

namespace quillmere::bambu {

namespace {

namespace fb = tl::formats::bambu;

constexpr std::string_view kit_name = "PLA Palette";

// Every text component of every mix, once, in the order first met.
std::vector<std::string> used_kit_keys(const records::ProjectRequest& request) {
    // The order is relied on later: the key at place k here becomes the palette filament at the
    // model's color count plus k.
    std::vector<std::string> keys;
    for (const auto& choice : request.filaments) {
        const auto* mix = std::get_if<records::MixChoice>(&choice.value);
        if (!mix) continue;
        for (const auto& part : mix->components) {
            const auto* key = std::get_if<std::string>(&part.value);
            if (key && std::find(keys.begin(), keys.end(), *key) == keys.end())
                keys.push_back(*key);
        }
    }
    return keys;
}

bool id_taken(std::span<const tl::model::Filament> palette, std::string_view id) {
    return std::any_of(palette.begin(), palette.end(),
                       [&](const auto& filament) { return filament.id == id; });
}

std::string unique_id(std::span<const tl::model::Filament> palette, const std::string& base) {
    if (!id_taken(palette, base)) return base;
    // Counts from 2, so a taken "kit-red" becomes "kit-red-2", then "kit-red-3". The palette is
    // finite, so a free number is always reached.
    for (std::size_t n = 2;; ++n) {
        std::string id = fmt::format("{}-{}", base, n);
        if (!id_taken(palette, id)) return id;
    }
}

}  // namespace

std::string project_title(const std::optional<std::string>& title, std::string_view fallback) {
    // Bambu Studio shows the title as the project's name and offers it as the file name: a line
    // break or a direction override there would show another title than the one asked for.
    const auto shown = [](std::string_view text) {
        // Replacing comes before the trimming below, so hidden characters at either end turn into
        // spaces and are trimmed away.
        return tl::text::replace_hidden_characters(tl::text::from_utf8_lossy(text), " ");
    };
    // Kept in a named string because trimmed is only a view into it.
    const std::string asked = title ? shown(*title) : std::string();
    const std::string_view trimmed = tl::text::trim(asked);
    // A missing title and one that is blank after cleaning both end here. The length limit below
    // applies to the requested title only.
    if (trimmed.empty()) return std::string(tl::text::trim(shown(fallback)));
    std::size_t characters = 0, end = 0;
    while (end < trimmed.size()) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        std::size_t next = end + 1;
        // "é" is the bytes C3 A9; A9 & C0 is 80, so both bytes are stepped over as one character.
        while (next < trimmed.size() && (static_cast<unsigned char>(trimmed[next]) & 0xC0) == 0x80)
            ++next;
        // Breaks on the first character past the limit, before end moves, so end stays just behind
        // the last one allowed and the cut never splits a character.
        if (++characters > max_project_title) break;
        end = next;
    }
    return std::string(trimmed.substr(0, end));
}

std::expected<std::vector<std::uint32_t>, std::string> resolve_mix_components(
    const records::MixChoice& mix, std::size_t index, std::size_t colors,
    std::span<const tl::model::Filament> palette, std::span<const std::string> kit_keys) {
    std::vector<std::uint32_t> out;
    for (const auto& part : mix.components) {
        if (const auto* k = std::get_if<std::uint64_t>(&part.value)) {
            // Of 4 colors, the mix at index 1 may name 0, 2 and 3: 1 is itself, and 4 or more
            // would reach the kit filaments, which are named by key only.
            if (*k >= colors || *k == index)
                return std::unexpected(
                    fmt::format("“{}” mixes a color that isn't another color of the model.",
                                palette[index].name));
            out.push_back(static_cast<std::uint32_t>(*k));
            continue;
        }
        const auto& key = std::get<std::string>(part.value);
        // The key must be in kit_keys, since a miss would yield a position past the last kit
        // filament; used_kit_keys on the same request ensures it. With 4 colors and the keys
        // "Red", "Blue", "Blue" gives 4 + 1 = 5.
        const auto at = std::find(kit_keys.begin(), kit_keys.end(), key) - kit_keys.begin();
        out.push_back(static_cast<std::uint32_t>(colors + static_cast<std::size_t>(at)));
    }
    return out;
}

std::expected<std::pair<tl::model::ModelDoc, fb::BambuProjectRequest>, std::string>
choose_filaments_for_colors(BambuCache& cache, const fs::path& executable,
                            tl::model::ModelDoc model, records::ProjectRequest request,
                            std::string_view fallback_title,
                            std::optional<std::vector<std::uint8_t>> thumbnail) {
    // Taken before any kit filament is appended. From here on, positions below it are the model's
    // own colors and those from it up are kit filaments.
    const std::size_t colors = model.palette.size();
    if (request.filaments.size() != colors)
        return std::unexpected(
            fmt::format("Choose a filament for each of the model's {} colors.", colors));
    const auto kit_keys = used_kit_keys(request);
    std::optional<fb::BambuInstallation> installation;
    std::string kit_preset;
    {
        auto locked = cache.lock();
        auto entry = cache.entry_for(locked, executable);
        if (!entry) return std::unexpected(entry.error());
        // Without kit keys the printer's profiles aren't resolved at all, so a project of plain
        // spools or of mixes among its own colors doesn't depend on a kit being there.
        if (!kit_keys.empty()) {
            auto profiles = resolve_printer_profiles(**entry, request.printer);
            if (!profiles) return std::unexpected(profiles.error());
            const auto& kit = (*profiles)->kit;
            if (!kit)
                return std::unexpected(
                    fmt::format("Bambu Studio has no {} filament or mixing recipes for the {}.",
                                kit_name, request.printer));
            // Appends in the order of kit_keys, which resolve_mix_components counts on. A failure
            // midway leaves nothing half done for the caller, as model is this function's own
            // value.
            for (const auto& key : kit_keys) {
                const auto color = std::find_if(kit->colors.begin(), kit->colors.end(),
                                                [&](const auto& c) { return c.key == key; });
                if (color == kit->colors.end())
                    return std::unexpected(fmt::format("Bambu's {} kit has no “{}”.", kit_name, key));
                // Checked against the palette as extended so far, so the id differs from the
                // model's ids and from those of earlier kit filaments, even for two keys that
                // differ only in case.
                const std::string id =
                    unique_id(model.palette, "kit-" + tl::text::lower_case(key));
                model.palette.push_back({id, fmt::format("{} ({})", key, kit_name),
                                         tl::model::color_hex(color->rgb), "PLA"});
            }
            kit_preset = kit->preset;
        }
        // Copied out of the entry, so that the rest of the work needs no lock.
        installation = (*entry)->installation;
    }
    // Counts model colors and kit filaments together: with a limit of 32, 30 colors and 3 kit keys
    // make 33 and are refused.
    if (model.palette.size() > fb::max_project_filaments)
        return std::unexpected(fmt::format(
            "With the {} kit's spools the project would have {} filaments; Quillmere writes up "
            "to {}. Mix fewer colors.",
            kit_name, model.palette.size(), fb::max_project_filaments));

    // Runs parallel to the palette: one choice for each model color in order, then one for each
    // kit filament.
    std::vector<fb::ColorChoice> choices;
    for (std::size_t i = 0; i < colors; ++i) {
        const auto& choice = request.filaments[i].value;
        if (const auto* spool = std::get_if<records::SpoolChoice>(&choice)) {
            choices.emplace_back(spool->preset);
            continue;
        }
        const auto& mix = std::get<records::MixChoice>(choice);
        auto components = resolve_mix_components(mix, i, colors, model.palette, kit_keys);
        if (!components) return std::unexpected(components.error());
        // The components come back in the order the mix named them, so the ratios can be passed on
        // unchanged.
        choices.emplace_back(fb::MixChoice{std::move(*components), mix.ratios, std::nullopt});
    }
    // All kit filaments share the one preset and differ only in their palette entries. 4 colors
    // and 2 kit keys give 6 choices, as many as the palette has filaments.
    for (std::size_t k = 0; k < kit_keys.size(); ++k) choices.emplace_back(kit_preset);

    // The installation is set here, because every way out of the locked block without it has
    // returned. Moving the printer and process out of the request leaves its title intact for
    // project_title.
    fb::BambuProjectRequest project{*installation,
                                    std::move(request.printer),
                                    std::move(request.process),
                                    std::move(choices),
                                    project_title(request.title, fallback_title),
                                    std::move(thumbnail),
                                    std::nullopt};
    return std::pair(std::move(model), std::move(project));
}

}  // namespace quillmere::bambu
