// The float reading every mesh reader shares: its quick path for short decimals must round
// exactly as the general one does.
#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "number.hpp"

namespace tl::formats::detail {
namespace {

float reference(const std::string& text) {
    float value = 0;
    const char* begin = text.data() + (text[0] == '-' || text[0] == '+');
    std::from_chars(begin, text.data() + text.size(), value);
    return text[0] == '-' ? -value : value;
}

void expect_same_bits(const std::string& text) {
    const auto got = parse_f32(text);
    ASSERT_TRUE(got.has_value()) << text;
    const float want = reference(text);
    std::uint32_t a, b;
    std::memcpy(&a, &*got, 4);
    std::memcpy(&b, &want, 4);
    EXPECT_EQ(a, b) << text;
}

TEST(ParseF32, ShortDecimalsRoundAsTheGeneralReading) {
    // Mantissas at and past 2^24 and 2^53, 22 and more fraction digits, signs, zeros and points at the ends.
    for (const std::string text :
         {"16777216", "16777217", "1677721.6", "1677721.7", "0.0000000001", "0.00000000001", "1.0000000001",
          // Halfway between two floats, and one digit either side of it.
          "16777217.0", "16777217.000000001", "16777216.999999999", "0.30000001", "9007199254740993",
          "0.0000000000000000000001", "1.00000005960464477539", "1.0000000596046448",
          "-0.0", "+0.5", "0", "00012.50", "5.", ".5", "-.1", "0.1", "0.3", "1234567.8", "9999999.999",
          "16777215.5", "3.4028234", "0.000000000123"}) {
        expect_same_bits(text);
    }
    // Random decimals of up to eighteen digits with the point anywhere.
    std::mt19937 random(7);
    for (int i = 0; i < 300'000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        std::string text = random() % 2 ? "-" : "";
        const int point = static_cast<int>(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        expect_same_bits(text);
    }
}

TEST(ParseF32, StillRefusesWhatIsNotADecimal) {
    for (const char* text : {"", ".", "-", "1.2.3", "1e", "0x10", "1,5", "12a"}) {
        EXPECT_FALSE(parse_f32(text).has_value()) << text;
    }
    EXPECT_EQ(parse_f32("1e3"), 1000.0f);
    EXPECT_EQ(parse_f32("-2.5E-1"), -0.25f);
}

}  // namespace
}  // namespace tl::formats::detail
