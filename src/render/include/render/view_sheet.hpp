// The view sheet: one 1024 x 800 picture of a model from the front, the right, the top (these
// three at one common scale over a millimetre grid) and a three-quarter view, each captioned.
// It lets the assistant see a model attached to a chat message.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/renderer.hpp"

namespace quillmere::render {

struct ViewSheet {
    std::vector<std::uint8_t> png;  // 1024 x 800, 8-bit RGB
    double grid_step = 1;           // mm: 1, 2, 5, 10, 20, 50, 100 or 200
};

// The four views of the sheet in drawing order: FRONT, RIGHT, TOP, 3/4 VIEW.
const std::array<ViewBasis, 4>& sheet_views();

// The framing of the four views: one centre and grid step, a scale and offset per view (the
// three views with a grid share the least of their scales).
struct SheetFrame {
    Vec3 center{};
    double grid_step = 1;
    std::array<double, 4> scales{};
    std::array<std::array<double, 2>, 4> offsets{};
};
SheetFrame frame_sheet(const tl::model::ModelDoc& model);

// Draws the four views one after another (one render image alive at a time), the captions and
// the dividers, and encodes the sheet. No failure result: a model without vertices gives four
// empty captioned views.
ViewSheet render_view_sheet(const tl::model::ModelDoc& model);

}  // namespace quillmere::render
