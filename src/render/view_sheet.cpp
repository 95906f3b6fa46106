/*
 * Draws a model as one 1024 x 800 PNG of four captioned cells: three straight views with a grid
 * and one oblique view without. One centre and one grid step serve all four, and the grid views
 * also share a scale so that sizes can be compared between them. Each cell is rendered at double
 * size, halved into its place on the sheet and captioned; the dividers are painted last.
 */
#include "render/view_sheet.hpp"

#include <algorithm>
#include <cmath>

#include "framing.hpp"

namespace quillmere::render {

namespace {

constexpr std::uint32_t sheet_width = 1024, sheet_height = 800;
constexpr std::uint32_t cell_width = 512, cell_height = 400;
// A cell renders at 1024 x 800, twice 512 x 400, hence 0.84 * 1024 and 0.76 * 800. Changing the
// cell size means changing these too.
constexpr double budget_across = 860.16, budget_up = 608;  // 84 % and 76 % of the render size
constexpr std::uint8_t divider[3] = {180, 190, 182};

}  // namespace

const std::array<ViewBasis, 4>& sheet_views() {
    // The order decides the cell: top left, top right, bottom left, bottom right. The vectors are
    // right, up and toward the viewer.
    static const std::array<ViewBasis, 4> views{{
        {"FRONT", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, true, true},
        {"RIGHT", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, true, true},
        {"TOP", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, false},
        {"3/4 VIEW",
         {0.8178064193007666, 0.5754934061746134, 0},
         {-0.30886738512754514, 0.4389168104444063, 0.8437730571153489},
         {0.48558583067767885, -0.6900430225419648, 0.5367001286437504},
         false,
         false},
    }};
    return views;
}

SheetFrame frame_sheet(const tl::model::ModelDoc& model) {
    const auto& views = sheet_views();
    std::vector<Vec3> points;
    append_points(model, points);
    const Box box = box_of(points);
    SheetFrame frame;
    frame.center = box.center();
    frame.grid_step = grid_step_for(box.span());
    // Infinity lets the first grid view set the value.
    double common = INFINITY;
    for (std::size_t i = 0; i < 4; ++i) {
        const Fit fit = fit_view(points, frame.center, views[i]);
        frame.offsets[i] = fit.offset;
        frame.scales[i] = std::min(budget_across / fit.extent_across, budget_up / fit.extent_up);
        // The smallest grid scale wins, so the shared scale fits all grid views: 4, 6 and 5 all
        // become 4.
        if (views[i].grid) common = std::min(common, frame.scales[i]);
    }
    // A second pass is needed because the minimum is known only after the last view. The oblique
    // view keeps its own scale.
    for (std::size_t i = 0; i < 4; ++i) {
        if (views[i].grid) frame.scales[i] = common;
    }
    return frame;
}

ViewSheet render_view_sheet(const tl::model::ModelDoc& model) {
    const auto& views = sheet_views();
    const SheetFrame frame = frame_sheet(model);
    const double step = frame.grid_step;

    std::vector<std::uint8_t> sheet(std::size_t{sheet_width} * sheet_height * 3, 0);
    const Scene scene{{}, {}, model, {}};
    for (std::size_t i = 0; i < 4; ++i) {
        const ViewBasis& view = views[i];
        // The remainder picks the column and the quotient the row: i = 2 lands at (0, 400), i = 3
        // at (512, 400).
        const auto x0 = std::uint32_t(cell_width * (i % 2));
        const auto y0 = std::uint32_t(cell_height * (i / 2));
        const Camera camera{view,           frame.center,   frame.scales[i], frame.offsets[i],
                            2 * cell_width, 2 * cell_height};
        {
            // The block ends the float image's life before the next cell is rendered.
            const FloatImage image = render_scene(scene, camera, step);
            downsample_2x(image, cell_width, cell_height, sheet, sheet_width, x0, y0);
        }
        const std::string caption =
            view.grid ? view.label + "   GRID " + step_text(step) + " MM" : view.label;
        draw_caption(sheet, sheet_width, x0 + 10, y0 + 10, caption);
    }

    auto paint = [&](std::size_t x, std::size_t y) {
        // Three bytes per pixel, row by row: pixel (511, 399) starts at byte 1227261.
        std::copy(divider, divider + 3, sheet.begin() + (y * sheet_width + x) * 3);
    };
    // The lines straddle the cell borders, one pixel on either side. They come after the cells,
    // whose pixels would otherwise cover them.
    for (std::size_t y : {std::size_t{399}, std::size_t{400}}) {
        for (std::size_t x = 0; x < sheet_width; ++x) paint(x, y);
    }
    for (std::size_t x : {std::size_t{511}, std::size_t{512}}) {
        for (std::size_t y = 0; y < sheet_height; ++y) paint(x, y);
    }
    return ViewSheet{encode_png(sheet, sheet_width, sheet_height), step};
}

}  // namespace quillmere::render
