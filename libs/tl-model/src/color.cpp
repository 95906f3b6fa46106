/*
 * Converts colours between "#RRGGBB" text and three 8-bit channels, and supplies the default
 * filament as well as the colour that stands in when a filament's text does not parse.
 */
#include "tl-model/color.hpp"

#include "tl-base/text.hpp"
#include "tl-model/model.hpp"

namespace tl::model {

namespace {

constexpr Rgb default_rgb{210, 143, 97};

}  // namespace

std::optional<Rgb> parse_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = tl::text::hex_digit_value(text[1 + 2 * i]);
        const int lo = tl::text::hex_digit_value(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Both digits are 0 to 15 here, so the result fits a byte: "D2" gives 13 * 16 + 2 = 210.
        channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgb{channel[0], channel[1], channel[2]};
}

std::string color_hex(Rgb colour) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out(7, '#');
    const std::uint8_t channel[3] = {colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i) {
        out[1 + 2 * i] = digits[channel[i] >> 4];
        out[2 + 2 * i] = digits[channel[i] & 0xF];
    }
    return out;
}

Filament Filament::main() {
    // The default colour becomes "#D28F61", which parse_color turns back into 210, 143, 97.
    return Filament{"main", "Main", color_hex(default_rgb), std::nullopt};
}

Rgb Filament::rgb() const {
    return parse_color(color).value_or(default_rgb);
}

}  // namespace tl::model
