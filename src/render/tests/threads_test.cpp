// Pictures are the same to the byte on one thread and on many.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>

#include "render/thumbnail.hpp"
#include "render/view.hpp"
#include "render/view_sheet.hpp"
#include "support.hpp"

namespace quillmere::render {
namespace {

// A UV sphere of 2 x rings x segments triangles: enough for the banded rasteriser.
tl::model::ModelRegion sphere(float cx, float cz, float radius, int rings, int segments,
                              std::uint16_t filament) {
    // Builds rings + 1 rows of vertices from the bottom pole to the top one. Each pole is a whole
    // row of practically coincident points, so the triangles there include slivers of almost no
    // area, which still count towards the total.
    std::vector<tl::model::Vertex> v;
    std::vector<tl::model::Triangle> t;
    for (int i = 0; i <= rings; ++i) {
        const double phi = -M_PI / 2 + M_PI * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double th = 2 * M_PI * j / segments;
            v.push_back({float(cx + radius * std::cos(phi) * std::cos(th)),
                         float(radius * std::cos(phi) * std::sin(th)),
                         float(cz + radius * std::sin(phi))});
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const auto a = std::uint32_t(i * segments + j);
            // The modulo closes the seam: with 90 segments, j = 89 joins back to column 0 of the
            // same row instead of running into the next row.
            const auto b = std::uint32_t(i * segments + (j + 1) % segments);
            // Going along the row first and then up makes both triangles counter-clockwise seen
            // from outside, like those of box.
            t.push_back({a, b, b + std::uint32_t(segments)});
            t.push_back({a, b + std::uint32_t(segments), a + std::uint32_t(segments)});
        }
    }
    auto r = testing::region(v, t, filament);
    // The filament number doubles as the feature index, so the sphere of filament 1 belongs to
    // feature "b", the one draw_all highlights.
    r.feature_refs.assign(t.size(), filament);
    return r;
}

// Encoded PNG bytes, so comparing two of these covers the encoder as well as the drawing.
struct Pictures {
    std::vector<std::uint8_t> thumbnail, sheet, view;
};

// The view turns on a section, a highlight, a tinted overlay and a caption together, so that those
// paths are compared too. The options hold only a pointer to the overlay, which must live until
// render_view returns.
Pictures draw_all(const tl::model::ModelDoc& model, const tl::model::ModelDoc& overlay) {
    ViewOptions options;
    options.direction = {0.3, -1, 0.4};
    options.section = SectionPlane{1, 0.5};
    options.highlight = "b";
    options.overlays = {Overlay{&overlay, true}};
    options.captions = {"threads"};
    return {render_thumbnail(model, 320, 240), render_view_sheet(model).png,
            render_view(model, options).png};
}

TEST(Threads, PicturesAreTheSameOnAnyNumberOfThreads) {
    const auto model = testing::doc({testing::box(-30, -20, 0, 30, 20, 4, 0),
                                     sphere(-8, 14, 10, 60, 90, 1), sphere(14, 10, 6, 40, 64, 0)},
                                    {"#D28F61", "#3D6FB6"}, {"a", "b"});
    const auto overlay = testing::doc({sphere(0, 4, 12, 30, 48, 0)});
    // 12 for the box, 2 x 60 x 90 = 10800 and 2 x 40 x 64 = 5120 make 15932. Lowering the rings or
    // segments may drop the model under this bound.
    ASSERT_GT(model.triangle_count(), 10000u);
    Pictures one;
    {
        // The limit holds while this object lives. The block ends it before the next run; with two
        // limits alive TBB applies the smaller, and the second run would also use one thread.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        one = draw_all(model, overlay);
    }
    for (std::size_t n : {3}) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, n);
        const Pictures many = draw_all(model, overlay);
        EXPECT_EQ(many.thumbnail, one.thumbnail) << n << " threads";
        EXPECT_EQ(many.sheet, one.sheet) << n << " threads";
        EXPECT_EQ(many.view, one.view) << n << " threads";
    }
}

}  // namespace
}  // namespace quillmere::render
