/*
 * Draws a model from a caller's direction as a captioned PNG. Framing builds the view basis, fits
 * either the focus box or the model with its overlays, and settles grid step, section and
 * highlights. Rendering hands that frame to the scene renderer at double size, halves the result,
 * writes the captions and encodes. The grid step used is returned with the picture.
 */
#include "render/view.hpp"

#include <algorithm>
#include <cmath>

#include "framing.hpp"

namespace quillmere::render {

// Names match exactly, including case, and an unknown one gives nullopt. The vectors point from
// the model toward the viewer; "iso" is not of unit length, which is fine because frame_view
// normalises.
std::optional<Vec3> view_direction(std::string_view name) {
    static constexpr std::pair<std::string_view, Vec3> table[] = {
        {"front", {0, -1, 0}},        {"right", {1, 0, 0}}, {"back", {0, 1, 0}},
        {"left", {-1, 0, 0}},         {"top", {0, 0, 1}},   {"bottom", {0, 0, -1}},
        {"iso", {0.95, -1.35, 1.05}},
    };
    for (const auto& [n, d] : table) {
        if (n == name) return d;
    }
    return std::nullopt;
}

ViewFrame frame_view(const tl::model::ModelDoc& model, const ViewOptions& options) {
    ViewFrame frame;
    const Vec3& dir = options.direction;
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // A zero direction is passed on unchanged, which avoids a division by zero here.
    const Vec3 t = len != 0 ? Vec3{dir[0] / len, dir[1] / len, dir[2] / len} : dir;
    ViewBasis& view = frame.view;
    view = basis_toward(t);
    // These flags must be set after basis_toward, whose result replaces the whole basis.
    view.grid = options.grid;
    // The bed line is for level views, where the direction has practically no vertical part.
    view.bed_line = options.grid && std::abs(t[2]) < 1e-9;

    std::vector<Vec3> points;
    if (options.focus) {
        const FocusBox& f = *options.focus;
        // The three bits of i choose min or max per axis: i = 5 gives max x, min y, max z.
        for (unsigned i = 0; i < 8; ++i) {
            points.push_back(Vec3{(i & 1) ? f.max[0] : f.min[0], (i & 2) ? f.max[1] : f.min[1],
                                  (i & 4) ? f.max[2] : f.min[2]});
        }
    } else {
        append_points(model, points);
        for (const auto& o : options.overlays) append_points(*o.model, points);
    }
    const Box box = box_of(points);
    frame.center = box.center();
    // With no points the grid step is worked out from a span of 1.
    const double span = points.empty() ? 1 : box.span();
    const auto rw = static_cast<std::uint32_t>(2 * options.width);
    const auto rh = static_cast<std::uint32_t>(2 * options.height);
    const Fit fit = fit_view(points, frame.center, view);
    // At 800 x 600 the render is 1600 x 1200, so the fit may take 1344 across and 912 up; the
    // smaller scale satisfies both.
    frame.scale =
        std::min(0.84 * double(rw) / fit.extent_across, 0.76 * double(rh) / fit.extent_up);
    frame.offset = fit.offset;
    frame.grid_step = grid_step_for(span);

    if (options.section) {
        const unsigned a = options.section->axis;
        // The sign tells which side of the plane the viewer is on; a direction lying in the plane
        // counts as +1.
        frame.section = SectionCut{a, options.section->offset, t[a] < 0 ? -1.0 : 1.0};
    }
    std::vector<bool>& flags = frame.highlight;
    flags.assign(model.features.size(), false);
    if (options.highlight) {
        const std::string& h = *options.highlight;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            const std::string& id = model.features[i];
            // Highlighting "body" also marks "body/hole" but not "body2". The size test comes
            // first, so the character after the prefix exists when it is read.
            flags[i] = id == h || (id.size() > h.size() && id.compare(0, h.size(), h) == 0 &&
                                   id[h.size()] == '/');
        }
    }
    return frame;
}

RenderedView render_view(const tl::model::ModelDoc& model, const ViewOptions& options) {
    ViewFrame frame = frame_view(model, options);
    const double step = frame.grid_step;
    const auto w = static_cast<std::uint32_t>(options.width);
    const auto h = static_cast<std::uint32_t>(options.height);
    std::vector<std::uint8_t> picture(std::size_t{w} * h * 3, 0);
    {
        // The highlight flags are moved out here, so frame.highlight must not be read afterwards.
        const Scene scene{frame.section, std::move(frame.highlight), model, options.overlays};
        const Camera camera{frame.view, frame.center, frame.scale, frame.offset, 2 * w, 2 * h};
        const FloatImage image = render_scene(scene, camera, step);
        downsample_2x(image, w, h, picture, w, 0, 0);
    }
    for (std::size_t i = 0; i < options.captions.size(); ++i) {
        const std::string& line = options.captions[i];
        // The first caption alone carries the grid step; without captions it is not drawn. Lines
        // sit 18 pixels apart, so the third starts at 46.
        const std::string text =
            i == 0 && options.grid ? line + "   GRID " + step_text(step) + " MM" : line;
        draw_caption(picture, w, 10, 10 + 18 * i, text);
    }
    return RenderedView{encode_png(picture, w, h), step};
}

}  // namespace quillmere::render
