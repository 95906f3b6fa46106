/*
 * Checks the base64 encoder and decoder against each other and against fixed pairs, then gives the
 * decoder malformed text, for which it must return an empty result.
 */
#include <gtest/gtest.h>

#include "base64.hpp"

namespace quillmere::app {
namespace {

struct Row {
    std::string bytes;
    std::string text;
};

TEST(Base64, RoundTripsTheStandardVectors) {
    // RFC 4648, section 10, and bytes across the whole range.
    std::string all;
    // The counter is an int: an eight-bit char can't reach 256, so with one the loop would not
    // end.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::vector<Row> rows = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
        {std::string("\xff\x00\x00", 3), "/wAA"},
    };
    for (const auto& row : rows) {
        // The iterator pair converts char by char, so '\xff' arrives as 255 even where char is
        // signed.
        std::vector<std::uint8_t> bytes(row.bytes.begin(), row.bytes.end());
        EXPECT_EQ(base64_encode(bytes), row.text);
        EXPECT_EQ(base64_decode(row.text), bytes) << row.text;
    }
    std::vector<std::uint8_t> every(all.begin(), all.end());
    EXPECT_EQ(base64_decode(base64_encode(every)), every);
}

TEST(Base64, RefusesTextThatIsNotPaddedStandardBase64) {
    for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm_v", "Z=g="})
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quillmere::app
