// A small PNG reader for the tests: 8-bit RGB without interlacing, as the renderer writes it.
// It also reports each row's filter type so tests can check the encoder's choice.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmere::render::testing {

// What decode_png hands back, filled in as it parses: the header gives the size, the walk over the
// file gives the chunk names, and undoing the filters gives the row types and the pixels.
struct DecodedPng {
    std::uint32_t width = 0, height = 0;
    std::vector<std::string> chunks;    // chunk types in file order
    std::vector<std::uint8_t> filters;  // one per row
    std::vector<std::uint8_t> raw;      // the inflated rows, filter bytes included
    std::vector<std::uint8_t> rgb;

    // Pixels lie row by row, three bytes each, with no padding: at width 4, pixel (1, 2) starts at
    // (2 * 4 + 1) * 3 = 27. Nothing is checked, so x and y must lie within the picture.
    std::array<std::uint8_t, 3> at(std::size_t x, std::size_t y) const {
        const std::size_t i = (y * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || !std::equal(sig, sig + 8, file.begin())) return std::nullopt;
    DecodedPng png;
    std::vector<std::uint8_t> z;
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. The walk ends
    // once fewer than 12 bytes are left.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t len = be32(&file[at]);
        if (at + 12 + len > file.size()) return std::nullopt;
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const std::uint8_t* data = &file[at + 8];
        // The checksum covers the type and the data but not the length, hence len + 4 bytes from
        // the type onwards.
        if (crc32(crc32(0, nullptr, 0), &file[at + 4], len + 4) != be32(data + len)) {
            return std::nullopt;
        }
        png.chunks.push_back(type);
        if (type == "IHDR") {
            png.width = be32(data);
            png.height = be32(data + 4);
            if (data[8] != 8 || data[9] != 2 || data[10] || data[11] || data[12]) {
                return std::nullopt;
            }
        } else if (type == "IDAT") {
            // The compressed stream may be split over several IDAT chunks, so the parts are joined
            // before inflating.
            z.insert(z.end(), data, data + len);
        }
        at += 12 + len;
    }
    const std::size_t stride = std::size_t{png.width} * 3;
    png.raw.resize(png.height * (stride + 1));
    uLongf size = png.raw.size();
    // The inflated size must match the header exactly: each row has its filter byte and 3 bytes a
    // pixel, so 4 x 2 pixels make 2 * 13 = 26.
    if (uncompress(png.raw.data(), &size, z.data(), z.size()) != Z_OK || size != png.raw.size()) {
        return std::nullopt;
    }
    png.rgb.resize(png.height * stride);
    for (std::size_t y = 0; y < png.height; ++y) {
        const std::uint8_t type = png.raw[y * (stride + 1)];
        png.filters.push_back(type);
        const std::uint8_t* in = &png.raw[y * (stride + 1) + 1];
        std::uint8_t* out = &png.rgb[y * stride];
        for (std::size_t i = 0; i < stride; ++i) {
            // Left, above and above left are read from the rebuilt output, not from the filtered
            // input, and count as 0 outside the picture.
            const int a = i >= 3 ? out[i - 3] : 0;
            const int b = y ? out[i - stride] : 0;
            const int c = (i >= 3 && y) ? out[i - stride - 3] : 0;
            int p = 0;
            switch (type) {
                case 0:
                    p = 0;
                    break;
                case 1:
                    p = a;
                    break;
                case 2:
                    p = b;
                    break;
                case 3:
                    // The sum is taken in int, so 200 and 100 give 150 instead of wrapping at 256
                    // first.
                    p = (a + b) / 2;
                    break;
                case 4: {
                    const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b),
                              pc = std::abs(e - c);
                    // The neighbour nearest to a + b - c wins, and ties go to a, then b. With a =
                    // 10, b = 20 and c = 15 the estimate is 15, so c is taken.
                    p = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                    break;
                }
                default:
                    return std::nullopt;
            }
            // Filtering works modulo 256: a stored 250 with a prediction of 10 gives 4.
            out[i] = std::uint8_t(in[i] + p);
        }
    }
    return png;
}

}  // namespace quillmere::render::testing
