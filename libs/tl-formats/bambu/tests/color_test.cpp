/*
 * Checks the conversion between RGB and Lab, the distance between Lab colours and the estimate of
 * a mixed colour. Forward conversion is compared both with tabulated values and with a second
 * implementation in long double, which shares no code with the tested one. The way back is tested
 * by round trips and by colours outside the RGB range. Mixes are compared as hex text, so they
 * must match to the exact channel value.
 */
#include "tl-formats/bambu/color.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "tl-model/color.hpp"

namespace tl::formats::bambu {
namespace {

// The conversion again in extended precision, every constant written as the ratio it stands
// for, as the check of the 64-bit one.
Lab oracle_lab(Rgb rgb) {
    using R = long double;
    // Undoes the sRGB transfer curve. Channel 10 gives about 0.0392 and takes the linear part; 11
    // gives about 0.0431 and takes the power part.
    auto decode = [](std::uint8_t c) {
        R v = R(c) / 255;
        return v <= R(4045) / 100000 ? v / (R(1292) / 100) : std::pow((v + R(55) / 1000) / (R(1055) / 1000), R(12) / 5);
    };
    R r = decode(rgb.r), g = decode(rgb.g), b = decode(rgb.b);
    // Matrix entries are whole numbers over ten million, so no decimal constant is rounded on
    // entry. For white the y row adds up to 10000001, which makes y 1.0000001 and the lightness
    // about 100.0000039.
    R m = 10000000;
    R x = (4124564 * r + 3575761 * g + 1804375 * b) / m;
    R y = (2126729 * r + 7151522 * g + 721750 * b) / m;
    R z = (193339 * r + 1191920 * g + 9503041 * b) / m;
    // With these exact ratios the two branches of f meet: at eps, kappa * t is 8 and 24/116 equals
    // the cube root, 6/29.
    const R eps = R(216) / 24389, kappa = R(24389) / 27;
    auto f = [&](R t) { return t > eps ? std::cbrt(t) : (kappa * t + 16) / 116; };
    R fx = f(x / (R(95047) / 100000)), fy = f(y), fz = f(z / (R(108883) / 100000));
    return {double(116 * fy - 16), double(500 * (fx - fy)), double(200 * (fy - fz))};
}

struct LabCase {
    std::string hex;
    Lab expected;
    double tolerance;
    // GoogleTest finds this by argument lookup and shows the hex text for a case instead of its
    // raw bytes.
    friend void PrintTo(const LabCase& c, std::ostream* os) { *os << c.hex; }
};

class RgbToLab : public ::testing::TestWithParam<LabCase> {};

TEST_P(RgbToLab, MatchesTheKnownValuesAndTheOracle) {
    const auto& c = GetParam();
    auto rgb = *tl::model::parse_color(c.hex);
    Lab lab = rgb_to_lab(rgb);
    EXPECT_NEAR(lab.l, c.expected.l, c.tolerance);
    EXPECT_NEAR(lab.a, c.expected.a, c.tolerance);
    EXPECT_NEAR(lab.b, c.expected.b, c.tolerance);
    // The table holds rounded values and needs loose tolerances; the oracle allows a much tighter
    // bound.
    Lab exact = oracle_lab(rgb);
    EXPECT_NEAR(lab.l, exact.l, 1e-9);
    EXPECT_NEAR(lab.a, exact.a, 1e-9);
    EXPECT_NEAR(lab.b, exact.b, 1e-9);
}

// White's a comes out near -0.000017, not 0, hence its tolerance of 2e-5.
INSTANTIATE_TEST_SUITE_P(Cases, RgbToLab,
                         ::testing::Values(LabCase{"#FFFFFF", {100.0000039, 0, 0}, 2e-5},
                                           LabCase{"#FF0000", {53.2408, 80.0925, 67.2032}, 1e-4},
                                           LabCase{"#D28F61", {65.1311, 20.4424, 34.6063}, 1e-4},
                                           LabCase{"#808080", {53.585, 0, 0}, 1e-3}));

TEST(RgbToLab, BlackIsExactlyZero) {
    EXPECT_EQ(rgb_to_lab({0, 0, 0}), (Lab{0, 0, 0}));
}

TEST(LabToRgb, RoundTripsThePrimariesBlackWhiteAndGrey) {
    for (Rgb c : {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{0, 0, 0}, Rgb{255, 255, 255},
                  Rgb{128, 128, 128}})
        EXPECT_EQ(lab_to_rgb(rgb_to_lab(c)), c) << tl::model::color_hex(c);
}

// Lightness 150 and -20 lie beyond white and black, and an a of 300 pushes red above and green
// below the channel range.
TEST(LabToRgb, OutOfGamutClampsInsteadOfWrapping) {
    EXPECT_EQ(lab_to_rgb({150, 0, 0}), (Rgb{255, 255, 255}));
    EXPECT_EQ(lab_to_rgb({-20, 0, 0}), (Rgb{0, 0, 0}));
    EXPECT_EQ(lab_to_rgb({50, 300, 0}).r, 255);
    EXPECT_EQ(lab_to_rgb({50, 300, 0}).g, 0);
}

TEST(LabDistance, WhiteToBlackIsNotExactlyAHundred) {
    double d = lab_distance(rgb_to_lab({255, 255, 255}), rgb_to_lab({0, 0, 0}));
    // The bound is far smaller than the 0.0000039 excess, so a result of exactly 100 would fail
    // here too.
    EXPECT_NEAR(d, 100.0000039, 5e-8);
    EXPECT_NE(d, 100.0);
}

struct MixCase {
    std::vector<std::string> colors;
    std::vector<std::uint32_t> ratios;
    double total;
    std::string expected;
    friend void PrintTo(const MixCase& c, std::ostream* os) { *os << c.expected; }
};

class MixEstimate : public ::testing::TestWithParam<MixCase> {};

// Equal parts of black and white give 5F, which is 95 and darker than the plain average of 127.5.
TEST_P(MixEstimate, IsThePowerMeanOfTheEncodedChannels) {
    const auto& c = GetParam();
    std::vector<Rgb> colors;
    for (const auto& hex : c.colors) colors.push_back(*tl::model::parse_color(hex));
    EXPECT_EQ(tl::model::color_hex(estimate_mix_color(colors, c.ratios, c.total)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixEstimate,
    ::testing::Values(MixCase{{"#000000", "#FFFFFF"}, {50, 50}, 100, "#5F5F5F"},
                      MixCase{{"#FF0000", "#0000FF"}, {50, 50}, 100, "#5F005F"},
                      MixCase{{"#FFFFFF", "#000000"}, {20, 80}, 100, "#1A1A1A"},
                      // The ratio without a colour still counts in the total.
                      MixCase{{"#FFFFFF"}, {50, 50}, 100, "#5F5F5F"},
                      MixCase{{"#FFFFFF", "#000000"}, {100}, 100, "#FFFFFF"}));

}  // namespace
}  // namespace tl::formats::bambu
