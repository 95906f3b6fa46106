// The triangle rasteriser: projection, flat shading, caps of section cuts, the depth test.
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster.hpp"
#include "tl-parallel/loops.hpp"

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

// The columns of one row that can hold pixels of a triangle, found from where the triangle
// meets the band one pixel above and below the row's centres, widened by a pixel each way.
// Every other column of the pixel box is surely outside by the exact test, so skipping them
// changes no pixel; it only saves the work on long thin triangles.
struct RowSpan {
    double x[3], y[3];

    // False when the triangle does not meet the band; else the columns, unclamped.
    bool columns(double py, double& lo, double& hi) const {
        const double ya = py - 1, yb = py + 1;
        double x_min = INFINITY, x_max = -INFINITY;
        auto take = [&](double v) {
            x_min = std::min(x_min, v);
            x_max = std::max(x_max, v);
        };
        for (int i = 0; i < 3; ++i) {
            if (y[i] >= ya && y[i] <= yb) take(x[i]);
            const int j = (i + 1) % 3;
            for (double line : {ya, yb}) {
                if ((y[i] < line && y[j] > line) || (y[i] > line && y[j] < line)) {
                    take(x[i] + (line - y[i]) * (x[j] - x[i]) / (y[j] - y[i]));
                }
            }
        }
        if (!(x_min <= x_max)) return false;
        lo = std::floor(x_min) - 1;
        hi = std::ceil(x_max) + 1;
        return true;
    }
};

// Whether rounding in the edge functions stays far below a pixel over the box, so that the
// row spans may be used: every edge longer than 1e-12 D^2 + 1e-6 pixels, with D the largest
// distance along an axis from a corner to the box. The rounding of an edge function is about
// 8e-16 D^2, against the edge's length for a pixel one pixel outside it.
bool spans_are_safe(const RowSpan& t, double col_lo, double col_hi, double row_lo, double row_hi) {
    double d = 0;
    for (int i = 0; i < 3; ++i) {
        d = std::max({d, std::abs(t.x[i] - col_lo), std::abs(t.x[i] - col_hi - 1),
                      std::abs(t.y[i] - row_lo), std::abs(t.y[i] - row_hi - 1)});
    }
    const double least = 1e-12 * d * d + 1e-6;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (!(std::hypot(t.x[j] - t.x[i], t.y[j] - t.y[i]) > least)) return false;
    }
    return true;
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

namespace {

// What every triangle of one pass shares.
struct Pass {
    const Camera& camera;
    const std::optional<SectionCut>& section;
    const RenderStyle& style;
    bool caps;
    double bias;
    Color cap_normal;
};

// One region's vertices in f64 and on screen.
struct RegionPoints {
    std::vector<Vec3> world;
    std::vector<ScreenPoint> screen;
};

// Draws triangle t of `region` into rows band_lo to band_hi of `fb`.
void draw_triangle(FrameBuffer& fb, const Pass& pass, const tl::model::ModelRegion& region,
                   const RegionPoints& points, std::size_t t, std::size_t band_lo,
                   std::size_t band_hi) {
    const ViewBasis& view = pass.camera.view;
    const auto& section = pass.section;
    const RenderStyle& style = pass.style;
    const bool caps = pass.caps;
    const double bias = pass.bias;
    const Color& cap_normal = pass.cap_normal;
    const double max_col = double(fb.width) - 1.0;
    const double max_row = double(fb.height) - 1.0;
    const auto& tris = region.mesh.triangles;
    const auto& world = points.world;
    const auto& screen = points.screen;
    const std::size_t paint_count = region.paint ? region.paint->size() : 0;
    const auto& tri = tris[t];
    // The document's checks keep corners in range; a document that skipped them
    // loses only the triangles that point outside.
    if (tri[0] >= world.size() || tri[1] >= world.size() || tri[2] >= world.size()) {
        return;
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
            return;
        }
    }
    const ScreenPoint& s0 = screen[tri[0]];
    const ScreenPoint& s1 = screen[tri[1]];
    const ScreenPoint& s2 = screen[tri[2]];
    const double area = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
    if (!(std::abs(area) >= 1e-12)) return;

    const double col_lo = std::max(std::floor(std::min({s0.x, s1.x, s2.x})), 0.0);
    const double col_hi = std::min(std::ceil(std::max({s0.x, s1.x, s2.x})), max_col);
    const double row_lo = std::max(std::floor(std::min({s0.y, s1.y, s2.y})), 0.0);
    const double row_hi = std::min(std::ceil(std::max({s0.y, s1.y, s2.y})), max_row);
    if (col_lo > col_hi || row_lo > row_hi) return;
    if (std::max(row_lo, double(band_lo)) > std::min(row_hi, double(band_hi))) return;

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
        const Color base = f < style.colors.size() ? style.colors[f] : default_surface_color;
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
            base = index < style.colors.size() ? style.colors[index] : default_surface_color;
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

