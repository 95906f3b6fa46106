// The font registry and the line's layout: widths, pens and kerning of a sample line in every
// font against the same layout worked out from Debian's `ttx` dump of the embedded file; the
// alignment, blanks and baseline; and the flattening's piece counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/fonts.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel::tests {
namespace {

// Kerned capitals, a blank, letters of latin-ext (from another subset than latin's), a
// character no font has, punctuation and figures.
constexpr std::string_view sample = "AVATAR Wave To, \u0141\u00f3d\u017a fjord \u4e2d 1/2 LT!";

TEST(FontRegistry, HoldsTheSixFontsInOrder) {
    const auto fonts = embedded_fonts();
    ASSERT_EQ(fonts.size(), 6u);
    const std::array<std::pair<std::string_view, std::string_view>, 6> expected{{
        {"sans", "DejaVu Sans Bold"},
        {"serif", "DejaVu Serif Bold"},
        {"mono", "DejaVu Sans Mono Bold"},
        {"rounded", "Nunito Black"},
        {"stencil", "Saira Stencil One"},
        {"script", "Pacifico"},
    }};
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        EXPECT_EQ(fonts[i].name, expected[i].first);
        EXPECT_EQ(fonts[i].face, expected[i].second);
        // TrueType outlines, not a collection or CFF.
        ASSERT_GE(fonts[i].data.size(), 4u);
        EXPECT_EQ(fonts[i].data[0] << 24 | fonts[i].data[1] << 16 | fonts[i].data[2] << 8 | fonts[i].data[3],
                  0x00010000);
        const Font* font = find_font(fonts[i].name);
        ASSERT_NE(font, nullptr) << fonts[i].name;
        EXPECT_EQ(font->face(), expected[i].second);
    }
}

TEST(FontRegistry, RefusesOtherNamesWithTheSentence) {
    EXPECT_EQ(find_font("Sans"), nullptr);
    EXPECT_EQ(find_font(""), nullptr);
    EXPECT_EQ(unknown_font_message("Sans"),
              "unknown font Sans: use sans, serif, mono, rounded, stencil or script");
    EXPECT_EQ(unknown_font_message("a \"b\""),
              "unknown font a \"b\": use sans, serif, mono, rounded, stencil or script");
}

TEST(FontRegistry, DataThatIsNoFontDoesNotParse) {
    const std::array<std::uint8_t, 64> junk{1, 2, 3};
    EXPECT_FALSE(Font::parse({"junk", "Junk", junk}));
    EXPECT_FALSE(Font::parse({"empty", "Empty", {}}));
}

// The figures of the oracle for one font.
json::Value oracle(const FontFile& file, double size, std::string_view text) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "text-oracle";
    std::filesystem::create_directories(dir);
    const auto path = dir / (std::string(file.name) + ".ttf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data.data()), static_cast<long>(file.data.size()));
    const std::string command = "/usr/bin/python3 '" QM_SOURCE_DIR
                                "/libs/tl-kernel/tests/text_oracle.py' '" +
                                path.string() + "' " + std::to_string(size) + " '" +
                                std::string(text) + "'";
    return script_json(command);
}

class FontOracle : public ::testing::TestWithParam<std::string_view> {};

