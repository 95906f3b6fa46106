/*
 * Checks the conversion between "#RRGGBB" text and Rgb values in both directions, and the filament
 * defaults built on it. Parsing is strict and answers bad text with nullopt, while Filament::rgb()
 * turns the same kind of bad text into the default colour. The round-trip test ties parse_color
 * and color_hex together.
 */
#include <gtest/gtest.h>

#include "tl-model/model.hpp"

namespace tl::model {
namespace {

struct ColorCase {
    std::string_view text;
    std::optional<Rgb> expected;
};

TEST(ParseColor, ReadsOnlyHashAndSixHexDigits) {
    // Each pair of digits is one channel: D2 is 210, 8F is 143 and 61 is 97. The case with an
    // embedded zero byte passes its length, 7, because a view made from the bare literal would
    // stop at the zero.
    const ColorCase cases[] = {
        {"#D28F61", Rgb{210, 143, 97}},
        {"#d28f61", Rgb{210, 143, 97}},
        {"#000000", Rgb{0, 0, 0}},
        {"#fFfFfF", Rgb{255, 255, 255}},
        {"#00aAFF", Rgb{0, 170, 255}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"D28F61", std::nullopt},    // six characters, no "#"
        {"D28F617", std::nullopt},   // seven, no "#"
        {"#D28F6", std::nullopt},    // too short
        {"#D28F611", std::nullopt},  // too long
        {"#D28F61 ", std::nullopt},  // space after the digits
        {" #D28F61", std::nullopt},
        {"#D28G61", std::nullopt},  // letter beyond F
        {"#+28F61", std::nullopt},  // sign after "#"
        {"#-28F61", std::nullopt},
        {"#0x1234", std::nullopt},
        {"##D28F6", std::nullopt},
        {std::string_view("#D2\0F61", 7), std::nullopt},
        {"#D28F6\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_color(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ColorHex, WritesUpperCaseTwoDigitPairs) {
    EXPECT_EQ(color_hex({210, 143, 97}), "#D28F61");
    // Small channels keep their leading zero: 10 becomes "0A", without which the text would be too
    // short to parse.
    EXPECT_EQ(color_hex({0, 10, 255}), "#000AFF");
    EXPECT_EQ(color_hex({171, 205, 239}), "#ABCDEF");
}

TEST(ColorHex, EveryColourReadsBack) {
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        // Red and green each run through all 256 values, in opposite directions, so a swap of
        // channels shows up.
        const Rgb colour{c, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)};
        EXPECT_EQ(parse_color(color_hex(colour)), colour) << v;
    }
}

TEST(Filament, MainIsTheDefaultFilament) {
    const Filament f = Filament::main();
    EXPECT_EQ(f.id, "main");
    EXPECT_EQ(f.name, "Main");
    EXPECT_EQ(f.color, "#D28F61");
    EXPECT_EQ(f.material, std::nullopt);
}

TEST(Filament, RgbFallsBackToTheDefaultColour) {
    const Rgb fallback{210, 143, 97};
    const std::pair<std::string_view, Rgb> cases[] = {
        {"#102030", Rgb{16, 32, 48}},
        {"red", fallback},
        {"", fallback},
        {"#12345", fallback},
    };
    for (const auto& [color, expected] : cases) {
        // The bad text is stored as it is; the fallback appears only when rgb() reads it.
        Filament f{"id", "name", std::string(color), std::nullopt};
        EXPECT_EQ(f.rgb(), expected) << color;
    }
}

}  // namespace
}  // namespace tl::model