    const auto r0 = std::max(static_cast<std::size_t>(row_lo), band_lo);
    const auto r1 = std::min(static_cast<std::size_t>(row_hi), band_hi);
    const RowSpan span{{s0.x, s1.x, s2.x}, {s0.y, s1.y, s2.y}};
    const bool use_spans =
        col_hi - col_lo >= 4 && spans_are_safe(span, col_lo, col_hi, row_lo, row_hi);
    for (std::size_t row = r0; row <= r1; ++row) {
        const double py = double(row) + 0.5;
        double lo = col_lo, hi = col_hi;
        if (use_spans) {
            if (!span.columns(py, lo, hi)) continue;
            lo = std::max(lo, col_lo);
            hi = std::min(hi, col_hi);
            if (lo > hi) continue;
        }
        const auto k0 = static_cast<std::size_t>(lo);
        const auto k1 = static_cast<std::size_t>(hi);
        for (std::size_t col = k0; col <= k1; ++col) {
            const double px = double(col) + 0.5;
            // Weights from the edge functions: each is the signed area of the pixel
            // centre with the opposite edge, over the whole area, so either winding
            // gives positive weights inside.
            const double w0 = ((s1.x - px) * (s2.y - py) - (s2.x - px) * (s1.y - py)) / area;
            const double w1 = ((s2.x - px) * (s0.y - py) - (s0.x - px) * (s2.y - py)) / area;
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

// Rows of the image drawn by one parallel task. Each task draws every triangle that reaches
// its rows, in document order, so every pixel sees the same triangles in the same order on
// any number of threads and the image is the same to the bit.
constexpr std::size_t band_rows = 16;

}  // namespace

void rasterize_model(FrameBuffer& fb, const Camera& camera,
                     std::span<const tl::model::ModelRegion> regions,
                     const std::optional<SectionCut>& section, const RenderStyle& style) {
    const ViewBasis& view = camera.view;
    Pass pass{camera, section, style, style.caps && section.has_value(), 0, {0, 0, 0}};
    if (pass.caps) {
        const unsigned a = section->axis;
        const double s = view.toward[a] < 0 ? -1.0 : 1.0;
        pass.bias = cap_depth_bias;
        pass.cap_normal =
            Color{float(s * view.right[a]), float(s * view.up[a]), float(s * view.toward[a])};
    }
    if (fb.width == 0 || fb.height == 0) return;

    std::vector<RegionPoints> points(regions.size());
    tl::parallel::parallel_tasks(regions.size(), [&](std::size_t r) {
        const auto& verts = regions[r].mesh.vertices;
        auto& world = points[r].world;
        world.resize(verts.size());
        for (std::size_t i = 0; i < verts.size(); ++i) {
            world[i] = Vec3{double(verts[i][0]), double(verts[i][1]), double(verts[i][2])};
        }
        transform_vertices(camera, world, points[r].screen);
    });

    const std::size_t bands = (std::size_t{fb.height} + band_rows - 1) / band_rows;
    std::size_t total = 0;
    for (const auto& region : regions) total += region.mesh.triangles.size();
    if (bands < 2 || total < 4096 ||
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) < 2) {
        for (std::size_t r = 0; r < regions.size(); ++r) {
            for (std::size_t t = 0; t < regions[r].mesh.triangles.size(); ++t) {
                draw_triangle(fb, pass, regions[r], points[r], t, 0, fb.height - 1);
            }
        }
        return;
    }

    // The bands each triangle's rows reach (first and last), or none.
    constexpr std::uint32_t none = 0xFFFFFFFF;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reach(total);
    std::vector<std::size_t> first(regions.size() + 1, 0);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        first[r + 1] = first[r] + regions[r].mesh.triangles.size();
    }
    const double max_row = double(fb.height) - 1.0;
    tl::parallel::parallel_tasks(regions.size(), [&](std::size_t r) {
        const auto& tris = regions[r].mesh.triangles;
        const auto& screen = points[r].screen;
        tl::parallel::parallel_costly_blocks(
            tris.size(), 8192, tl::parallel::Cancel(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t != end; ++t) {
                const auto& tri = tris[t];
                auto& out = reach[first[r] + t];
                out = {none, none};
                if (tri[0] >= screen.size() || tri[1] >= screen.size() || tri[2] >= screen.size()) {
                    continue;
                }
                const double y0 = screen[tri[0]].y, y1 = screen[tri[1]].y, y2 = screen[tri[2]].y;
                const double lo = std::max(std::floor(std::min({y0, y1, y2})), 0.0);
                const double hi = std::min(std::ceil(std::max({y0, y1, y2})), max_row);
                if (!(lo <= hi)) continue;
                out = {std::uint32_t(std::size_t(lo) / band_rows),
                       std::uint32_t(std::size_t(hi) / band_rows)};
            }
        });
    });

    // Each band's triangles in document order: (region, triangle) packed in 64 bits.
    std::vector<std::size_t> start(bands + 1, 0);
    for (const auto& [lo, hi] : reach) {
        if (lo == none) continue;
        for (std::uint32_t b = lo; b <= hi; ++b) ++start[b + 1];
    }
    for (std::size_t b = 0; b < bands; ++b) start[b + 1] += start[b];
    std::vector<std::uint64_t> members(start[bands]);
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t r = 0; r < regions.size(); ++r) {
            for (std::size_t t = 0; t < regions[r].mesh.triangles.size(); ++t) {
                const auto [lo, hi] = reach[first[r] + t];
                if (lo == none) continue;
                for (std::uint32_t b = lo; b <= hi; ++b) {
                    members[fill[b]++] = std::uint64_t(r) << 32 | t;
                }
            }
        }
    }
    reach = {};

    tl::parallel::parallel_tasks(bands, [&](std::size_t b) {
        const std::size_t row_lo = b * band_rows;
        const std::size_t row_hi = std::min(row_lo + band_rows, std::size_t{fb.height}) - 1;
        for (std::size_t k = start[b]; k < start[b + 1]; ++k) {
            const std::size_t r = members[k] >> 32;
            const std::size_t t = members[k] & 0xFFFFFFFF;
            draw_triangle(fb, pass, regions[r], points[r], t, row_lo, row_hi);
        }
    });
}

}  // namespace quillmere::render