TEST_P(FontOracle, SampleLineMatchesTheTtxDump) {
    const FontFile* file = nullptr;
    for (const FontFile& f : embedded_fonts())
        if (f.name == GetParam()) file = &f;
    ASSERT_NE(file, nullptr);
    const Font& font = *find_font(file->name);
    const double size = 10;
    const json::Value want = oracle(*file, size, sample);
    ASSERT_TRUE(want.is_object());

    EXPECT_EQ(font.reference_height(), want.find("reference_height")->as_number());
    const TextLayout layout = layout_text(font, sample, size);
    EXPECT_EQ(layout.scale, want.find("scale")->as_number());
    EXPECT_EQ(layout.width, want.find("width")->as_number());
    const auto& glyphs = want.find("glyphs")->as_array();
    ASSERT_EQ(layout.glyphs.size(), glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(layout.glyphs[i].glyph, glyphs[i].find("id")->as_number()) << i;
        EXPECT_EQ(layout.glyphs[i].pen_x, glyphs[i].find("pen")->as_number())
            << i << " " << glyphs[i].find("name")->as_string();
    }
    // The character that no font has is skipped: one glyph fewer than characters drawn.
    const bool kern_table = want.find("has_kern")->as_bool();
    int kerned = 0;
    for (const json::Value& k : want.find("kerning")->as_array()) kerned += k.as_number() != 0;
    EXPECT_EQ(kern_table, !font.kern().empty());
    // Only the two DejaVu faces with kerning carry the table; they kern this line.
    const bool kerns = file->name == "sans" || file->name == "serif";
    EXPECT_EQ(kern_table, kerns);
    if (kerns) {
        EXPECT_GE(kerned, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFont, FontOracle,
                         ::testing::Values("sans", "serif", "mono", "rounded", "stencil", "script"),
                         [](const auto& info) { return std::string(info.param); });

solid::Rect bounds(std::string_view text, TextAlign align, std::string_view font = "mono",
                   double size = 10) {
    auto outline = text_outline(text, size, align, font);
    EXPECT_TRUE(outline) << outline.error();
    return outline ? outline->bounds() : solid::Rect{};
}

TEST(TextLayout, BlankTakesItsAdvanceAndDrawsNothing) {
    const Font& mono = *find_font("mono");
    const TextLayout line = layout_text(mono, "A B", 10);
    ASSERT_EQ(line.glyphs.size(), 3u);
    const double advance = mono.advance(mono.glyph('A')) * line.scale;
    EXPECT_EQ(line.glyphs[1].pen_x, advance);
    EXPECT_EQ(line.width, 3 * advance);
    // The blank draws no contour: "A B" has those of "A" and "B".
    auto ab = text_outline("A B", 10, TextAlign::Left, "mono");
    auto a = text_outline("A", 10, TextAlign::Left, "mono");
    auto b = text_outline("B", 10, TextAlign::Left, "mono");
    ASSERT_TRUE(ab && a && b);
    EXPECT_EQ(ab->num_contour(), a->num_contour() + b->num_contour());
}

TEST(TextLayout, AlignmentPlacesTheTotalAdvance) {
    const Font& mono = *find_font("mono");
    const TextLayout line = layout_text(mono, "A B", 10);
    // Left-aligned, the first glyph's origin lies at x = 0: the line starts where "A" alone,
    // walked at the origin, starts.
    OutlineCollector a(line.scale);
    mono.walk_outline(mono.glyph('A'), a);
    a.close_contour();
    double a_left = std::numeric_limits<double>::infinity();
    for (const auto& contour : a.contours())
        for (const auto& p : contour) a_left = std::min(a_left, p.first);
    const solid::Rect left = bounds("A B", TextAlign::Left);
    const solid::Rect right = bounds("A B", TextAlign::Right);
    const solid::Rect center = bounds("A B", TextAlign::Center);
    EXPECT_NEAR(left.min.x, a_left, 1e-6);
    EXPECT_NEAR(right.min.x, left.min.x - line.width, 1e-6);
    EXPECT_NEAR(right.max.x, left.max.x - line.width, 1e-6);
    EXPECT_NEAR(center.min.x, left.min.x - line.width / 2, 1e-6);
    // The last advance ends at x = 0 when right-aligned: B's right bearing lies beyond its box.
    EXPECT_LT(right.max.x, 0);
    EXPECT_EQ(line.shift(TextAlign::Left), 0);
    EXPECT_EQ(line.shift(TextAlign::Right), -line.width);
    EXPECT_EQ(line.shift(TextAlign::Center), -line.width / 2);
}

TEST(TextLayout, TrailingBlankMovesCentredAndRightTextLeft) {
    const Font& sans = *find_font("sans");
    const double blank = layout_text(sans, "Hi ", 10).width - layout_text(sans, "Hi", 10).width;
    EXPECT_GT(blank, 0);
    EXPECT_NEAR(bounds("Hi ", TextAlign::Right, "sans").max.x,
                bounds("Hi", TextAlign::Right, "sans").max.x - blank, 1e-6);
    EXPECT_NEAR(bounds("Hi ", TextAlign::Center, "sans").max.x,
                bounds("Hi", TextAlign::Center, "sans").max.x - blank / 2, 1e-6);
    EXPECT_NEAR(bounds("Hi ", TextAlign::Left, "sans").max.x,
                bounds("Hi", TextAlign::Left, "sans").max.x, 1e-6);
}

TEST(TextLayout, CapitalsStandOnTheBaselineUpToTheReferenceHeight) {
    // In the DejaVu faces the reference height is the top of "H" itself.
    for (std::string_view font : {"sans", "serif", "mono"}) {
        const solid::Rect h = bounds("H", TextAlign::Left, font, 10);
        EXPECT_NEAR(h.min.y, -3, 1e-6) << font;
        EXPECT_NEAR(h.max.y, 3.82, 1e-6) << font;
    }
    // The others give a capital height in OS/2; their H is as tall within a few per cent.
    for (std::string_view font : {"rounded", "stencil", "script"}) {
        const solid::Rect h = bounds("H", TextAlign::Left, font, 10);
        EXPECT_NEAR(h.max.y, 3.82, 0.682 * 10 * 0.05) << font;
    }
}

TEST(TextLayout, CharactersWithoutGlyphsAreSkipped) {
    const Font& sans = *find_font("sans");
    const TextLayout with = layout_text(sans, "A\u4e2dV", 10);
    const TextLayout without = layout_text(sans, "AV", 10);
    ASSERT_EQ(with.glyphs.size(), 2u);
    // Kerning joins the glyphs on either side of the skipped character.
    EXPECT_EQ(with.glyphs[1].pen_x, without.glyphs[1].pen_x);
    EXPECT_LT(without.glyphs[1].pen_x, sans.advance(sans.glyph('A')) * without.scale);
    auto none = text_outline("\u4e2d\u6587", 10, TextAlign::Center, "sans");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_empty());
}

// ---- flattening ----------------------------------------------------------------------------

std::size_t quad_points(double scale, OutlineCollector::Point c) {
    OutlineCollector collector(scale);
    collector.move_to({0, 0});
    collector.quad_to(c, {100, 0});
    collector.close_contour();
    return collector.contours().empty() ? 0 : collector.contours()[0].size();
}

std::size_t cubic_points(double scale, double bend) {
    OutlineCollector collector(scale);
    collector.move_to({0, 0});
    collector.cubic_to({30, bend}, {70, bend}, {100, 0});
    collector.close_contour();
    return collector.contours().empty() ? 0 : collector.contours()[0].size();
}

TEST(OutlineCollector, CurvesTakeFourToSixtyFourPieces) {
    // The start point and n pieces.
    EXPECT_EQ(quad_points(1e-9, {50, 1}), 1u + 4);     // the formula gives 1
    EXPECT_EQ(quad_points(1e6, {50, 1000}), 1u + 64);  // it gives thousands
    EXPECT_EQ(cubic_points(1e-9, 1), 1u + 4);
    EXPECT_EQ(cubic_points(1e6, 1000), 1u + 64);
    // d = 200 font units, 0.25 × 0.01 mm / 0.005 mm: sqrt(100) = 10 pieces.
    EXPECT_EQ(quad_points(0.01, {50, 100}), 1u + 10);
    // A scale that is no number counts as the fewest pieces.
    EXPECT_EQ(quad_points(std::nan(""), {50, 100}), 1u + 4);
}

TEST(OutlineCollector, ClosingDropsTheRepeatedStartAndShortContours) {
    OutlineCollector collector(2);
    collector.set_origin({1, -1});
    collector.move_to({0, 0});
    collector.line_to({1, 0});
    collector.line_to({0, 1});
    collector.line_to({0, 0});
    collector.move_to({5, 5});  // closes the triangle, starts a contour of two points
    collector.line_to({6, 5});
    collector.line_to({5, 5});
    collector.close_contour();
    collector.close_contour();  // nothing left to close
    ASSERT_EQ(collector.contours().size(), 1u);
    const std::vector<OutlineCollector::Point> triangle{{1, -1}, {3, -1}, {1, 1}};
    EXPECT_EQ(collector.contours()[0], triangle);
}

}  // namespace
}  // namespace tl::kernel::tests
