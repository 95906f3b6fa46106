// Inside the renderer: the frame buffer and the passes that fill and read it. Not for callers
// outside src/render; the tests use it to pin single passes.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "render/renderer.hpp"

namespace quillmere::render {

inline constexpr std::uint16_t no_cap = 0xFFFF;
inline constexpr std::uint8_t mask_cap = 1;
inline constexpr std::uint8_t mask_highlight = 2;

// Per render pixel, row-major from the top-left: 35 bytes a pixel.
struct FrameBuffer {
    std::uint32_t width = 0, height = 0;
    std::vector<double> depth;  // -inf: uncovered
    std::vector<Color> color;
    std::vector<Color> normal;  // camera terms: (n.right, n.up, n.toward)
    std::vector<std::uint8_t> mask;
    std::vector<std::uint16_t> cap_index;  // palette index of a cap's region, else no_cap

    FrameBuffer(std::uint32_t w, std::uint32_t h);
    std::size_t size() const { return depth.size(); }
    bool covered(std::size_t i) const {
        return depth[i] != -std::numeric_limits<double>::infinity();
    }
};

// The colouring rules of one rasterising pass.
struct RenderStyle {
    std::vector<Color> colors;  // one per palette entry
    bool tinted = false;
    Color tint{};
    std::vector<bool> highlight;
    bool caps = false;
};

// Screen x, y and depth of one vertex.
struct ScreenPoint {
    double x, y, depth;
};

// The palette's colours: "#D28F61" in any case gives the default surface colour, every other
// text Filament::rgb (which answers (210, 143, 97) for a text that does not parse).
std::vector<Color> part_colors_rgb(const tl::model::ModelDoc& model);

// The projection of `Camera` applied to each vertex.
void transform_vertices(const Camera& camera, std::span<const Vec3> vertices,
                        std::vector<ScreenPoint>& out);

// Draws every triangle of `regions` into `fb` with the depth test (strictly nearer wins).
void rasterize_model(FrameBuffer& fb, const Camera& camera,
                     std::span<const tl::model::ModelRegion> regions,
                     const std::optional<SectionCut>& section, const RenderStyle& style);

// One flag per pixel: silhouettes, creases over 40 degrees, depth steps and cap borders.
std::vector<std::uint8_t> find_edges(const FrameBuffer& fb, double scale);

// Whether a pixel within 3 of pixel `i` (left, right, above, below, nearest first) is not
// highlighted. `i` must be at least 3 pixels from every border.
bool outside_highlight_nearby(std::span<const std::uint8_t> mask, std::size_t width, std::size_t i);

}  // namespace quillmere::render
