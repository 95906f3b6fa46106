/*
 * Checks the text written for float coordinates in two ways: a table fixes the exact spelling of
 * chosen values, and a long run of generated bit patterns must read back unchanged.
 */
#include "tl-formats/coordinate_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tl::formats {
namespace {

struct CoordinateRow {
    float value;
    const char* text;
};
// GoogleTest finds this by argument lookup and shows the text instead of the row's raw bytes.
void PrintTo(const CoordinateRow& row, std::ostream* os) { *os << row.text; }

class CoordinateText : public ::testing::TestWithParam<CoordinateRow> {};

TEST_P(CoordinateText, IsTheShortestForm) {
    std::string out;
    append_coordinate(out, GetParam().value);
    EXPECT_EQ(out, GetParam().text);
}

// Neighbouring rows pin the switch to exponents: 0.0001 stays plain but 0.00001 becomes 1e-5, and
// 9.99e14 is written out while 1e15 is not.
INSTANTIATE_TEST_SUITE_P(
    Table, CoordinateText,
    ::testing::Values(CoordinateRow{0.0f, "0"}, CoordinateRow{-0.0f, "-0"},
                      CoordinateRow{1.0f, "1"}, CoordinateRow{0.5f, "0.5"},
                      CoordinateRow{0.1f, "0.1"}, CoordinateRow{12.25f, "12.25"},
                      CoordinateRow{-3.75f, "-3.75"}, CoordinateRow{20000.0f, "20000"},
                      CoordinateRow{0.0001f, "0.0001"}, CoordinateRow{0.00001f, "1e-5"},
                      CoordinateRow{-2.5e-7f, "-2.5e-7"}, CoordinateRow{3e10f, "30000000000"},
                      CoordinateRow{123456.7f, "123456.7"}, CoordinateRow{1e15f, "1e15"},
                      CoordinateRow{2.5e15f, "2.5e15"}, CoordinateRow{9.99e14f, "999000000000000"},
                      CoordinateRow{0.00012345f, "0.00012345"},
                      CoordinateRow{std::numeric_limits<float>::denorm_min(), "1e-45"},
                      CoordinateRow{3.4028235e38f, "3.4028235e38"}));

// Every text reads back as the same f32, over a spread of magnitudes and mantissas.
TEST(CoordinateText, ReadsBackExactly) {
    std::uint32_t bits = 0x00000001;
    for (int i = 0; i < 200000; ++i) {
        // Steps a fixed sequence, so a failure repeats on the next run. The first value is 1664525
        // + 1013904223 = 1015568748.
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaNs are outside what this test covers.
        if (!std::isfinite(value)) continue;
        std::string out;
        append_coordinate(out, value);
        float back = 0;
        auto read = std::from_chars(out.data(), out.data() + out.size(), back);
        // The whole text must be consumed, not just a number at its start.
        ASSERT_EQ(read.ptr, out.data() + out.size()) << out;
        // Comparing bytes tells -0 from 0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << out;
    }
}

}  // namespace
}  // namespace tl::formats
