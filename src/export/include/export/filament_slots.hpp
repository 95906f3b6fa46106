// Colours to the printer's filament slots, before every export: the palette is rewritten to
// list the slotted filaments in slot order and every region and paint entry follows.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tl-model/model.hpp"

namespace quillmere::exports {

// Position k is filament slot k + 1; the value is the palette index loaded there.
using SlotList = std::vector<std::uint64_t>;

// The model with its palette in slot order. Without a list the used filaments take slots in
// palette order; a given list, even an empty one, is taken as it is. The list is checked from
// its first value: one past the palette is "Choose filament slots among the model's colors.",
// a repeat "A color can take only one filament slot."; then a used filament without a slot is
// "“{name}” is printed with, so it needs a filament slot.", and an empty list "The model has
// nothing to export.". Unused filaments in the list stay; filaments not in it leave.
std::expected<tl::model::ModelDoc, std::string> assign_filament_slots(
    tl::model::ModelDoc model, const std::optional<SlotList>& slots);

}  // namespace quillmere::exports
