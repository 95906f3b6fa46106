// The software renderer: draws a built model into a picture without any graphics device.
//
// Every picture is made in four steps, always in this order: `render_scene` draws the scene at
// twice the picture's size into a float image, `downsample_2x` averages it 2 x 2 into 8-bit RGB,
// `draw_caption` writes captions, `encode_png` makes the file. Pixel distances inside
// `render_scene` are render pixels; the finished picture halves them.
//
// Results are exact to the bit: geometry and depth in f64, colours and normals in f32, every
// operation in a fixed order (the build has no floating-point contraction). The choices of
// precision that a golden image depends on are written down where they are made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl-model/model.hpp"

namespace quillmere::render {

using Vec3 = std::array<double, 3>;
using Color = std::array<float, 3>;  // RGB on the 0 to 255 scale; may exceed 255 before reduction

// ---- records -------------------------------------------------------------------------------

// The directions of a view. Callers build the vectors from `toward` (see framing.hpp).
struct ViewBasis {
    std::string label;  // caption text; empty where the caller draws none
    Vec3 right{1, 0, 0};
    Vec3 up{0, 0, 1};
    Vec3 toward{0, -1, 0};  // from the model toward the viewer
    bool grid = false;      // draw the millimetre grid
    bool bed_line = false;  // draw the line of z = 0 (only together with `grid`)
};

// An orthographic camera. A point p lands at
//   x = 0.5 width + scale (d.right - offset[0]),  y = 0.54 height - scale (d.up - offset[1])
// with d = p - center, and its depth is d.toward (larger is nearer the viewer).
struct Camera {
    const ViewBasis& view;
    Vec3 center{};
    double scale = 1;                     // render pixels per millimetre
    std::array<double, 2> offset{};       // mm along right and up, of the point at the anchor
    std::uint32_t width = 0, height = 0;  // render size
};

// Material with (c - offset) * side > 0 on the axis is cut away; cut faces show as hatched caps.
struct SectionCut {
    unsigned axis = 0;  // 0 x, 1 y, 2 z
    double offset = 0;  // mm
    double side = 1;    // +1 or -1
};

// A model drawn see-through over the scene's model.
struct Overlay {
    const tl::model::ModelDoc* model = nullptr;  // never null
    bool tinted = false;  // draw in the fixed see-through colour instead of the palette
};

struct Scene {
    std::optional<SectionCut> section;  // applied to the model and to every overlay
    // One flag per entry of the model's feature-id list; triangles whose feature reference
    // indexes a true flag get the highlight border. Shorter lists leave the rest unflagged.
    std::vector<bool> highlight;
    const tl::model::ModelDoc& model;
    std::vector<Overlay> overlays;
};

// width x height RGB triples of f32, row-major from the top-left.
struct FloatImage {
    std::uint32_t width = 0, height = 0;
    std::vector<float> rgb;
};

// ---- the four steps ------------------------------------------------------------------------

// Draws background, grid and bed line, the model (flat shaded, outlined, cut and capped,
// highlighted) and the overlays at the camera's render size. Pure; no failure result: an empty
// model gives background and grid only, degenerate triangles are skipped. Costs one pass over
// each triangle's clipped pixel box, 35 bytes per render pixel for the frame buffer (twice with
// overlays) and 12 for the image.
FloatImage render_scene(const Scene& scene, const Camera& camera, double grid_step);

// Averages each 2 x 2 block of `image` into one byte triple of `target`, for the w x h
// rectangle at (x0, y0) of a picture `row_width` pixels wide. Rounds half away from zero and
// clamps to 0..255. `image` must be 2w wide and at least 2h high and `target` must hold the
// rectangle: both are the caller's duty, checked as internal faults.
void downsample_2x(const FloatImage& image, std::uint32_t w, std::uint32_t h,
                   std::span<std::uint8_t> target, std::size_t row_width, std::uint32_t x0,
                   std::uint32_t y0);

// Writes `text` (UTF-8) in the built-in 5 x 7 font doubled to 10 x 14 pixels, 12 pixels per
// character, in the caption ink, with the top left of the first character at (x, y). Letters
// show in upper case; characters outside "(" to "Z" leave an empty cell. Clipped to the row
// width and the buffer's end; the background is left as it is.
void draw_caption(std::span<std::uint8_t> target, std::size_t row_width, std::size_t x,
                  std::size_t y, std::string_view text);

// The PNG file of an 8-bit RGB picture: IHDR, IDAT, IEND only; per row the adaptive filter
// (Up, Sub, Average, Paeth; least sum of magnitudes, the later on a tie); deflate level 6.
// `rgb` must hold width x height x 3 bytes and neither size may be zero (internal fault
// otherwise).
std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                     std::uint32_t height);

// ---- colours -------------------------------------------------------------------------------

inline constexpr Color background_color{236, 239, 234};
inline constexpr Color grid_color{214, 221, 213};
inline constexpr Color bed_line_color{120, 140, 132};
inline constexpr Color ink_on_light{38, 52, 50};  // also the caption ink
inline constexpr Color ink_on_dark{214, 222, 216};
inline constexpr Color highlight_color{226, 0, 150};
inline constexpr Color overlay_tint{0, 186, 222};
inline constexpr Color overlay_outline{0, 92, 116};
inline constexpr Color default_surface_color{214, 158, 112};

}  // namespace quillmere::render
