/*
 * Flags palette entries by scanning each region's own filament and then its paint list.
 */
#include "filament_use.hpp"

namespace quillmere::exports {

std::vector<bool> used_filaments(const tl::model::ModelDoc& model) {
    std::vector<bool> used(model.palette.size(), false);
    for (const auto& region : model.regions) {
        // An index past the palette is skipped, not reported as an error.
        if (region.filament < used.size()) used[region.filament] = true;
        if (!region.paint) continue;
        for (const std::uint16_t entry : *region.paint)
            if (entry != tl::model::no_index && entry < used.size()) used[entry] = true;
    }
    return used;
}

}  // namespace quillmere::exports
