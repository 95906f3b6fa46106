// One scene into a float image: background, grid and bed line, the model pass with its
// outlines, hatching and highlight border, then the overlays.
#include <cmath>

#include "raster.hpp"

namespace quillmere::render {

namespace {

constexpr double min_grid_spacing = 6;  // render pixels; finer grids are not drawn
constexpr float hatch_weight = 0.35f;

void put(FloatImage& image, std::size_t i, const Color& c) {
    image.rgb[3 * i] = c[0];
    image.rgb[3 * i + 1] = c[1];
    image.rgb[3 * i + 2] = c[2];
}

// image[i] += (target - image[i]) * weight, per channel in f32.
void blend(FloatImage& image, std::size_t i, const Color& target, float weight) {
    for (int c = 0; c < 3; ++c) {
        float& v = image.rgb[3 * i + c];
        v += (target[c] - v) * weight;
    }
}

// The first line at or right of 0 (origin mod spacing, made non-negative), then every
// spacing; each line's position is start + k spacing, truncated to a pixel.
template <typename F>
void grid_lines(double origin, double spacing, std::size_t limit, F&& draw) {
    double start = std::fmod(origin, spacing);
    if (start < 0) start += spacing;
    for (std::size_t k = 0;; ++k) {
        const double at = start + double(k) * spacing;
        if (!(at < double(limit))) break;
        draw(static_cast<std::size_t>(at));
    }
}

void draw_grid(FloatImage& image, const Camera& camera, double grid_step) {
    const ViewBasis& view = camera.view;
    if (!view.grid) return;
    const std::size_t w = image.width, h = image.height;
    std::vector<ScreenPoint> origin;
    const Vec3 zero{0, 0, 0};
    transform_vertices(camera, std::span(&zero, 1), origin);
    const double x0 = origin[0].x, y0 = origin[0].y;
    const double spacing = grid_step * camera.scale;
    if (spacing > min_grid_spacing) {
        grid_lines(x0, spacing, w, [&](std::size_t col) {
            for (std::size_t row = 0; row < h; ++row) put(image, row * w + col, grid_color);
        });
        grid_lines(y0, spacing, h, [&](std::size_t row) {
            for (std::size_t col = 0; col < w; ++col) put(image, row * w + col, grid_color);
        });
    }
    // Four render rows from the truncated position of z = 0 down, over the grid.
    if (view.bed_line && w != 0 && y0 >= 0 && y0 < double(h)) {
        const auto top = static_cast<std::size_t>(y0);
        for (std::size_t row = top; row <= top + 3 && row < h; ++row) {
            for (std::size_t col = 0; col < w; ++col) put(image, row * w + col, bed_line_color);
        }
    }
}

// Cap pixels move onto the cut plane as seen through each pixel, so that outlines and the
// overlays' depth test see a flat face. An edge-on plane keeps the rasterised depth.
void flatten_caps(FrameBuffer& fb, const Camera& camera, const SectionCut& cut) {
    const ViewBasis& view = camera.view;
    const unsigned a = cut.axis;
    if (!(std::abs(view.toward[a]) >= 1e-6)) return;
    const double w = fb.width, h = fb.height;
    for (std::size_t row = 0; row < fb.height; ++row) {
        const double v = (0.54 * h - (double(row) + 0.5)) / camera.scale + camera.offset[1];
        for (std::size_t col = 0; col < fb.width; ++col) {
            const std::size_t i = row * fb.width + col;
            if (fb.cap_index[i] == no_cap) continue;
            const double u = (double(col) + 0.5 - 0.5 * w) / camera.scale + camera.offset[0];
            fb.depth[i] = (cut.offset - camera.center[a] - view.right[a] * u - view.up[a] * v) /
                          view.toward[a];
        }
    }
}

Color ink_for(const Color& c) {
    const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    return luma < 60 ? ink_on_dark : ink_on_light;
}

}  // namespace

FloatImage render_scene(const Scene& scene, const Camera& camera, double grid_step) {
    const std::size_t w = camera.width, h = camera.height;
    FloatImage image{camera.width, camera.height, {}};
    image.rgb.resize(w * h * 3);
    for (std::size_t i = 0; i < w * h; ++i) put(image, i, background_color);
    draw_grid(image, camera, grid_step);

    {
        FrameBuffer fb(camera.width, camera.height);
        RenderStyle style{part_colors_rgb(scene.model), false, {}, scene.highlight, true};
        rasterize_model(fb, camera, scene.model.regions, scene.section, style);
        if (scene.section) flatten_caps(fb, camera, *scene.section);
        const auto edges = find_edges(fb, camera.scale);

        for (std::size_t row = 0; row < h; ++row) {
            for (std::size_t col = 0; col < w; ++col) {
                const std::size_t i = row * w + col;
                if (!fb.covered(i)) continue;
                const Color& c = fb.color[i];
                const Color ink = ink_for(c);
                if (edges[i]) {
                    put(image, i, ink);
                } else if (fb.cap_index[i] != no_cap && ((row + col) & 14) == 0) {
                    // Diagonal hatching: stripes two render pixels wide every 16.
                    put(image, i,
                        Color{c[0] + (ink[0] - c[0]) * hatch_weight,
                              c[1] + (ink[1] - c[1]) * hatch_weight,
                              c[2] + (ink[2] - c[2]) * hatch_weight});
                } else {
                    put(image, i, c);
                }
            }
        }

        bool any_highlight = false;
        for (bool f : scene.highlight) any_highlight = any_highlight || f;
        // The border lies inside the feature's silhouette, three render pixels wide.
        if (any_highlight && w >= 7 && h >= 7) {
            for (std::size_t row = 3; row + 3 < h; ++row) {
                for (std::size_t col = 3; col + 3 < w; ++col) {
                    const std::size_t i = row * w + col;
                    if (fb.mask[i] == mask_highlight && outside_highlight_nearby(fb.mask, w, i)) {
                        put(image, i, highlight_color);
                    }
                }
            }
        }

        if (!scene.overlays.empty()) {
            FrameBuffer over(camera.width, camera.height);
            for (const auto& overlay : scene.overlays) {
                RenderStyle os{
                    part_colors_rgb(*overlay.model), overlay.tinted, overlay_tint, {}, false};
                rasterize_model(over, camera, overlay.model->regions, scene.section, os);
            }
            const auto over_edges = find_edges(over, camera.scale);
            for (std::size_t i = 0; i < w * h; ++i) {
                if (!over.covered(i)) continue;
                const bool hidden = fb.covered(i) && over.depth[i] < fb.depth[i];
                blend(image, i, over.color[i], hidden ? 0.25f : 0.5f);
                if (over_edges[i]) blend(image, i, overlay_outline, hidden ? 0.55f : 0.9f);
            }
        }
    }
    return image;
}

}  // namespace quillmere::render
