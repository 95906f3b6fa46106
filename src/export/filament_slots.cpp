/*
 * Reorders a model's palette into filament slots and renumbers its regions and paint to match. The
 * whole slot list is checked before the model is changed, so the renumbering can rely on each used
 * color having a slot.
 */
#include "export/filament_slots.hpp"

#include <fmt/format.h>

#include "filament_use.hpp"

namespace quillmere::exports {

std::expected<tl::model::ModelDoc, std::string> assign_filament_slots(
    tl::model::ModelDoc model, const std::optional<SlotList>& slots) {
    const auto used = used_filaments(model);
    const std::size_t filaments = model.palette.size();
    SlotList list;
    if (slots) {
        list = *slots;
    } else {
        for (std::size_t f = 0; f < filaments; ++f)
            if (used[f]) list.push_back(f);
    }

    // The inverse of `list`, from old palette index to slot. With three colors and list {2, 0} it
    // becomes {1, no_index, 0}; `no_index` marks a color without a slot.
    std::vector<std::uint16_t> slot_of(filaments, tl::model::no_index);
    for (std::size_t position = 0; position < list.size(); ++position) {
        const std::uint64_t value = list[position];
        if (value >= filaments)
            return std::unexpected(std::string("Choose filament slots among the model's colors."));
        if (slot_of[value] != tl::model::no_index)
            return std::unexpected(std::string("A color can take only one filament slot."));
        slot_of[value] = static_cast<std::uint16_t>(position);
    }
    // A listed color may be unused, but a used color may not be left out.
    for (std::size_t f = 0; f < filaments; ++f)
        if (used[f] && slot_of[f] == tl::model::no_index)
            return std::unexpected(fmt::format("“{}” is printed with, so it needs a filament slot.",
                                               model.palette[f].name));
    if (list.empty()) return std::unexpected(std::string("The model has nothing to export."));

    std::vector<tl::model::Filament> palette;
    palette.reserve(list.size());
    for (const std::uint64_t value : list) palette.push_back(model.palette[value]);
    model.palette = std::move(palette);
    for (auto& region : model.regions) {
        // `filaments` is still the old palette's length, which is what these old indexes are
        // measured against. Indexes beyond it stay as they are.
        if (region.filament < filaments) region.filament = slot_of[region.filament];
        if (!region.paint) continue;
        for (std::uint16_t& entry : *region.paint)
            if (entry != tl::model::no_index && entry < filaments) entry = slot_of[entry];
    }
    return model;
}

}  // namespace quillmere::exports
