// encode_png: the chunk set, the pixels read back, the filter tie rule and the zlib stream.
#include <gtest/gtest.h>

#include <random>

#include "png_reader.hpp"
#include "render/renderer.hpp"

namespace quillmere::render {
namespace {

using testing::decode_png;

TEST(Png, RoundTripsPixelsInThreeChunks) {
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{17u, 5u}, std::pair{320u, 240u}}) {
        std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
        for (auto& b : rgb) b = std::uint8_t(rng() % 7 * 40);
        const auto file = encode_png(rgb, w, h);
        const auto png = decode_png(file);
        ASSERT_TRUE(png) << w << "x" << h;
        EXPECT_EQ(png->width, w);
        EXPECT_EQ(png->height, h);
        EXPECT_EQ(png->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(png->rgb, rgb);
        for (auto f : png->filters) EXPECT_NE(f, 0) << "None is never chosen";
    }
}

TEST(Png, TiesGoToTheLaterFilter) {
    // A uniform picture: Sub and Paeth tie on the first row, Up and Paeth on every other.
    const std::vector<std::uint8_t> rgb(8 * 4 * 3, 200);
    const auto png = decode_png(encode_png(rgb, 8, 4));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->filters, (std::vector<std::uint8_t>{4, 4, 4, 4}));
}

TEST(Png, ZlibStreamDeclaresTheDefaultLevel) {
    const std::vector<std::uint8_t> rgb(4 * 4 * 3, 9);
    const auto file = encode_png(rgb, 4, 4);
    // IDAT data starts after the signature (8), IHDR (25) and the IDAT length and type (8).
    ASSERT_GT(file.size(), 43u);
    EXPECT_EQ(file[41], 0x78);
    EXPECT_EQ(file[42], 0x9C);  // FLEVEL 2: levels 6 and the default
}

TEST(Png, IsTheSameBytesEveryTime) {
    std::vector<std::uint8_t> rgb(64 * 48 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 31 % 253);
    EXPECT_EQ(encode_png(rgb, 64, 48), encode_png(rgb, 64, 48));
}

TEST(Png, WrongSizesAreTheCallersFault) {
    const std::vector<std::uint8_t> rgb(12, 0);
    EXPECT_THROW(encode_png(rgb, 0, 4), std::logic_error);
    EXPECT_THROW(encode_png(rgb, 4, 0), std::logic_error);
    EXPECT_THROW(encode_png(rgb, 2, 3), std::logic_error);
}

}  // namespace
}  // namespace quillmere::render
