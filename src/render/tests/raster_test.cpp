// The rasteriser's rules, one pass at a time: palette colours, shading, paint, caps, highlight
// flags, windings and the depth test.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "raster.hpp"
#include "support.hpp"

namespace quillmere::render {
namespace {

using testing::doc;
using testing::front_view;
using testing::region;

// One palette text and the colour that part_colors_rgb should give for it.
struct PaletteRow {
    const char* name;
    std::string text;
    Color expected;
};
// GoogleTest finds this overload by argument type and prints the row's name instead of the bytes
// of the struct.
void PrintTo(const PaletteRow& row, std::ostream* os) {
    *os << row.name;
}

class PaletteColours : public ::testing::TestWithParam<PaletteRow> {};

// The document has no regions: the colours depend on the palette alone, one for each entry.
TEST_P(PaletteColours, GivesTheDrawingColour) {
    const auto colors = part_colors_rgb(doc({}, {GetParam().text}));
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors[0], GetParam().expected);
}

// The default text is matched in either case and swapped for a different drawing colour, {214,
// 158, 112}. Its literal value, 0xD2 0x8F 0x61 = {210, 143, 97}, is the fallback for text that
// does not parse. The leading space shows that text is not trimmed before it is compared or
// parsed.
INSTANTIATE_TEST_SUITE_P(
    Rows, PaletteColours,
    ::testing::Values(PaletteRow{"default in upper case", "#D28F61", {214, 158, 112}},
                      PaletteRow{"default in lower case", "#d28f61", {214, 158, 112}},
                      PaletteRow{"default in mixed case", "#d28F61", {214, 158, 112}},
                      PaletteRow{"one step off the default", "#D28F62", {210, 143, 98}},
                      PaletteRow{"text that does not parse", "red", {210, 143, 97}},
                      PaletteRow{"default with a leading space", " #D28F61", {210, 143, 97}},
                      PaletteRow{"another colour", "#0A0B0C", {10, 11, 12}}));

// A 10 x 10 mm square at y = 0 facing -y (toward the front view's viewer) or +y.
tl::model::ModelRegion square(bool facing_viewer, std::uint16_t filament = 0) {
    // Both branches use the same corners and differ in winding alone. For 0, 1, 2 the edges (10,
    // 0, 0) and (10, 0, 10) have the cross product (0, -100, 0), which points at the viewer.
    if (facing_viewer) {
        return region({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {{0, 1, 2}, {0, 2, 3}},
                      filament);
    }
    return region({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {{0, 2, 1}, {0, 3, 2}},
                  filament);
}

// The frame buffer of one pass, with the index of the pixel at row 10, column 10 that most tests
// look at.
struct Pass {
    FrameBuffer fb;
    static constexpr std::size_t centre = 10 * 20 + 10;
};

// Draws the model at one pixel per mm into 20 x 20 pixels with the world origin at column 10.0 and
// row 10.8. The centre pixel's middle is therefore at x = 0.5, z = 0.3 in the front view, which
// lies in the square's first triangle. The palette comes from the model, so a test sets its
// colours through doc.
Pass draw(const tl::model::ModelDoc& model, const std::optional<SectionCut>& section = {},
          std::vector<bool> highlight = {}, bool caps = true,
          const ViewBasis& view = front_view()) {
    const Camera camera{view, {0, 0, 0}, 1, {0, 0}, 20, 20};
    Pass pass{FrameBuffer(20, 20)};
    RenderStyle style{part_colors_rgb(model), false, {}, std::move(highlight), caps};
    rasterize_model(pass.fb, camera, model.regions, section, style);
    return pass;
}

TEST(Shading, FaceTurnedToTheViewerGetsItsIntensity) {
    const auto pass = draw(doc({square(true)}, {"#646464"}));
    const float intensity = 0.9336126f;
    // The terms are ambient 0.32, 0.68 times n.L and 0.12 times how far the face turns to the
    // viewer. With the camera normal (0, 0, 1), n.L is the light's third component and the last
    // factor is 1.
    EXPECT_FLOAT_EQ(float(0.32 + 0.68 * 0.7259008777437409 + 0.12), intensity);
    // Colours stay unrounded floats in the buffer, here about 93.36 in each channel.
    EXPECT_EQ(pass.fb.color[Pass::centre],
              (Color{100 * intensity, 100 * intensity, 100 * intensity}));
    // Normals are stored in camera axes (right, up, toward), so a world normal of -y reads as (0,
    // 0, 1).
    EXPECT_EQ(pass.fb.normal[Pass::centre], (Color{0, 0, 1}));
    EXPECT_EQ(pass.fb.mask[Pass::centre], 0);
    EXPECT_EQ(pass.fb.cap_index[Pass::centre], no_cap);
}

TEST(Shading, BackFaceIsDrawnAtTheLeastIntensity) {
    // Either winding is drawn; facing away, n.L <= 0 and facing <= 0 leave only 0.32.
    const auto pass = draw(doc({square(false)}, {"#646464"}));
    // An assertion that stops the test, since the colour and normal below mean nothing for a pixel
    // that was not drawn.
    ASSERT_TRUE(pass.fb.covered(Pass::centre));
    EXPECT_EQ(pass.fb.color[Pass::centre], (Color{100 * 0.32f, 100 * 0.32f, 100 * 0.32f}));
    EXPECT_EQ(pass.fb.normal[Pass::centre], (Color{0, 0, -1}));
}

TEST(Shading, BrightestFaceExceeds255BeforeReduction) {
    // The brightest camera normal lies along 0.68 L + 0.12 toward and reaches about 1.0915.
    const Vec3 l{-0.43554052664624454, 0.53232731034541, 0.7259008777437409};
    // For a unit normal n the lit part is n.c, which is largest when n points along c and then
    // equals the length of c, about 0.7715. Adding the ambient 0.32 gives 1.0915.
    Vec3 c{0.68 * l[0], 0.68 * l[1], 0.68 * l[2] + 0.12};
    const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // In the front view camera (right, up, toward) is world (x, z, -y).
    const Vec3 n{c[0] / len, -c[2] / len, c[1] / len};
    // Two directions across the face: n x z and n x (n x z).
    Vec3 t1{n[1], -n[0], 0};
    const Vec3 t2{n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2],
                  n[0] * t1[1] - n[1] * t1[0]};
    // Places a corner in the plane through the origin at right angles to n. The factor 8 makes the
    // triangle large enough to cover the centre pixel.
    auto at = [&](double s, double t) {
        return tl::model::Vertex{float(8 * (s * t1[0] + t * t2[0])),
                                 float(8 * (s * t1[1] + t * t2[1])),
                                 float(8 * (s * t1[2] + t * t2[2]))};
    };
    // Both windings are drawn, so the test need not work out which one faces the light: the stored
    // normal tells the two apart, and the reversed one gets the ambient term alone.
    for (bool flip : {false, true}) {
        tl::model::Triangle tri =
            flip ? tl::model::Triangle{0, 2, 1} : tl::model::Triangle{0, 1, 2};
        const auto pass =
            draw(doc({region({at(-1, -1), at(1, -1), at(0, 1)}, {tri})}, {"#FFFFFF"}));
        const float red = pass.fb.color[Pass::centre][0];
        if (pass.fb.normal[Pass::centre][2] > 0) {
            // About 278.3, which a buffer that clamped at 255 could not hold.
            EXPECT_NEAR(red, 255 * 1.0915, 0.05);
        } else {
            EXPECT_FLOAT_EQ(red, 255 * 0.32f);
        }
    }
}

// One paint list and filament with the palette colour they should select, before shading.
struct PaintRow {
    const char* name;
    std::optional<std::vector<std::uint16_t>> paint;
    std::uint16_t filament;
    Color base;
};
void PrintTo(const PaintRow& row, std::ostream* os) {
    *os << row.name;
}

class PaintEntries : public ::testing::TestWithParam<PaintRow> {};

// The pixel's middle is at x = -3.5, z = 3.3, above the diagonal from corner 0 to corner 2.
// Looking at the second triangle is what lets the short-list row tell a missing entry from a
// present one.
TEST_P(PaintEntries, PickTheBaseColour) {
    auto r = square(true, GetParam().filament);
    r.paint = GetParam().paint;
    const auto pass = draw(doc({r}, {"#0A0A0A", "#141414"}));
    const Color& b = GetParam().base;
    const float i = 0.9336126f;
    // Column 6, row 7 lies in the square's second triangle.
    EXPECT_EQ(pass.fb.color[7 * 20 + 6], (Color{b[0] * i, b[1] * i, b[2] * i}));
}

// Paint holds one palette index per triangle, and 0xFFFF means unpainted. The palette has two
// entries, so 7 and 9 are out of range and give the default drawing colour instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Rows, PaintEntries,
    ::testing::Values(PaintRow{"no paint", std::nullopt, 0, {10, 10, 10}},
                      PaintRow{"paint none takes the filament",
                               std::vector<std::uint16_t>{0xFFFF, 0xFFFF},
                               0,
                               {10, 10, 10}},
                      PaintRow{
                          "paint entry wins", std::vector<std::uint16_t>{1, 1}, 0, {20, 20, 20}},
                      PaintRow{"shorter paint list leaves the rest to the filament",
                               std::vector<std::uint16_t>{1},
                               0,
                               {10, 10, 10}},
                      PaintRow{"filament beyond the palette", std::nullopt, 7, {214, 158, 112}},
                      PaintRow{"paint entry beyond the palette",
                               std::vector<std::uint16_t>{9, 9},
                               0,
                               {214, 158, 112}}));

TEST(Highlight, FlagsMarkTheirFeaturesOnly) {
    auto r = square(true);
    // Both triangles belong to feature 1, and the highlight list is indexed by feature number.
    r.feature_refs = {1, 1};
    EXPECT_EQ(draw(doc({r}), {}, {false, true}).fb.mask[Pass::centre], mask_highlight);
    EXPECT_EQ(draw(doc({r}), {}, {true, false}).fb.mask[Pass::centre], 0);
    // An index beyond the list is not highlighted.
    EXPECT_EQ(draw(doc({r}), {}, {true}).fb.mask[Pass::centre], 0);
}

// Both squares lie at y = 0, so a later triangle has to be strictly nearer to replace the first.
TEST(DepthTest, EarlierTriangleStaysAtEqualDepth) {
    const auto pass = draw(doc({square(true, 0), square(true, 1)}, {"#0A0A0A", "#141414"}));
    EXPECT_EQ(pass.fb.color[Pass::centre][0], 10 * 0.9336126f);
}

TEST(DepthTest, NearerTriangleWins) {
    auto near = square(true, 1);
    for (auto& v : near.mesh.vertices) v[1] = -1;  // one mm toward the viewer
    const auto pass = draw(doc({square(true, 0), near}, {"#0A0A0A", "#141414"}));
    EXPECT_EQ(pass.fb.color[Pass::centre][0], 20 * 0.9336126f);
    // Depth grows toward the viewer: y = -1 is 1 mm nearer than the camera's centre and reads as
    // +1.
    EXPECT_EQ(pass.fb.depth[Pass::centre], 1.0);
}

TEST(Section, RemovesWholeTrianglesAndPixelsOnTheCutSide) {
    // A cube from 0 to 10 seen from the front, cut on z at 5 with side +1.
    const Camera camera{front_view(), {5, 5, 5}, 1, {0, 0}, 20, 20};
    const auto model = doc({testing::box(0, 0, 0, 10, 10, 10)});
    FrameBuffer fb(20, 20);
    // The cut is axis 2 (z) at 5, and side +1 means that what lies above 5 is taken away.
    rasterize_model(fb, camera, model.regions, SectionCut{2, 5, 1},
                    RenderStyle{part_colors_rgb(model), false, {}, {}, true});
    // Rows map z = 10 - (row + 0.5 - 10.8) ... the anchor is at 54 % of the height.
    for (std::size_t row = 0; row < 20; ++row) {
        // Row 10 is at z = 5.3 and is cut, while rows 11 to 15, from z = 4.3 down to 0.3, stay.
        // The side walls cross the cut, so they have to be trimmed pixel by pixel.
        const double z = 5 + (0.54 * 20 - (row + 0.5));
        const bool inside = z > 0 && z < 10;
        const std::size_t i = row * 20 + 10;
        EXPECT_EQ(fb.covered(i), inside && z <= 5) << "row " << row << " z " << z;
    }
}

TEST(Section, FacesSeenThroughTheCutBecomeCaps) {
    // Seen from above with the top half cut away, the inside of the bottom face shows.
    const ViewBasis top{"", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false, false};
    const Camera camera{top, {5, 5, 5}, 1, {0, 0}, 20, 20};
    const auto model = doc({testing::box(0, 0, 0, 10, 10, 10)}, {"#646464"});
    FrameBuffer fb(20, 20);
    rasterize_model(fb, camera, model.regions, SectionCut{2, 5, 1},
                    RenderStyle{part_colors_rgb(model), false, {}, {}, true});
    const std::size_t i = 10 * 20 + 10;
    EXPECT_EQ(fb.mask[i], mask_cap);
    // The cap index is the region's filament, here 0, which is why no_cap must be a different
    // value.
    EXPECT_EQ(fb.cap_index[i], 0);
    // A cap is a flat 0.9 of the palette colour, independent of the light.
    EXPECT_EQ(fb.color[i], (Color{0.9f * 100, 0.9f * 100, 0.9f * 100}));
    // The cap stands for the cut surface, so it gets a normal toward the viewer although the face
    // behind it points away.
    EXPECT_EQ(fb.normal[i], (Color{0, 0, 1}));
    // The bottom at z = 0 lies 5 below the camera's centre. The small bias lets a cap win over a
    // lit face at the same depth.
    EXPECT_EQ(fb.depth[i], -5 + 0.0001);  // the bottom face, with the cap's bias

    // Without caps (the overlays' pass) the same face is drawn lit.
    FrameBuffer plain(20, 20);
    rasterize_model(plain, camera, model.regions, SectionCut{2, 5, 1},
                    RenderStyle{part_colors_rgb(model), false, {}, {}, false});
    EXPECT_EQ(plain.mask[i], 0);
    EXPECT_EQ(plain.cap_index[i], no_cap);
    EXPECT_EQ(plain.depth[i], -5.0);
}

TEST(Section, CapOfAMissingPaletteEntryTakesTheDefaultCapColour) {
    const ViewBasis top{"", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false, false};
    const Camera camera{top, {5, 5, 5}, 1, {0, 0}, 20, 20};
    // The last argument gives the box filament 4, which the palette does not have.
    const auto model = doc({testing::box(0, 0, 0, 10, 10, 10, 4)});
    FrameBuffer fb(20, 20);
    rasterize_model(fb, camera, model.regions, SectionCut{2, 5, 1},
                    RenderStyle{part_colors_rgb(model), false, {}, {}, true});
    const Color c = fb.color[10 * 20 + 10];
    // 0.9 of the default drawing colour: 214 * 0.9 = 192.6, and likewise 142.2 and 100.8.
    EXPECT_FLOAT_EQ(c[0], 192.6f);
    EXPECT_FLOAT_EQ(c[1], 142.2f);
    EXPECT_FLOAT_EQ(c[2], 100.8f);
    // The index keeps the filament as given, even though its colour came from the default.
    EXPECT_EQ(fb.cap_index[10 * 20 + 10], 4);
}

// Three kinds of triangle must leave no pixel behind: one with no area, one beyond the right edge,
// and one that names corner 7 of a mesh with three vertices.
TEST(Rasterise, SkipsDegenerateAndOffscreenTriangles) {
    auto flat = region({{-5, 0, 0}, {0, 0, 0}, {5, 0, 0}}, {{0, 1, 2}});  // a line on screen
    auto away = region({{100, 0, 100}, {110, 0, 100}, {110, 0, 110}}, {{0, 1, 2}});
    auto outside = region({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}}, {{0, 1, 7}});  // bad corner
    const auto pass = draw(doc({flat, away, outside}));
    for (std::size_t i = 0; i < pass.fb.size(); ++i) ASSERT_FALSE(pass.fb.covered(i));
}

TEST(Rasterise, PixelCentresDecideCoverage) {
    // A square from x = -5 to 5 covers columns whose centres lie within: 5 to 14 at scale 1.
    const auto pass = draw(doc({square(true)}));
    for (std::size_t col = 0; col < 20; ++col) {
        // The middle of column 5 is at x = -4.5 and that of column 14 at 4.5. Columns 4 and 15
        // have theirs at -5.5 and 5.5, just outside.
        EXPECT_EQ(pass.fb.covered(10 * 20 + col), col >= 5 && col <= 14) << col;
    }
}

}  // namespace
}  // namespace quillmere::render
