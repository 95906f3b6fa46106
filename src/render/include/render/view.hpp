// Single views for the assistant: one captioned orthographic view of a model from any
// direction, optionally zoomed to a box, cut by a section plane, with one feature outlined and
// further models drawn see-through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/renderer.hpp"

namespace quillmere::render {

struct FocusBox {
    Vec3 min{}, max{};  // mm
};

struct SectionPlane {
    unsigned axis = 0;  // 0 x, 1 y, 2 z
    double offset = 0;  // mm
};

struct ViewOptions {
    std::optional<FocusBox> focus;        // frame this box alone
    std::optional<SectionPlane> section;  // cut away the half toward the viewer
    std::vector<std::string> captions;    // first line on top
    std::vector<Overlay> overlays;
    Vec3 direction{0, -1, 0};              // from the model toward the viewer; any length above 0
    std::optional<std::string> highlight;  // feature path: the features at or under it
    std::uint64_t width = 800, height = 600;  // finished picture, at least 1 each
    bool grid = false;                        // grid, and the step on the first caption line
};

struct RenderedView {
    std::vector<std::uint8_t> png;
    double grid_step = 1;  // mm: 1, 2, 5, 10, 20, 50, 100 or 200
};

// How `render_view` frames a view: worked out once from the options, then drawn.
struct ViewFrame {
    ViewBasis view;  // label empty; grid as asked; bed line for horizontal views with a grid
    Vec3 center{};
    double scale = 1;  // render pixels per mm
    std::array<double, 2> offset{};
    double grid_step = 1;
    std::optional<SectionCut> section;  // the half toward the viewer cut away
    std::vector<bool> highlight;        // one flag per feature id
};
ViewFrame frame_view(const tl::model::ModelDoc& model, const ViewOptions& options);

// The direction of a named view ("front", "right", "back", "left", "top", "bottom", "iso"),
// exactly as written and not normalised; none for any other text, other cases included.
std::optional<Vec3> view_direction(std::string_view name);

// Frames, draws at twice the size, reduces, captions and encodes one view. No failure result:
// an empty model, an empty focus box and a flat model all give a picture. With a focus box the
// framing uses its eight corners and never walks the model's vertices.
RenderedView render_view(const tl::model::ModelDoc& model, const ViewOptions& options);

}  // namespace quillmere::render
