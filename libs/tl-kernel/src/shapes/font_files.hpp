// The font files compiled into the program by the table that build_fonts.py generates.
#pragma once

#include <cstdint>
#include <span>

namespace tl::kernel::detail {

// One TrueType file per entry of fonts.def, in its order.
extern const std::span<const std::uint8_t> embedded_font_files[];

}  // namespace tl::kernel::detail
