// Untrusted photo bytes and names: the header reader, the percent decoding and the name rules
// must never crash, and must answer only what they promise.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "photo/picture.hpp"
#include "tl-base/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace r = quillmere::photo;
    const auto picture = r::decode_png_picture(std::span(data, size));
    if (picture) {
        if (picture->width == 0 || picture->height == 0 || picture->width > 1'000'000 ||
            picture->height > 1'000'000) {
            __builtin_trap();
        }
    } else if (picture.error() != "That isn't a PNG picture.") {
        __builtin_trap();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = r::percent_decode(text);
    if (!tl::text::is_utf8(decoded) || decoded.size() > 3 * size) __builtin_trap();
    const std::string name = r::photo_name(decoded);
    if (name.empty() || !tl::text::is_utf8(name) || tl::text::count_scalars(name) > 80) {
        __builtin_trap();
    }
    return 0;
}
