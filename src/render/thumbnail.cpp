/*
 * Turns a model into a small PNG seen from one fixed oblique direction. Framing gathers the
 * model's points, centres on their box and derives a scale and offset. Rendering then draws at
 * twice the requested size, halves the picture and encodes it. The scale is in pixels of the
 * doubled picture, so framing and camera must keep the same factor of 2.
 */
#include "render/thumbnail.hpp"

#include <algorithm>

#include "framing.hpp"

namespace quillmere::render {

const ViewBasis& thumbnail_view() {
    // The rows are the picture's right, its up and the direction toward the viewer, at right
    // angles and of length 1.
    static const ViewBasis view{"",
                                {0.8178064193007666, 0.5754934061746134, 0},
                                {-0.30886738512754514, 0.4389168104444063, 0.8437730571153489},
                                {0.48558583067767885, -0.6900430225419648, 0.5367001286437504},
                                false,
                                false};
    return view;
}

ThumbnailFrame frame_thumbnail(const tl::model::ModelDoc& model, std::uint32_t width,
                               std::uint32_t height) {
    std::vector<Vec3> points;
    append_points(model, points);
    ThumbnailFrame frame;
    frame.center = box_of(points).center();
    const Fit fit = fit_view(points, frame.center, thumbnail_view());
    // The tighter side decides: for 100 x 100 the model may fill 168 by 152 of the 200 x 200
    // rendered pixels.
    frame.scale =
        std::min(2.0 * width * 0.84 / fit.extent_across, 2.0 * height * 0.76 / fit.extent_up);
    frame.offset = fit.offset;
    return frame;
}

std::vector<std::uint8_t> render_thumbnail(const tl::model::ModelDoc& model, std::uint32_t width,
                                           std::uint32_t height) {
    const ThumbnailFrame frame = frame_thumbnail(model, width, height);
    const Scene scene{{}, {}, model, {}};
    const Camera camera{thumbnail_view(), frame.center, frame.scale,
                        frame.offset,     2 * width,    2 * height};
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 3, 0);
    {
        // The float image is freed at the end of this block, before encoding begins.
        const FloatImage image = render_scene(scene, camera, 10);
        downsample_2x(image, width, height, picture, width, 0, 0);
    }
    return encode_png(picture, width, height);
}

}  // namespace quillmere::render
