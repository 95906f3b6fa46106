// The paint-tree decoder on arbitrary texts in both variants: a state or none, in time linear
// in the text, never a crash.
#include <string_view>

#include "tl-formats/threemf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tl::formats::decode_paint_state(text, tl::formats::PaintVariant::mmu_segmentation);
    (void)tl::formats::decode_paint_state(text, tl::formats::PaintVariant::paint_color);
    return 0;
}
