// The three kinds of picture: thumbnails, the view sheet and the assistant's single views,
// their framing, grid steps, captions and layout.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "png_reader.hpp"
#include "framing.hpp"
#include "render/thumbnail.hpp"
#include "render/view.hpp"
#include "render/view_sheet.hpp"
#include "support.hpp"

namespace quillmere::render {
namespace {

using testing::decode_png;
using testing::doc;

using Px = std::array<std::uint8_t, 3>;
constexpr Px background{236, 239, 234};
constexpr Px caption_ink{38, 52, 50};

// ASSERT macros need a void function, so a file that does not decode is reported here and an empty
// picture is returned in its place.
testing::DecodedPng decoded(const std::vector<std::uint8_t>& file) {
    auto png = decode_png(file);
    EXPECT_TRUE(png);
    return png.value_or(testing::DecodedPng{});
}

// ---- grid steps ---------------------------------------------------------------------------

struct StepRow {
    // The span is the length to cover and the step the expected grid spacing, in the same unit.
    double span, step;
};
void PrintTo(const StepRow& row, std::ostream* os) {
    *os << "span " << row.span;
}

class GridStep : public ::testing::TestWithParam<StepRow> {};
// Exact comparison works because the steps are whole numbers.
TEST_P(GridStep, IsTheFirstWithAtMostFourteenSquares) {
    EXPECT_EQ(grid_step_for(GetParam().span), GetParam().step);
}
// A span of 30 needs 15 squares at step 2, so it moves on to 5. 14 and 14.01 lie on either side of
// the limit for step 1. 5000 would need 25 squares at 200, yet stays there because 200 is the
// largest step.
INSTANTIATE_TEST_SUITE_P(Rows, GridStep,
                         ::testing::Values(StepRow{0, 1}, StepRow{14, 1}, StepRow{14.01, 2},
                                           StepRow{30, 5}, StepRow{140, 10}, StepRow{1400, 100},
                                           StepRow{1400.01, 200}, StepRow{5000, 200}));

// Whole steps are written without a decimal point or trailing zeros, as the captions show them.
TEST(GridStep, CaptionTextIsShortest) {
    EXPECT_EQ(step_text(10), "10");
    EXPECT_EQ(step_text(1), "1");
    EXPECT_EQ(step_text(200), "200");
}

// ---- thumbnails ---------------------------------------------------------------------------

TEST(Thumbnail, EmptyModelIsUniformBackground) {
    // The sizes include a single pixel, the smallest picture with any content.
    for (auto [w, h] : {std::pair{320u, 240u}, std::pair{512u, 400u}, std::pair{1u, 1u}}) {
        const auto png = decoded(render_thumbnail(doc({}), w, h));
        ASSERT_EQ(png.width, w);
        ASSERT_EQ(png.height, h);
        for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
            ASSERT_EQ((Px{png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]}), background);
        }
    }
}

TEST(Thumbnail, ViewIsTheFixedThreeQuarterBasis) {
    // The view stores its right and up as numbers; they must agree with those computed from its
    // own direction, so a change to one needs the others changed too.
    const ViewBasis rule = basis_toward(thumbnail_view().toward);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(rule.right[a], thumbnail_view().right[a], 1e-15);
        EXPECT_NEAR(rule.up[a], thumbnail_view().up[a], 1e-15);
    }
    // With the grid off, draw_grid returns before it draws the grid or the bed line, which is why
    // an empty thumbnail is plain background.
    EXPECT_FALSE(thumbnail_view().grid);
}

// The columns and rows that hold anything but the background.
struct Extent {
    // The starting values are reversed so that the first drawn pixel sets both ends. If nothing is
    // drawn, x0 stays above x1.
    std::size_t x0 = SIZE_MAX, x1 = 0, y0 = SIZE_MAX, y1 = 0;
};
// Both ends are inclusive, so a width is x1 - x0 + 1.
Extent drawn(const testing::DecodedPng& png) {
    Extent e;
    for (std::size_t y = 0; y < png.height; ++y) {
        for (std::size_t x = 0; x < png.width; ++x) {
            // The comparison is exact, so an edge pixel that is only partly blended already counts
            // as drawn.
            if (png.at(x, y) == background) continue;
            e.x0 = std::min(e.x0, x);
            e.x1 = std::max(e.x1, x);
            e.y0 = std::min(e.y0, y);
            e.y1 = std::max(e.y1, y);
        }
    }
    return e;
}

