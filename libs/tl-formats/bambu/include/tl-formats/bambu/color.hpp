// The colour science of the colour mixing: 8-bit sRGB to CIE 1976 L*a*b* (D65) and back, the
// CIE76 difference, and the power-mean estimate of a mix no measured recipe covers. Pure,
// allocation-free, safe from any thread.
#pragma once

#include <cstdint>
#include <span>

#include "tl-model/color.hpp"

namespace tl::formats::bambu {

using tl::model::Rgb;

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
    friend bool operator==(const Lab&, const Lab&) = default;
};

// sRGB decoded exactly, the seven-digit sRGB matrix, the exact rational CIE constants.
Lab rgb_to_lab(Rgb rgb);
// The four-digit inverse matrix; each channel clamped, encoded, rounded half away from zero.
Rgb lab_to_rgb(Lab lab);
// CIE76 ΔE*ab.
double lab_distance(Lab x, Lab y);
// The weighted power mean (exponent 0.7) of the encoded channels; extra items of the longer
// list are ignored. `total` (the sum of every ratio) must be greater than 0.
Rgb estimate_mix_color(std::span<const Rgb> colors, std::span<const std::uint32_t> ratios,
                       double total);

}  // namespace tl::formats::bambu
