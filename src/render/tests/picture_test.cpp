// The 8-bit steps: the 2 x 2 reduction and the caption font.
#include <gtest/gtest.h>

#include <ostream>

#include "render/renderer.hpp"

namespace quillmere::render {
namespace {

// One value per source pixel of a single 2 x 2 block, used for its three channels alike.
struct ReduceRow {
    const char* name;
    std::array<float, 4> samples;
    std::uint8_t expected;
};
// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const ReduceRow& row, std::ostream* os) {
    *os << row.name;
}

class Reduce : public ::testing::TestWithParam<ReduceRow> {};

TEST_P(Reduce, AveragesRoundsAndClamps) {
    FloatImage image{2, 2, std::vector<float>(12)};
    const auto& s = GetParam().samples;
    for (int i = 0; i < 4; ++i)
        image.rgb[3 * i] = image.rgb[3 * i + 1] = image.rgb[3 * i + 2] = s[i];
    // The 7 matches no expected value, so a pixel that is never written fails the test.
    std::vector<std::uint8_t> out(3, 7);
    downsample_2x(image, 1, 1, out, 1, 0, 0);
    EXPECT_EQ(out, (std::vector<std::uint8_t>(3, GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Rows, Reduce,
                         ::testing::Values(ReduceRow{"half rounds away from zero", {0, 0, 1, 1}, 1},
                                           ReduceRow{"below half rounds down", {0, 0, 0, 1.99f}, 0},
                                           ReduceRow{"above 255 clamps", {300, 300, 300, 300}, 255},
                                           ReduceRow{"below 0 clamps", {-9, -9, -9, -9}, 0},
                                           ReduceRow{
                                               "254.5 rounds up", {254, 255, 254, 255}, 255}));

TEST(Reduce, WritesOnlyItsRectangleOfALargerPicture) {
    // A 4 x 2 render into the 2 x 1 rectangle at (1, 1) of a 4 x 3 picture.
    FloatImage image{4, 2, std::vector<float>(24)};
    // Each 2 x 2 block is uniform, so its mean is the value itself, and the offsets of 1 and 2
    // would show swapped channels.
    for (std::size_t i = 0; i < 8; ++i) {
        const float v = (i % 4) < 2 ? 10.f : 20.f;
        image.rgb[3 * i] = v;
        image.rgb[3 * i + 1] = v + 1;
        image.rgb[3 * i + 2] = v + 2;
    }
    std::vector<std::uint8_t> out(4 * 3 * 3, 0);
    downsample_2x(image, 2, 1, out, 4, 1, 1);
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 4; ++x) {
            const std::uint8_t* p = &out[(y * 4 + x) * 3];
            // The rectangle covers x = 1 and 2 of row 1; the other ten pixels must keep their
            // zeros.
            if (y == 1 && (x == 1 || x == 2)) {
                const std::uint8_t v = x == 1 ? 10 : 20;
                EXPECT_EQ(p[0], v);
                EXPECT_EQ(p[1], v + 1);
                EXPECT_EQ(p[2], v + 2);
            } else {
                EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
            }
        }
    }
}

// The caption pixels of a text as a picture of '#' and '.', one line per pixel row.
std::vector<std::string> ink_map(const std::vector<std::uint8_t>& pic, std::size_t w) {
    // The height follows from the buffer size, so `w` must not be 0. A pixel counts as ink only
    // when its three channels match exactly.
    std::vector<std::string> rows;
    for (std::size_t y = 0; y < pic.size() / 3 / w; ++y) {
        std::string r;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &pic[(y * w + x) * 3];
            r += (p[0] == 38 && p[1] == 52 && p[2] == 50) ? '#' : '.';
        }
        rows.push_back(r);
    }
    return rows;
}

TEST(Caption, DrawsGlyphsDoubledAtTheirCell) {
    // "1" is 04 0C 04 04 04 04 0E: its top row sets column 2, drawn as pixels 2 and 3.
    const std::size_t w = 14;
    std::vector<std::uint8_t> pic(w * 16 * 3, 255);
    // The text starts at (1, 1), so glyph column 2 lands on x = 1 + 2 * 2 = 5 and 6. Seven glyph
    // rows doubled fill y = 1 to 14, leaving rows 0 and 15 empty.
    draw_caption(pic, w, 1, 1, "1");
    const auto map = ink_map(pic, w);
    EXPECT_EQ(map[0], "..............");
    EXPECT_EQ(map[1], ".....##.......");
    EXPECT_EQ(map[2], ".....##.......");
    EXPECT_EQ(map[3], "...####.......");
    EXPECT_EQ(map[13], "...######.....");
    EXPECT_EQ(map[14], "...######.....");
    EXPECT_EQ(map[15], "..............");
    // The background is left as it was.
    EXPECT_EQ(pic[0], 255);
}

struct CaptionRow {
    const char* name;
    std::string text;
    std::string same_as;  // drawn exactly like this text
};
void PrintTo(const CaptionRow& row, std::ostream* os) {
    *os << row.name;
}

class CaptionText : public ::testing::TestWithParam<CaptionRow> {};

// Comparing two drawings checks how characters map to cells without fixing the shape of a glyph.
TEST_P(CaptionText, DrawsLikeItsEquivalent) {
    const std::size_t w = 80;
    std::vector<std::uint8_t> a(w * 14 * 3, 0), b(w * 14 * 3, 0);
    draw_caption(a, w, 0, 0, GetParam().text);
    draw_caption(b, w, 0, 0, GetParam().same_as);
    EXPECT_EQ(ink_map(a, w), ink_map(b, w));
}

// The accented letter is two bytes but one cell. The literals are split before "B" because B is a
// hex digit and would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptionText,
    ::testing::Values(CaptionRow{"lower case as capitals", "grid 5", "GRID 5"},
                      CaptionRow{"accented letter leaves an empty cell",
                                 "A\xC3\xA9"
                                 "B",
                                 "A B"},
                      CaptionRow{"hash sign leaves an empty cell", "A#B", "A B"},
                      CaptionRow{"empty glyphs of the range", "A*;<>?@B", "A      B"},
                      CaptionRow{"ill-formed bytes take one cell each part",
                                 "A\xE2\x82"
                                 "B",
                                 "A B"}));

TEST(Caption, IsCutAtTheRowWidthAndTheBufferEnd) {
    // Row width 30: "AB" (A at 0..9, B at 12..21) and C from 24 is cut at column 29.
    const std::size_t w = 30;
    std::vector<std::uint8_t> pic(w * 14 * 3, 0);
    draw_caption(pic, w, 0, 0, "ABC");
    const auto map = ink_map(pic, w);
    // At 60 columns the whole text fits, since C ends at column 33. Its left half is therefore the
    // reference, and it also shows that the cut part of C does not wrap into the next row.
    std::vector<std::uint8_t> wide(60 * 14 * 3, 0);
    draw_caption(wide, 60, 0, 0, "ABC");
    const auto full = ink_map(wide, 60);
    for (std::size_t y = 0; y < 14; ++y) EXPECT_EQ(map[y], full[y].substr(0, 30)) << y;
    // A buffer that ends inside the text: rows past it are simply not written.
    std::vector<std::uint8_t> short_buffer(w * 5 * 3, 0);
    // Five rows end in the middle of a doubled glyph row, so the cut has to work per pixel row.
    draw_caption(short_buffer, w, 0, 0, "ABC");
    const auto cut = ink_map(short_buffer, w);
    for (std::size_t y = 0; y < 5; ++y) EXPECT_EQ(cut[y], map[y]);
}

}  // namespace
}  // namespace quillmere::render