TEST(Thumbnail, FlatSquareFillsTheBindingDirection) {
    const auto model = doc({testing::region({{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}},
                                            {{0, 1, 2}, {0, 2, 3}})});
    const ThumbnailFrame frame = frame_thumbnail(model, 320, 240);
    // The same four corners go through fit_view, so the expected scale comes from the extents as
    // this view sees them, not from the 20 mm sides.
    const Fit fit = fit_view(std::vector<Vec3>{{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}},
                             {10, 10, 0}, thumbnail_view());
    // The scale is in render pixels, two for each picture pixel, hence 640 x 480 for a 320 x 240
    // picture. The smaller of the two fits wins so that neither direction overflows its share.
    EXPECT_EQ(frame.scale, std::min(640 * 0.84 / fit.extent_across, 480 * 0.76 / fit.extent_up));
    const Extent e = drawn(decoded(render_thumbnail(model, 320, 240)));
    const double across = double(e.x1 - e.x0 + 1), up = double(e.y1 - e.y0 + 1);
    // 84 % of 320 is 268.8 and 76 % of 240 is 182.4: one of them is reached, give or take
    // the outline's pixel.
    EXPECT_TRUE(std::abs(across - 268.8) < 2 || std::abs(up - 182.4) < 2) << across << " " << up;
    // Whichever direction binds, the other must not exceed its share either: the limits are 268.8
    // and 182.4 plus the same 2 pixels.
    EXPECT_LE(across, 270.8);
    EXPECT_LE(up, 184.4);
    // The middle of the outline sits at 50 % of the width and 54 % of the height.
    EXPECT_NEAR((e.x0 + e.x1 + 1) / 2.0, 160, 1.5);
    // Adding 1 turns the last row into its lower edge, so the mean is the true middle: 0.54 * 240
    // = 129.6.
    EXPECT_NEAR((e.y0 + e.y1 + 1) / 2.0, 129.6, 1.5);
}

TEST(Thumbnail, SquareSeenEdgeOnKeepsAFiniteScale) {
    // A square in the plane the thumbnail looks along: zero extent up, counted as 0.001 mm.
    const auto& v = thumbnail_view();
    // Two of the three vertices sit at the origin and the third lies 10 mm along the view's right,
    // so nothing spreads along its up direction.
    const tl::model::Vertex a{0, 0, 0};
    const tl::model::Vertex b{float(v.right[0] * 10), float(v.right[1] * 10), 0};
    const auto model = doc({testing::region({a, b, {0, 0, 0.0f}}, {})});
    const ThumbnailFrame frame = frame_thumbnail(model, 320, 240);
    EXPECT_TRUE(std::isfinite(frame.scale));
    EXPECT_GT(frame.scale, 0);
    // An empty model counts as 1 mm each way, so the smaller of 537.6 and 364.8 is the scale
    // itself.
    EXPECT_EQ(frame_thumbnail(doc({}), 320, 240).scale, std::min(640 * 0.84, 480 * 0.76));
}

// ---- view sheet ---------------------------------------------------------------------------

TEST(ViewSheet, EmptyModelFramesTheOrigin) {
    // With no vertices the centre falls back to the origin and the extents to 1 mm. Each cell is
    // 512 x 400, rendered at 1024 x 800, so the fits are 1024 * 0.84 = 860.16 and 800 * 0.76 =
    // 608, and the smaller is kept.
    const SheetFrame frame = frame_sheet(doc({}));
    EXPECT_EQ(frame.grid_step, 1);
    EXPECT_EQ(frame.center, (Vec3{0, 0, 0}));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(frame.scales[i], 608);
        EXPECT_EQ(frame.offsets[i], (std::array<double, 2>{0, 0}));
    }
    const ViewSheet sheet = render_view_sheet(doc({}));
    EXPECT_EQ(sheet.grid_step, 1);
    const auto png = decoded(sheet.png);
    EXPECT_EQ(png.width, 1024u);
    EXPECT_EQ(png.height, 800u);
}

