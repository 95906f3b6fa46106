// PNG writing: our own chunk layout and row filters over zlib's deflate, because the file's
// filter choice and chunk set are fixed and no packaged encoder lets a caller impose them.
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "render/renderer.hpp"

namespace quillmere::render {

namespace {

// The compressed stream is split into IDAT chunks of at most this many bytes. Fixed here once
// so that files are the same byte for byte from run to run.
constexpr std::size_t idat_chunk_bytes = 1 << 20;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size != 0) out.insert(out.end(), data, data + size);
    const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), out.data() + start, size + 4);
    put_u32(out, static_cast<std::uint32_t>(crc));
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

// Filters one row of `n` bytes (3 per pixel) against `prior` (zeros above the first row) with
// every candidate and keeps the one whose bytes, read as signed, have the least sum of
// magnitudes; on a tie the later candidate in the order Up, Sub, Average, Paeth wins. None is
// never used. `out` receives the filter type and the filtered bytes.
void filter_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                std::vector<std::uint8_t>& scratch, std::uint8_t* out) {
    static constexpr std::array<std::uint8_t, 4> order{2, 1, 3, 4};  // Up, Sub, Average, Paeth
    scratch.resize(n);
    std::uint64_t best = ~std::uint64_t{0};
    for (std::uint8_t type : order) {
        std::uint64_t cost = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = prior[i];
            const int c = i >= 3 ? prior[i - 3] : 0;
            int predicted = 0;
            switch (type) {
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) >> 1;
                    break;
                default:
                    predicted = paeth(a, b, c);
                    break;
            }
            const auto v = std::uint8_t(row[i] - predicted);
            scratch[i] = v;
            cost += std::uint64_t(std::abs(int(std::int8_t(v))));
        }
        if (cost <= best) {
            best = cost;
            out[0] = type;
            std::copy(scratch.begin(), scratch.end(), out + 1);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> encode_png(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                     std::uint32_t height) {
    if (width == 0 || height == 0 || rgb.size() != std::size_t{width} * height * 3 ||
        width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        throw std::logic_error("encode_png: sizes do not match the picture");
    }
    const std::size_t stride = std::size_t{width} * 3;
    std::vector<std::uint8_t> filtered(height * (stride + 1));
    if (filtered.size() > 0xFFFFFFFFu / 2) throw std::logic_error("encode_png: picture too large");
    const std::vector<std::uint8_t> zeros(stride, 0);
    std::vector<std::uint8_t> scratch;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb.data() + y * stride;
        const std::uint8_t* prior = y == 0 ? zeros.data() : row - stride;
        filter_row(row, prior, stride, scratch, filtered.data() + y * (stride + 1));
    }

    // zlib's own defaults beside level 6: a 32 KiB window, memory level 8, default strategy.
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) throw std::runtime_error("encode_png: deflateInit failed");
    std::vector<std::uint8_t> compressed(deflateBound(&z, uLong(filtered.size())));
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = compressed.data();
    z.avail_out = static_cast<uInt>(compressed.size());
    const int status = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("encode_png: deflate failed");
    compressed.resize(z.total_out);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(compressed.size() + 64 + compressed.size() / idat_chunk_bytes * 12);
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, filter 0, no interlace
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
    for (std::size_t at = 0; at < compressed.size(); at += idat_chunk_bytes) {
        put_chunk(out, "IDAT", compressed.data() + at,
                  std::min(idat_chunk_bytes, compressed.size() - at));
    }
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace quillmere::render
