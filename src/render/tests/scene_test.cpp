// render_scene's composition: background, grid and bed line, outlines, hatching, the highlight
// border and the overlays.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "raster.hpp"
#include "support.hpp"

namespace quillmere::render {
namespace {

using testing::doc;
using testing::pixel;

ViewBasis grid_front(bool bed) {
    return ViewBasis{"", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, true, bed};
}

TEST(Scene, EmptyModelIsBackgroundOnly) {
    const auto model = doc({});
    const Camera camera{testing::front_view(), {0, 0, 0}, 3, {0, 0}, 40, 30};
    const auto image = render_scene(Scene{{}, {}, model, {}}, camera, 10);
    ASSERT_EQ(image.rgb.size(), 40u * 30 * 3);
    for (std::size_t y = 0; y < 30; ++y)
        for (std::size_t x = 0; x < 40; ++x) ASSERT_EQ(pixel(image, x, y), background_color);
}

struct GridRow {
    const char* name;
    double scale;
    bool drawn;
};
void PrintTo(const GridRow& row, std::ostream* os) {
    *os << row.name;
}

class GridSpacing : public ::testing::TestWithParam<GridRow> {};

TEST_P(GridSpacing, DrawsOnlyAboveSixRenderPixels) {
    const auto model = doc({});
    const ViewBasis view = grid_front(false);
    const Camera camera{view, {0, 0, 0}, GetParam().scale, {0, 0}, 100, 100};
    const auto image = render_scene(Scene{{}, {}, model, {}}, camera, 10);
    // The origin lands on column 50; lines every spacing from 50 mod spacing.
    std::size_t grid_columns = 0;
    for (std::size_t x = 0; x < 100; ++x) grid_columns += pixel(image, x, 1) == grid_color;
    if (!GetParam().drawn) {
        EXPECT_EQ(grid_columns, 0u);
        return;
    }
    const double spacing = 10 * GetParam().scale;
    std::size_t expected = 0;
    for (double at = std::fmod(50.0, spacing); at < 100; at += spacing) ++expected;
    EXPECT_EQ(grid_columns, expected);
    EXPECT_EQ(pixel(image, 50, 1), grid_color);
    EXPECT_EQ(pixel(image, 1, 54), grid_color);  // the row of the origin: 0.54 x 100
}

INSTANTIATE_TEST_SUITE_P(Rows, GridSpacing,
                         ::testing::Values(GridRow{"spacing exactly 6", 0.6, false},
                                           GridRow{"spacing 6.1", 0.61, true},
                                           GridRow{"spacing 25", 2.5, true}));

TEST(Scene, BedLineCoversFourRenderRowsOverTheGrid) {
    const auto model = doc({});
    const ViewBasis view = grid_front(true);
    // The origin lands on row 0.54 x 100 + 2 x 5 = 64 with the offset 5 mm up.
    const Camera camera{view, {0, 0, 0}, 2, {0, 5}, 100, 100};
    const auto image = render_scene(Scene{{}, {}, model, {}}, camera, 10);
    for (std::size_t y = 60; y < 70; ++y) {
        const bool bed = y >= 64 && y <= 67;
        EXPECT_EQ(pixel(image, 3, y) == bed_line_color, bed) << y;
        EXPECT_EQ(pixel(image, 50, y) == bed_line_color, bed) << y;  // over a grid column
    }
    // The bed line is drawn also where the grid is too fine to draw.
    const Camera fine{view, {0, 0, 0}, 0.5, {0, 0}, 100, 100};
    const auto image2 = render_scene(Scene{{}, {}, model, {}}, fine, 10);
    EXPECT_EQ(pixel(image2, 3, 54), bed_line_color);
    EXPECT_EQ(pixel(image2, 3, 57), bed_line_color);
    EXPECT_EQ(pixel(image2, 3, 58), background_color);
}

TEST(Scene, BedLineNeedsTheGridAndTheOriginOnScreen) {
    const auto model = doc({});
    const ViewBasis no_grid{"", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, false, true};
    const Camera a{no_grid, {0, 0, 0}, 2, {0, 0}, 100, 100};
    EXPECT_EQ(pixel(render_scene(Scene{{}, {}, model, {}}, a, 10), 3, 54), background_color);
    const ViewBasis view = grid_front(true);
    const Camera below{view, {0, 0, 0}, 2, {0, -30}, 100, 100};  // origin row 114
    const auto image = render_scene(Scene{{}, {}, model, {}}, below, 10);
    for (std::size_t y = 0; y < 100; ++y) EXPECT_NE(pixel(image, 3, y), bed_line_color);
}

// A box seen from the front at scale 4 fills columns 20..59 and rows 1..40 of 80 x 60.
struct BoxScene {
    tl::model::ModelDoc model = doc({testing::box(-5, -5, -5, 5, 5, 5)}, {"#C8C8C8"}, {"a"});
    Camera camera{testing::front_view(), {0, 0, 0}, 4, {0, -2}, 80, 60};
};

TEST(Scene, OutlinesFollowTheSilhouette) {
    BoxScene s;
    const auto image = render_scene(Scene{{}, {}, s.model, {}}, s.camera, 10);
    // Rows: y = 32.4 - 4 (z + 2) covers z in (-5, 5): rows 0.4 .. 40.4, so 1..39 have centres in.
    const float shade = 200 * 0.9336126f;
    EXPECT_EQ(pixel(image, 40, 20), (Color{shade, shade, shade}));
    EXPECT_EQ(pixel(image, 20, 20), ink_on_light);  // left silhouette column
    EXPECT_EQ(pixel(image, 59, 20), ink_on_light);  // right silhouette column
    EXPECT_EQ(pixel(image, 40, 0), background_color);
    EXPECT_EQ(pixel(image, 19, 20), background_color);
}

TEST(Scene, DarkSurfacesTakeTheLightInk) {
    BoxScene s;
    s.model.palette[0].color = "#202020";
    const auto image = render_scene(Scene{{}, {}, s.model, {}}, s.camera, 10);
    EXPECT_EQ(pixel(image, 20, 20), ink_on_dark);
}

TEST(Scene, HighlightBorderLiesInsideThreePixelsWide) {
    BoxScene s;
    for (auto& r : s.model.regions) r.feature_refs.assign(r.mesh.triangles.size(), 0);
    const auto image = render_scene(Scene{{}, {true}, s.model, {}}, s.camera, 10);
    // Columns 20..59 are the feature. The border is drawn after the outlines, over every
    // highlighted pixel within 3 of one that is not.
    for (std::size_t x = 17; x < 27; ++x) {
        const bool border = x >= 20 && x <= 22;
        EXPECT_EQ(pixel(image, x, 20) == highlight_color, border) << x;
    }
    // All flags false, or none, draw no border.
    for (std::vector<bool> flags : {std::vector<bool>{false}, std::vector<bool>{}}) {
        const auto plain = render_scene(Scene{{}, flags, s.model, {}}, s.camera, 10);
        EXPECT_EQ(pixel(plain, 21, 20),
                  (Color{200 * 0.9336126f, 200 * 0.9336126f, 200 * 0.9336126f}));
    }
}

TEST(Scene, CapsAreHatchedAndFlatAtTheCut) {
    // Seen from above, the top half cut away: the inside of the bottom face shows as a cap.
    const ViewBasis top{"", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false, false};
    const auto model = doc({testing::box(-5, -5, -5, 5, 5, 5)}, {"#C8C8C8"});
    const Camera camera{top, {0, 0, 0}, 4, {0, -2}, 80, 60};
    const auto image = render_scene(Scene{SectionCut{2, 0, 1}, {}, model, {}}, camera, 10);
    const float cap = 0.9f * 200;
    const float hatched = cap + (ink_on_light[0] - cap) * 0.35f;
    // (row + column) & 14 == 0: stripes of two pixels every 16.
    for (std::size_t x = 30; x < 50; ++x) {
        const bool stripe = ((20 + x) & 14) == 0;
        EXPECT_EQ(pixel(image, x, 20)[0], stripe ? hatched : cap) << x;
    }
}

tl::model::ModelDoc slab(float y, float x0, float x1) {
    // A square facing the front viewer at depth -y, spanning x0..x1 and z -5..5.
    return doc({testing::region({{x0, y, -5}, {x1, y, -5}, {x1, y, 5}, {x0, y, 5}},
                                {{0, 1, 2}, {0, 2, 3}})},
               {"#646464"});
}

TEST(Scene, OverlaysBlendByDepthAgainstTheModel) {
    const auto model = slab(0, -5, 5);
    const auto in_front = slab(-2, -9, -1);  // nearer than the model
    const auto behind = slab(2, 1, 9);       // farther than the model
    const Camera camera{testing::front_view(), {0, 0, 0}, 4, {0, -2}, 80, 60};
    const auto image = render_scene(
        Scene{{}, {}, model, {Overlay{&in_front, true}, Overlay{&behind, false}}}, camera, 10);
    const auto base = render_scene(Scene{{}, {}, model, {}}, camera, 10);
    auto expect_blend = [&](std::size_t x, const Color& over, float weight) {
        const Color b = pixel(base, x, 20);
        Color c;
        for (int k = 0; k < 3; ++k) c[k] = b[k] + (over[k] - b[k]) * weight;
        EXPECT_EQ(pixel(image, x, 20), c) << x;
    };
    const float i = 0.9336126f;
    const Color tint{overlay_tint[0] * i, overlay_tint[1] * i, overlay_tint[2] * i};
    const Color grey{100 * i, 100 * i, 100 * i};
    expect_blend(30, tint, 0.5f);   // tinted overlay in front of the model
    expect_blend(10, tint, 0.5f);   // over the background
    expect_blend(50, grey, 0.25f);  // the other overlay, hidden by the model
    expect_blend(70, grey, 0.5f);   // that one over the background
}

TEST(Scene, NearerOverlayHidesTheFartherOne) {
    const auto model = doc({});
    const auto a = slab(-2, -5, 5);
    const auto b = slab(0, -5, 5);
    const Camera camera{testing::front_view(), {0, 0, 0}, 4, {0, -2}, 80, 60};
    const auto both =
        render_scene(Scene{{}, {}, model, {Overlay{&b, true}, Overlay{&a, false}}}, camera, 10);
    const auto near_only = render_scene(Scene{{}, {}, model, {Overlay{&a, false}}}, camera, 10);
    EXPECT_EQ(pixel(both, 40, 20), pixel(near_only, 40, 20));
}

TEST(Edges, TinyImagesHaveNone) {
    for (auto [w, h] : {std::pair{2u, 10u}, std::pair{10u, 2u}}) {
        FrameBuffer fb(w, h);
        std::fill(fb.depth.begin(), fb.depth.end(), 1.0);
        fb.depth[0] = -5;
        for (auto e : find_edges(fb, 1)) EXPECT_EQ(e, 0);
    }
}

struct EdgeRow {
    const char* name;
    double depth;  // of the right neighbour
    Color normal;
    std::uint16_t cap;
    bool edge;
};
void PrintTo(const EdgeRow& row, std::ostream* os) {
    *os << row.name;
}

class EdgeRule : public ::testing::TestWithParam<EdgeRow> {};

TEST_P(EdgeRule, JudgesTheNeighbours) {
    // Scale 2: tolerance max(2 / 2, 0.3) = 1 mm.
    FrameBuffer fb(3, 3);
    std::fill(fb.depth.begin(), fb.depth.end(), 0.0);
    std::fill(fb.normal.begin(), fb.normal.end(), Color{0, 0, 1});
    fb.depth[5] = GetParam().depth;
    fb.normal[5] = GetParam().normal;
    fb.cap_index[5] = GetParam().cap;
    EXPECT_EQ(find_edges(fb, 2)[4], GetParam().edge ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EdgeRule,
    ::testing::Values(
        EdgeRow{"all alike", 0, {0, 0, 1}, no_cap, false},
        EdgeRow{"depth step of exactly the tolerance", 1.0, {0, 0, 1}, no_cap, false},
        EdgeRow{"depth step beyond the tolerance", 1.0001, {0, 0, 1}, no_cap, true},
        EdgeRow{"uncovered neighbour", -INFINITY, {0, 0, 1}, no_cap, true},
        EdgeRow{"crease of 39 degrees", 0, {0.62932039f, 0, 0.77714596f}, no_cap, false},
        EdgeRow{"crease of 41 degrees", 0, {0.65605903f, 0, 0.75470958f}, no_cap, true},
        EdgeRow{"another cap", 0, {0, 0, 1}, 3, true}));

}  // namespace
}  // namespace quillmere::render