// Views 0 to 2 are front, right and top; sharing one scale keeps their sizes comparable. The 100
// mm length sets it: 860.16 / 100 = 8.6016, below the 608 / 50 = 12.16 that the height would
// allow.
TEST(ViewSheet, StraightViewsShareTheLeastScale) {
    // 100 mm along x, 10 along y, 50 along z.
    const auto model = doc({testing::box(0, 0, 0, 100, 10, 50)});
    const SheetFrame frame = frame_sheet(model);
    // The longest side, 100 mm, makes 20 squares at step 5 but only 10 at step 10.
    EXPECT_EQ(frame.grid_step, 10);
    EXPECT_DOUBLE_EQ(frame.scales[0], 8.6016);
    EXPECT_DOUBLE_EQ(frame.scales[1], 8.6016);  // its own fit would be 12.16
    EXPECT_DOUBLE_EQ(frame.scales[2], 8.6016);
    EXPECT_EQ(frame.center, (Vec3{50, 5, 25}));
    // The three-quarter view fills its cell by its own fit.
    const Fit fit = fit_view(std::vector<Vec3>{{0, 0, 0},
                                               {100, 0, 0},
                                               {0, 10, 0},
                                               {100, 10, 0},
                                               {0, 0, 50},
                                               {100, 0, 50},
                                               {0, 10, 50},
                                               {100, 10, 50}},
                             frame.center, sheet_views()[3]);
    // This view stays out of the shared scale, so a long model may appear at a different size here
    // than in the other three cells.
    EXPECT_EQ(frame.scales[3], std::min(860.16 / fit.extent_across, 608 / fit.extent_up));
}

TEST(ViewSheet, FlatModelCountsItsThinExtentAsAThousandthOfAMillimetre) {
    // A square in z = 0: the front view sees no height.
    const auto model = doc({testing::region({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
                                            {{0, 1, 2}, {0, 2, 3}})});
    // Two opposite corners are enough, since only the extremes along right and up matter. The
    // height of 0 is raised to 0.001 so that the division by it stays finite.
    const Fit front =
        fit_view(std::vector<Vec3>{{0, 0, 0}, {10, 10, 0}}, {5, 5, 0}, sheet_views()[0]);
    EXPECT_EQ(front.extent_up, 0.001);
    EXPECT_EQ(front.extent_across, 10);
    // The front's own fit (86.016) gives way to the top view's (608 / 10) in the common scale.
    const SheetFrame frame = frame_sheet(model);
    // The top view sees 10 mm both ways: 860.16 / 10 = 86.016 across and 608 / 10 = 60.8 up, and
    // the smaller one becomes the scale of the straight views.
    EXPECT_DOUBLE_EQ(frame.scales[0], 60.8);
    EXPECT_DOUBLE_EQ(frame.scales[2], 60.8);
}

TEST(ViewSheet, BasesFollowTheRule) {
    // As for the thumbnail, the stored axes have to match the ones computed from the direction.
    for (const auto& view : sheet_views()) {
        const ViewBasis rule = basis_toward(view.toward);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(rule.right[a], view.right[a], 1e-15) << view.label;
            EXPECT_NEAR(rule.up[a], view.up[a], 1e-15) << view.label;
        }
    }
}

TEST(ViewSheet, CaptionsDividersAndGrid) {
    const auto model = doc({testing::box(-20, -5, 0, 20, 5, 10)});
    // The longest side is 40 mm: step 2 would give 20 squares, step 5 gives 8.
    const ViewSheet sheet = render_view_sheet(model);
    EXPECT_EQ(sheet.grid_step, 5);
    const auto png = decoded(sheet.png);
    // Each caption's first glyph (F, R, T, 3) sets its top-left pixel.
    for (auto [x, y] :
         {std::pair{10, 10}, std::pair{522, 10}, std::pair{10, 410}, std::pair{522, 410}}) {
        // A caption starts 10 pixels in from its cell's corner, and cells begin at x = 0 or 512
        // and y = 0 or 400. Checking the neighbours to the left and above pins the start exactly.
        EXPECT_EQ(png.at(x, y), caption_ink) << x << "," << y;
        EXPECT_NE(png.at(x - 1, y), caption_ink) << x << "," << y;
        EXPECT_NE(png.at(x, y - 1), caption_ink) << x << "," << y;
    }
    // The straight views' captions carry the grid step; the three-quarter view's does not.
    std::vector<std::uint8_t> expect(1024 * 30 * 3, 0);
    draw_caption(expect, 1024, 10, 10, "FRONT   GRID 5 MM");
    draw_caption(expect, 1024, 522, 10, "RIGHT   GRID 5 MM");
    for (std::size_t y = 0; y < 30; ++y) {
        for (std::size_t x = 0; x < 1024; ++x) {
            const bool ink = png.at(x, y) == caption_ink;
            const bool want = expect[(y * 1024 + x) * 3] == 38;
            if (want) {
                EXPECT_TRUE(ink) << x << "," << y;
            }
        }
    }
    // Eight cells of 12 pixels end at x = 618; from there on, the 14 caption rows must hold no
    // ink, where a grid step would otherwise stand.
    for (std::size_t x = 522 + 12 * 8; x < 1000; ++x) {
        for (std::size_t y = 410; y < 424; ++y) EXPECT_NE(png.at(x, y), caption_ink) << x;
    }
    // Dividers cover rows 399 and 400 and columns 511 and 512 entirely.
    const Px divider{180, 190, 182};
    // The two-pixel bands straddle the cell borders at y = 400 and x = 512, one pixel on each
    // side.
    for (std::size_t x = 0; x < 1024; ++x) {
        EXPECT_EQ(png.at(x, 399), divider);
        EXPECT_EQ(png.at(x, 400), divider);
    }
    for (std::size_t y = 0; y < 800; ++y) {
        EXPECT_EQ(png.at(511, y), divider);
        EXPECT_EQ(png.at(512, y), divider);
    }
}

