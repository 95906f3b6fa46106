/*
 * Judges from its chunks whether a body is an acceptable PNG, and turns text from the page into
 * file names and save paths. `read_png_picture` is the gate for a body: it refuses a missing or
 * oversized one before `decode_png_picture` walks the chunks, then hands the same bytes on. The
 * limits on a thumbnail's sides are a separate step on the `PictureSize` that the walk returns.
 * For names, the output of `percent_decode` suits `photo_name`, which makes its input valid UTF-8
 * again before splitting it into characters.
 */
#include "photo/picture.hpp"

#include <locale.h>
#include <wctype.h>
#include <zlib.h>

#include <filesystem>

#include "tl-base/text.hpp"

namespace quillmere::photo {

namespace {

constexpr std::string_view not_png = "That isn't a PNG picture.";
constexpr std::uint32_t max_side = 1'000'000;
constexpr std::uint32_t max_chunk = 8'000'000;

// Each byte is widened before its shift: left alone it would be promoted to a signed int, which
// 0x89 << 24 does not fit. The caller must have four readable bytes at `p`.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// The depths the PNG standard allows for each colour type. Type 3 stops at 8 bits because its
// samples are indexes into a palette of at most 256 entries.
bool valid_depth(std::uint8_t colour_type, std::uint8_t depth) {
    switch (colour_type) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// Unicode letters and digits, from the C library's UTF-8 character classes.
bool is_letter_or_digit(char32_t c) {
    // Made once, on the first call, and kept for the life of the process. If the locale cannot be
    // created, ASCII letters and digits still count and other characters are refused.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return utf8 != locale_t(0) && iswalnum_l(static_cast<wint_t>(c), utf8);
}

}  // namespace

std::expected<PictureSize, std::string> decode_png_picture(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto fail = [] { return std::unexpected(std::string(not_png)); };
    if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) return fail();
    std::size_t at = 8;
    PictureSize size;
    std::uint8_t colour_type = 0;
    bool palette = false;
    for (bool first = true;; first = false) {
        // Twelve bytes are the length, type and checksum fields of a chunk without data. `at`
        // never passes the end, because the previous chunk was checked to fit, so the subtraction
        // cannot wrap.
        if (bytes.size() - at < 12) return fail();
        const std::uint32_t length = be32(&bytes[at]);
        const std::uint8_t* type = &bytes[at + 4];
        if (length > 0x7FFFFFFF || bytes.size() - at - 12 < length) return fail();
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t c = type[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return fail();
        }
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        // Tested before the size cap and the checksum, so the image data may exceed 8,000,000
        // bytes and its checksum is not compared; its stated length must still fit the body.
        if (name == "IDAT") {
            if (first || (colour_type == 3 && !palette)) return fail();
            return size;
        }
        if (length > max_chunk) return fail();
        const std::uint8_t* data = type + 4;
        // A PNG checksum covers the type and the data but not the length field, hence `length + 4`
        // bytes from `type`.
        const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), type, length + 4);
        if (crc != be32(data + length)) return fail();
        // One comparison for two rules: the first chunk must be IHDR, and a later IHDR is refused
        // as a duplicate.
        if (first != (name == "IHDR")) return fail();
        if (name == "IHDR") {
            if (length != 13) return fail();
            size.width = be32(data);
            size.height = be32(data + 4);
            colour_type = data[9];
            // In the 13 header bytes, 8 is the depth and 9 the colour type; 10 and 11 are the
            // compression and filter methods, where 0 is the one accepted; 12 is interlacing, 0 or
            // 1.
            if (size.width == 0 || size.height == 0 || size.width > max_side ||
                size.height > max_side || !valid_depth(colour_type, data[8]) || data[10] != 0 ||
                data[11] != 0 || data[12] > 1) {
                return fail();
            }
        } else if (name == "PLTE") {
            // A palette holds three bytes per entry, so 256 entries make 768. It may come once,
            // and not with the greyscale types 0 and 4.
            if (palette || length == 0 || length % 3 != 0 || length > 768 || colour_type == 0 ||
                colour_type == 4) {
                return fail();
            }
            palette = true;
        } else if (name == "IEND") {
            return fail();
        } else if (type[0] >= 'A' && type[0] <= 'Z') {
            return fail();  // an unknown critical chunk
        }
        // Lower-case, optional chunks arrive here unread. After the header chunk `at` goes from 8
        // to 8 + 12 + 13 = 33.
        at += 12 + std::size_t{length};
    }
}

std::expected<std::vector<std::uint8_t>, std::string> read_png_picture(
    std::optional<std::vector<std::uint8_t>> raw, std::size_t limit) {
    if (!raw) return std::unexpected(std::string("Send the picture as PNG bytes."));
    if (raw->size() > limit) return std::unexpected(std::string("The picture is too large."));
    // The measured size is dropped here, so a caller that needs the dimensions has to decode the
    // returned bytes again.
    if (auto size = decode_png_picture(*raw); !size) return std::unexpected(size.error());
    return std::move(*raw);
}

std::expected<void, std::string> check_photo_thumbnail_size(PictureSize size) {
    if (size.width < 16 || size.width > 2048 || size.height < 16 || size.height > 2048) {
        return std::unexpected(std::string("A thumbnail is 16 to 2048 pixels a side."));
    }
    return {};
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the sign; in "100%" or "5%2" the "%" is copied as
        // it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto a = static_cast<std::uint8_t>(text[i + 1]);
            const auto b = static_cast<std::uint8_t>(text[i + 2]);
            int value = -1;
            if (tl::text::hex_digit_value(a) >= 0 && tl::text::hex_digit_value(b) >= 0) {
                value = tl::text::hex_digit_value(a) * 16 + tl::text::hex_digit_value(b);
            } else if (a == '+' && tl::text::hex_digit_value(b) >= 0) {
                value = tl::text::hex_digit_value(b);
            }
            if (value >= 0) {
                bytes.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return tl::text::from_utf8_lossy(bytes);
}

std::string photo_name(std::string_view text) {
    const std::string valid = tl::text::from_utf8_lossy(text);
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < valid.size() && count < 80;) {
        const auto b0 = static_cast<unsigned char>(valid[i]);
        // Valid UTF-8 lets the first byte alone give the length and guarantees the bytes after it,
        // so `i + k` stays inside. For C3 A9: two bytes, C3 & 1F = 3, then 3 << 6 | 29 = E9, "é".
        const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (valid[i + k] & 0x3F);
        if (is_letter_or_digit(c) || c == ' ' || c == '-' || c == '_') {
            kept.append(valid, i, len);
            ++count;
        }
        i += len;
    }
    const std::string_view trimmed = tl::text::trim(kept);
    return trimmed.empty() ? std::string("Photo") : std::string(trimmed);
}

std::expected<std::string, std::string> photo_save_path(std::string_view chosen) {
    const std::filesystem::path path(chosen);
    const std::string ext = path.extension().string();
    if (ext.empty()) return std::string(chosen) + ".png";
    // Setting bit 0x20 folds ASCII capitals, "P" 0x50 to "p" 0x70. A name ending in a bare dot has
    // the extension "." and is refused.
    const bool png = ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'p' &&
                     (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'g';
    if (!png) return std::unexpected(std::string("Use the .png extension."));
    return std::string(chosen);
}

}  // namespace quillmere::photo
