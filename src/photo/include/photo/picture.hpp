// Tests of the pictures the page sends as photos, and the rules for their names and paths.
// Pictures are judged by their PNG header alone: the pixel data is never decoded here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::photo {

inline constexpr std::size_t photo_thumbnail_limit = 4'000'000;  // bytes
inline constexpr std::size_t saved_photo_limit = 536'870'912;    // bytes

struct PictureSize {
    std::uint32_t width = 0, height = 0;
};

// Reads a PNG up to its first image-data chunk: signature, header chunk and the chunks before
// the image data, with their checksums. Any fault gives "That isn't a PNG picture.". Limits:
// each side at most 1,000,000 pixels and each chunk before the image data at most 8,000,000
// bytes.
std::expected<PictureSize, std::string> decode_png_picture(std::span<const std::uint8_t> bytes);

// The body of a picture command: `raw` is none when the page sent JSON instead of bytes.
// Refuses a JSON body, a body over `limit` bytes and one that is not a PNG; the bytes are
// handed back as they came, without a copy.
std::expected<std::vector<std::uint8_t>, std::string> read_png_picture(
    std::optional<std::vector<std::uint8_t>> raw, std::size_t limit);

// A revision photo has each side 16 to 2048 pixels.
[[nodiscard]] std::expected<void, std::string> check_photo_thumbnail_size(PictureSize size);

// "%" with two hexadecimal digits (or "+" and one) becomes that byte; every other byte is
// copied. The bytes are then read as UTF-8 with each ill-formed part as U+FFFD.
std::string percent_decode(std::string_view text);

// The stem of a photo's file name: only letters, digits (any script), space, "-" and "_", at
// most 80 of them, trimmed; "Photo" when nothing is left.
std::string photo_name(std::string_view text);

// The path a photo is saved to: ".png" added to a path without an extension; any other
// extension than "png" (in any ASCII case) gives "Use the .png extension.".
std::expected<std::string, std::string> photo_save_path(std::string_view chosen);

}  // namespace quillmere::photo