// ---- single views -------------------------------------------------------------------------

TEST(ViewDirection, NamesTheTableExactly) {
    // The vectors point from the model toward the viewer, so "front" is -y.
    EXPECT_EQ(view_direction("front"), (Vec3{0, -1, 0}));
    EXPECT_EQ(view_direction("right"), (Vec3{1, 0, 0}));
    EXPECT_EQ(view_direction("back"), (Vec3{0, 1, 0}));
    EXPECT_EQ(view_direction("left"), (Vec3{-1, 0, 0}));
    EXPECT_EQ(view_direction("top"), (Vec3{0, 0, 1}));
    EXPECT_EQ(view_direction("bottom"), (Vec3{0, 0, -1}));
    // The iso direction is returned as listed, not at unit length; frame_view normalises it.
    EXPECT_EQ(view_direction("iso"), (Vec3{0.95, -1.35, 1.05}));
    // Names are case-sensitive, and an unknown or empty one gives no direction instead of a
    // default.
    EXPECT_EQ(view_direction("Front"), std::nullopt);
    EXPECT_EQ(view_direction("ISO"), std::nullopt);
    EXPECT_EQ(view_direction(""), std::nullopt);
}

// The expected axes are unit vectors, whatever the length of the direction.
struct BasisRow {
    const char* name;
    Vec3 direction, right, up;
};
void PrintTo(const BasisRow& row, std::ostream* os) {
    *os << row.name;
}

