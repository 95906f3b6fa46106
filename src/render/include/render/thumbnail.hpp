// Thumbnails: a model from the fixed three-quarter direction, framed to fill the picture, with
// no grid and no caption. Revisions get them at 320 x 240, exports at 512 x 512 and previews
// of attached models at 512 x 400.
#pragma once

#include <cstdint>
#include <vector>

#include "render/renderer.hpp"

namespace quillmere::render {

// The thumbnail view: toward normalise(0.95, -1.35, 1.05), from the front (-y), the right and
// above.
const ViewBasis& thumbnail_view();

// The thumbnail's framing at a picture size: the model box's centre, the scale in render
// pixels per mm and the offset of the middle of the projected outline.
struct ThumbnailFrame {
    Vec3 center{};
    double scale = 1;
    std::array<double, 2> offset{};
};
ThumbnailFrame frame_thumbnail(const tl::model::ModelDoc& model, std::uint32_t width,
                               std::uint32_t height);

// The PNG bytes of the thumbnail, width x height pixels, drawn at twice that size. Width and
// height must not be zero. No failure result: an empty model gives the background alone.
// Costs one pass over the vertices for the framing and one render.
std::vector<std::uint8_t> render_thumbnail(const tl::model::ModelDoc& model, std::uint32_t width,
                                           std::uint32_t height);

}  // namespace quillmere::render
