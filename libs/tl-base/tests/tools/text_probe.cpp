// Answers the Unicode oracle test: with "white-space", every scalar value with the White_Space
// property, one hexadecimal number a line; with "lower", every scalar value whose lower-case
// mapping is not itself, as "code: mapping" in hexadecimal, the whole text's mapping compared
// with the one of its scalar values put together; with "text", for each input line given as hex bytes,
// the scalar count of its lossy UTF-8 form and that form as hex bytes.
#include <cstdio>
#include <iostream>
#include <string>

#include "tl-base/text.hpp"

namespace {

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "white-space") {
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            if (tl::text::is_white_space(c)) std::printf("%X\n", static_cast<unsigned>(c));
        }
        return 0;
    }
    if (mode == "lower") {
        std::u32string all;
        std::u32string joined;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            all.push_back(c);
            const std::u32string mapped = tl::text::lower_case(c);
            joined += mapped;
            if (mapped == std::u32string(1, c)) continue;
            std::printf("%X:", static_cast<unsigned>(c));
            for (char32_t m : mapped) std::printf(" %X", static_cast<unsigned>(m));
            std::printf("\n");
        }
        std::string text;
        for (char32_t c : all) tl::text::append_utf8(text, c);
        std::string expected;
        for (char32_t c : joined) tl::text::append_utf8(expected, c);
        if (tl::text::lower_case(text) != expected) {
            std::fprintf(stderr, "the text's mapping differs from its scalar values' mappings\n");
            return 1;
        }
        return 0;
    }
    if (mode == "text") {
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::string fixed = tl::text::from_utf8_lossy(unhex(line));
            std::cout << tl::text::count_scalars(fixed) << ' ' << hex(fixed) << '\n';
        }
        return 0;
    }
    std::fprintf(stderr, "usage: tl-text-probe white-space | lower | text\n");
    return 2;
}