class ViewBasisRule : public ::testing::TestWithParam<BasisRow> {};
TEST_P(ViewBasisRule, GivesRightAndUp) {
    ViewOptions options;
    options.direction = GetParam().direction;
    // The basis depends on the direction alone, so an empty model is enough.
    const ViewFrame frame = frame_view(doc({}), options);
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(frame.view.right[a], GetParam().right[a], 1e-12) << a;
        EXPECT_NEAR(frame.view.up[a], GetParam().up[a], 1e-12) << a;
    }
}
// Looking along z leaves z unusable as up, so up becomes +y from above and -y from below. Length
// must not matter: -7 gives the same axes as -1, and 0.9995 the same as 1.
INSTANTIATE_TEST_SUITE_P(Rows, ViewBasisRule,
                         ::testing::Values(BasisRow{"front", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                           BasisRow{"right", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                           BasisRow{"top", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                           BasisRow{"bottom", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
                                           BasisRow{"long front", {0, -7, 0}, {1, 0, 0}, {0, 0, 1}},
                                           BasisRow{"nearly straight down the z axis",
                                                    {0, 0, 0.9995},
                                                    {1, 0, 0},
                                                    {0, 1, 0}}));

TEST(ViewFrame, IsoIsNormalised) {
    ViewOptions options;
    options.direction = *view_direction("iso");
    const ViewFrame frame = frame_view(doc({}), options);
    // The length of (0.95, -1.35, 1.05) is about 1.9564, so the first component is 0.95 / 1.9564 =
    // 0.4856.
    EXPECT_NEAR(frame.view.toward[0], 0.4856, 1e-4);
    EXPECT_NEAR(frame.view.toward[1], -0.6900, 1e-4);
    EXPECT_NEAR(frame.view.toward[2], 0.5367, 1e-4);
    for (int a = 0; a < 3; ++a) {
        // The named iso view and the thumbnail must look from the same direction, so changing one
        // means changing the other.
        EXPECT_NEAR(frame.view.toward[a], thumbnail_view().toward[a], 1e-15);
    }
}

TEST(ViewFrame, EmptyModelUsesUnitExtents) {
    ViewOptions options;
    const ViewFrame frame = frame_view(doc({}), options);
    EXPECT_EQ(frame.center, (Vec3{0, 0, 0}));
    EXPECT_EQ(frame.grid_step, 1);
    // The render is 1600 x 1200, giving 1600 * 0.84 = 1344 and 1200 * 0.76 = 912 for extents of 1
    // mm.
    EXPECT_EQ(frame.scale, 912);  // min(1344, 912) for 800 x 600
    EXPECT_EQ(frame.offset, (std::array<double, 2>{0, 0}));
}

// The size is that of the focus box; its position is added in the test.
struct FocusRow {
    const char* name;
    Vec3 size;
    double step;
};
void PrintTo(const FocusRow& row, std::ostream* os) {
    *os << row.name;
}

class FocusStep : public ::testing::TestWithParam<FocusRow> {};
TEST_P(FocusStep, FollowsTheBoxSpan) {
    ViewOptions options;
    // The box starts at (1, 2, 3), away from the origin, so the step has to come from its size and
    // not from its coordinates. The model is empty and contributes nothing.
    options.focus = FocusBox{
        {1, 2, 3}, {1 + GetParam().size[0], 2 + GetParam().size[1], 3 + GetParam().size[2]}};
    EXPECT_EQ(frame_view(doc({}), options).grid_step, GetParam().step);
}
// The longest side decides, not the diagonal: a 14 x 1 x 1 box has a diagonal of about 14.07,
// which would already need step 2, yet it gets 1. For 10 x 4 x 30 the 30 decides and gives 5.
INSTANTIATE_TEST_SUITE_P(Rows, FocusStep,
                         ::testing::Values(FocusRow{"10 x 4 x 30", {10, 4, 30}, 5},
                                           FocusRow{"span 14", {14, 1, 1}, 1},
                                           FocusRow{"span 14.01", {1, 14.01, 1}, 2},
                                           FocusRow{"span above 1400", {1, 1, 1400.5}, 200},
                                           FocusRow{"empty box", {0, 0, 0}, 1}));

TEST(ViewFrame, OverlaysWidenTheFrameOnlyWithoutAFocusBox) {
    const auto model = doc({testing::box(0, 0, 0, 10, 10, 10)});
    const auto far = doc({testing::box(90, 0, 0, 100, 10, 10)});
    ViewOptions options;
    const double alone = frame_view(model, options).scale;
    // The overlay holds a pointer to the model, so `far` must outlive the options.
    options.overlays = {Overlay{&far, true}};
    const ViewFrame wide = frame_view(model, options);
    // Together the two boxes reach from x = 0 to 100, ten times the model's own length, with the
    // centre at x = 50.
    EXPECT_LT(wide.scale, alone / 5);
    EXPECT_EQ(wide.center, (Vec3{50, 5, 5}));
    // This box equals the model's own bounds, so the scale must return exactly to the first value
    // although the overlay is still set.
    options.focus = FocusBox{{0, 0, 0}, {10, 10, 10}};
    EXPECT_EQ(frame_view(model, options).scale, alone);
}

// The axis is 0 for x, 1 for y and 2 for z; the side is the expected sign of the half that is cut
// away.
struct SideRow {
    const char* name;
    Vec3 direction;
    unsigned axis;
    double side;
};
void PrintTo(const SideRow& row, std::ostream* os) {
    *os << row.name;
}

class SectionSide : public ::testing::TestWithParam<SideRow> {};
TEST_P(SectionSide, CutsTheHalfTowardTheViewer) {
    ViewOptions options;
    options.direction = GetParam().direction;
    options.section = SectionPlane{GetParam().axis, 5};
    const ViewFrame frame = frame_view(doc({}), options);
    // ASSERT stops the test here, because the lines below read through the optional.
    ASSERT_TRUE(frame.section);
    EXPECT_EQ(frame.section->axis, GetParam().axis);
    EXPECT_EQ(frame.section->offset, 5);
    EXPECT_EQ(frame.section->side, GetParam().side);
}
// The side takes the sign of the view direction along the cut axis: -1 along y from the front, +1
// from the back. Seen from the front, the x axis has a component of 0, and that counts as +1.
INSTANTIATE_TEST_SUITE_P(Rows, SectionSide,
                         ::testing::Values(SideRow{"y seen from the front", {0, -1, 0}, 1, -1},
                                           SideRow{"y seen from the back", {0, 1, 0}, 1, 1},
                                           SideRow{"x seen from the front", {0, -1, 0}, 0, 1},
                                           SideRow{"z seen from below", {0, 0, -1}, 2, -1}));

TEST(ViewFrame, HighlightMarksThePathAndWhatIsUnderIt) {
    // The paths get one flag each, in this order.
    const auto model = doc({}, {"#D28F61"}, {"a", "a/b", "ab", "a-b", "b/a", "a/b/c"});
    ViewOptions options;
    options.highlight = "a";
    // A path matches when it is equal or continues with a slash, so "a" takes in "a/b" and
    // "a/b/c". "ab" and "a-b" merely share the first letter, and "b/a" has it in the wrong place.
    EXPECT_EQ(frame_view(model, options).highlight,
              (std::vector<bool>{true, true, false, false, false, true}));
    options.highlight = "a/b";
    EXPECT_EQ(frame_view(model, options).highlight,
              (std::vector<bool>{false, true, false, false, false, true}));
    options.highlight.reset();
    // Without a highlight there are still six flags, each false, so the result can be indexed by
    // path either way.
    EXPECT_EQ(frame_view(model, options).highlight, std::vector<bool>(6, false));
}

// The grid column is what the caller asks for; the bed line is what the frame must derive from it
// and the direction.
struct BedRow {
    const char* name;
    Vec3 direction;
    bool grid, bed_line;
};
void PrintTo(const BedRow& row, std::ostream* os) {
    *os << row.name;
}

class BedLine : public ::testing::TestWithParam<BedRow> {};
// The bed line marks where z = 0 crosses the picture, which is a single line only when the view is
// horizontal; from the top that plane faces the viewer. Switching the grid off removes the line as
// well, even from the front.
TEST_P(BedLine, OnlyInHorizontalViewsWithAGrid) {
    ViewOptions options;
    options.direction = GetParam().direction;
    options.grid = GetParam().grid;
    const ViewFrame frame = frame_view(doc({}), options);
    EXPECT_EQ(frame.view.grid, GetParam().grid);
    EXPECT_EQ(frame.view.bed_line, GetParam().bed_line);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, BedLine,
    ::testing::Values(BedRow{"front with grid", {0, -1, 0}, true, true},
                      BedRow{"top with grid", {0, 0, 1}, true, false},
                      BedRow{"iso without grid", {0.95, -1.35, 1.05}, false, false},
                      BedRow{"front without grid", {0, -1, 0}, false, false}));

TEST(RenderView, CaptionLinesStartEvery18PixelsAndOnlyTheFirstCarriesTheStep) {
    const auto model = doc({testing::box(0, 0, 0, 10, 10, 10)});
    ViewOptions options;
    options.grid = true;
    // Drawing the expected captions onto the same view without captions lets the whole pictures be
    // compared, so a caption that changes any other pixel also fails.
    const auto bare = decoded(render_view(model, options).png);
    options.captions = {"FRONT view", "SECTION Y = 5", "X-RAY"};
    const RenderedView view = render_view(model, options);
    // The 10 mm box needs 10 squares at step 1, which is the step the first caption line must
    // name.
    EXPECT_EQ(view.grid_step, 1);
    const auto captioned = decoded(view.png);
    auto expect = bare.rgb;
    // The step is joined to the first line with three spaces. Text is 14 pixels high, so lines at
    // 10, 28 and 46 leave a gap of 4.
    draw_caption(expect, 800, 10, 10, "FRONT view   GRID 1 MM");
    draw_caption(expect, 800, 10, 28, "SECTION Y = 5");
    draw_caption(expect, 800, 10, 46, "X-RAY");
    EXPECT_EQ(captioned.rgb, expect);

    // Without the grid the first line is drawn as it stands.
    options.grid = false;
    options.captions = {"iso"};
    auto plain = decoded(render_view(model, options).png);
    // The base picture is drawn again because the earlier one still contains the grid.
    options.captions = {};
    auto expect_plain = decoded(render_view(model, options).png).rgb;
    draw_caption(expect_plain, 800, 10, 10, "iso");
    EXPECT_EQ(plain.rgb, expect_plain);
}

TEST(RenderView, PictureHasTheAskedSize) {
    ViewOptions options;
    // Both sides are odd, so the size must survive rendering at 74 x 42 and halving without being
    // rounded to an even number.
    options.width = 37;
    options.height = 21;
    const auto png = decoded(render_view(doc({}), options).png);
    EXPECT_EQ(png.width, 37u);
    EXPECT_EQ(png.height, 21u);
}

}  // namespace
}  // namespace quillmere::render
