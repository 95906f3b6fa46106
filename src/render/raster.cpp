// The triangle rasteriser: projection, flat shading, caps of section cuts, the depth test.
#include <algorithm>
#include <cmath>
#include <limits>

#include "render/raster.hpp"

namespace quillmere::render {

namespace {

// normalise(-0.45, 0.55, 0.75) in camera terms: from the viewer's upper left, in front.
constexpr Vec3 light{-0.43554052664624454, 0.53232731034541, 0.7259008777437409};
constexpr double cap_depth_bias = 0.0001;  // mm: caps win over the faces they lie on

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool cut_away(double coordinate, const SectionCut& cut) {
    return (coordinate - cut.offset) * cut.side > 0;
}

}  // namespace

FrameBuffer::FrameBuffer(std::uint32_t w, std::uint32_t h) : width(w), height(h) {
    const std::size_t n = std::size_t{w} * h;
    depth.assign(n, -std::numeric_limits<double>::infinity());
    color.assign(n, Color{0, 0, 0});
    normal.assign(n, Color{0, 0, 0});
    mask.assign(n, 0);
    cap_index.assign(n, no_cap);
}

std::vector<Color> part_colors_rgb(const tl::model::ModelDoc& model) {
    std::vector<Color> colors;
    colors.reserve(model.palette.size());
    for (const auto& f : model.palette) {
        const std::string& t = f.color;
        bool is_default = t.size() == 7;
        static constexpr char def[] = "#d28f61";
        for (std::size_t i = 0; is_default && i < 7; ++i) {
            char c = t[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            is_default = c == def[i];
        }
        if (is_default) {
            colors.push_back(default_surface_color);
        } else {
            const auto rgb = f.rgb();
            colors.push_back(Color{float(rgb.r), float(rgb.g), float(rgb.b)});
        }
    }
    return colors;
}

void transform_vertices(const Camera& camera, std::span<const Vec3> vertices,
                        std::vector<ScreenPoint>& out) {
    const ViewBasis& v = camera.view;
    const double cx = 0.5 * camera.width;
    const double cy = 0.54 * camera.height;
    out.resize(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vec3& p = vertices[i];
        const Vec3 d{p[0] - camera.center[0], p[1] - camera.center[1], p[2] - camera.center[2]};
        out[i] =
            ScreenPoint{cx + camera.scale * (dot(d, v.right) - camera.offset[0]),
                        cy - camera.scale * (dot(d, v.up) - camera.offset[1]), dot(d, v.toward)};
    }
}

void rasterize_model(FrameBuffer& fb, const Camera& camera,
                     std::span<const tl::model::ModelRegion> regions,
                     const std::optional<SectionCut>& section, const RenderStyle& style) {
    const ViewBasis& view = camera.view;
    const bool caps = style.caps && section.has_value();
    double bias = 0;
    Color cap_normal{0, 0, 0};
    if (caps) {
        const unsigned a = section->axis;
        const double s = view.toward[a] < 0 ? -1.0 : 1.0;
        bias = cap_depth_bias;
        cap_normal =
            Color{float(s * view.right[a]), float(s * view.up[a]), float(s * view.toward[a])};
    }
    const double max_col = double(fb.width) - 1.0;
    const double max_row = double(fb.height) - 1.0;

    std::vector<Vec3> world;
    std::vector<ScreenPoint> screen;
    for (const auto& region : regions) {
        const auto& verts = region.mesh.vertices;
        world.resize(verts.size());
        for (std::size_t i = 0; i < verts.size(); ++i) {
            world[i] = Vec3{double(verts[i][0]), double(verts[i][1]), double(verts[i][2])};
        }
        transform_vertices(camera, world, screen);

        const auto& tris = region.mesh.triangles;
        const std::size_t paint_count = region.paint ? region.paint->size() : 0;
        for (std::size_t t = 0; t < tris.size(); ++t) {
            const auto& tri = tris[t];
            // The document's checks keep corners in range; a document that skipped them
            // loses only the triangles that point outside.
            if (tri[0] >= world.size() || tri[1] >= world.size() || tri[2] >= world.size()) {
                continue;
            }
            const Vec3& p0 = world[tri[0]];
            const Vec3& p1 = world[tri[1]];
            const Vec3& p2 = world[tri[2]];
            double c0 = 0, c1 = 0, c2 = 0;
            if (section) {
                c0 = p0[section->axis];
                c1 = p1[section->axis];
                c2 = p2[section->axis];
                if (cut_away(c0, *section) && cut_away(c1, *section) && cut_away(c2, *section)) {
                    continue;
                }
            }
            const ScreenPoint& s0 = screen[tri[0]];
            const ScreenPoint& s1 = screen[tri[1]];
            const ScreenPoint& s2 = screen[tri[2]];
            const double area = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
            if (!(std::abs(area) >= 1e-12)) continue;

            const double col_lo = std::max(std::floor(std::min({s0.x, s1.x, s2.x})), 0.0);
            const double col_hi = std::min(std::ceil(std::max({s0.x, s1.x, s2.x})), max_col);
            const double row_lo = std::max(std::floor(std::min({s0.y, s1.y, s2.y})), 0.0);
            const double row_hi = std::min(std::ceil(std::max({s0.y, s1.y, s2.y})), max_row);
            if (col_lo > col_hi || row_lo > row_hi) continue;

            const Vec3 e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const Vec3 e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0) n = Vec3{n[0] / len, n[1] / len, n[2] / len};
            const double facing = dot(n, view.toward);

            Color color, normal;
            std::uint8_t mask;
            std::uint16_t cap_index;
            double tri_bias;
            if (caps && facing < 0) {
                const std::size_t f = region.filament;
                const Color base =
                    f < style.colors.size() ? style.colors[f] : default_surface_color;
                color = Color{0.9f * base[0], 0.9f * base[1], 0.9f * base[2]};
                normal = cap_normal;
                mask = mask_cap;
                cap_index = region.filament;
                tri_bias = bias;
            } else {
                const double nr = dot(n, view.right);
                const double nu = dot(n, view.up);
                const double lit = nr * light[0] + nu * light[1] + facing * light[2];
                // Intensity is worked out in f64 and rounded once to f32; the colour is then
                // the f32 product of base and intensity, channel by channel.
                const float intensity =
                    float(0.32 + 0.68 * std::max(0.0, lit) + 0.12 * std::max(0.0, facing));
                Color base;
                if (style.tinted) {
                    base = style.tint;
                } else {
                    std::size_t index = region.filament;
                    if (t < paint_count && (*region.paint)[t] != 0xFFFF) {
                        index = (*region.paint)[t];
                    }
                    base =
                        index < style.colors.size() ? style.colors[index] : default_surface_color;
                }
                color = Color{base[0] * intensity, base[1] * intensity, base[2] * intensity};
                normal = Color{float(nr), float(nu), float(facing)};
                const std::size_t ref = t < region.feature_refs.size()
                                            ? region.feature_refs[t]
                                            : std::numeric_limits<std::size_t>::max();
                mask = ref < style.highlight.size() && style.highlight[ref] ? mask_highlight : 0;
                cap_index = no_cap;
                tri_bias = 0;
            }

            const auto r0 = static_cast<std::size_t>(row_lo);
            const auto r1 = static_cast<std::size_t>(row_hi);
            const auto k0 = static_cast<std::size_t>(col_lo);
            const auto k1 = static_cast<std::size_t>(col_hi);
            for (std::size_t row = r0; row <= r1; ++row) {
                const double py = double(row) + 0.5;
                for (std::size_t col = k0; col <= k1; ++col) {
                    const double px = double(col) + 0.5;
                    // Weights from the edge functions: each is the signed area of the pixel
                    // centre with the opposite edge, over the whole area, so either winding
                    // gives positive weights inside.
                    const double w0 =
                        ((s1.x - px) * (s2.y - py) - (s2.x - px) * (s1.y - py)) / area;
                    const double w1 =
                        ((s2.x - px) * (s0.y - py) - (s0.x - px) * (s2.y - py)) / area;
                    const double w2 = 1.0 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    if (section && cut_away(w0 * c0 + w1 * c1 + w2 * c2, *section)) continue;
                    const double depth = w0 * s0.depth + w1 * s1.depth + w2 * s2.depth + tri_bias;
                    const std::size_t i = row * fb.width + col;
                    if (depth > fb.depth[i]) {
                        fb.depth[i] = depth;
                        fb.color[i] = color;
                        fb.normal[i] = normal;
                        fb.mask[i] = mask;
                        fb.cap_index[i] = cap_index;
                    }
                }
            }
        }
    }
}

}  // namespace quillmere::render
