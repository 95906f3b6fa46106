/*
 * Converts 8-bit sRGB colours to CIE Lab and back, measures the distance between two Lab colours,
 * and estimates the colour of a mix. Conversion runs through linear light and XYZ, with the
 * byte-dependent powers read from one shared table. The mix estimate bypasses Lab and averages
 * each channel on a 0.7 power scale.
 */
#include "tl-formats/bambu/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tl::formats::bambu {

namespace {

// The two branches of f meet here: kappa times epsilon is 8, and (8 + 16) / 116 equals the cube
// root of epsilon, 6/29.
constexpr double epsilon = 216.0 / 24389.0;
constexpr double kappa = 24389.0 / 27.0;
constexpr double white_x = 0.95047;
constexpr double white_z = 1.08883;

// Both per-byte functions depend only on the byte, so a table built once is exact.
struct ChannelTables {
    std::array<double, 256> linear;
    std::array<double, 256> power;  // (c / 255)^0.7 of the mix estimate
    ChannelTables() {
        for (int c = 0; c < 256; ++c) {
            double v = c / 255.0;
            linear[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            power[c] = std::pow(v, 0.7);
        }
    }
};

// Built on the first call; C++ makes initialisation of a local static thread-safe, so concurrent
// first callers need no lock.
const ChannelTables& tables() {
    static const ChannelTables built;
    return built;
}

double decode(std::uint8_t channel) { return tables().linear[channel]; }

double f(double t) { return t > epsilon ? std::cbrt(t) : (kappa * t + 16.0) / 116.0; }

// Inverse of f. It tests the cube against epsilon, so both functions switch branch at the same
// point.
double g(double t) {
    double cube = t * t * t;
    return cube > epsilon ? cube : (116.0 * t - 16.0) / kappa;
}

// Half away from zero, then into [0, 255].
std::uint8_t to_channel(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

std::uint8_t encode(double linear) {
    // Lab colours outside sRGB give negative or above-one values; without the clamp a far
    // out-of-range value would overflow the byte scale.
    double v = std::clamp(linear, 0.0, 1.0);
    double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
    return to_channel(e * 255.0);
}

}  // namespace

Lab rgb_to_lab(Rgb rgb) {
    double r = decode(rgb.r), gr = decode(rgb.g), b = decode(rgb.b);
    double x = 0.4124564 * r + 0.3575761 * gr + 0.1804375 * b;
    double y = 0.2126729 * r + 0.7151522 * gr + 0.0721750 * b;
    double z = 0.0193339 * r + 0.1191920 * gr + 0.9503041 * b;
    double fx = f(x / white_x), fy = f(y / 1.0), fz = f(z / white_z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Rgb lab_to_rgb(Lab lab) {
    double fy = (lab.l + 16.0) / 116.0;
    double fx = fy + lab.a / 500.0;
    double fz = fy - lab.b / 200.0;
    double x = white_x * g(fx), y = g(fy), z = white_z * g(fz);
    double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    double gr = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    return {encode(r), encode(gr), encode(b)};
}

double lab_distance(Lab x, Lab y) {
    double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

// Weights add to one only when total is the sum of the paired ratios; surplus colours or ratios
// are ignored. Black and white at 50:50 with total 100 sum to 0.5 per channel, and 255 ×
// 0.5^(1/0.7) rounds to 95.
Rgb estimate_mix_color(std::span<const Rgb> colors, std::span<const std::uint32_t> ratios,
                       double total) {
    const auto& power = tables().power;
    double s[3] = {0, 0, 0};
    std::size_t pairs = std::min(colors.size(), ratios.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        double weight = ratios[i] / total;
        s[0] += weight * power[colors[i].r];
        s[1] += weight * power[colors[i].g];
        s[2] += weight * power[colors[i].b];
    }
    auto channel = [](double sum) { return to_channel(255.0 * std::pow(sum, 1.4285714285714286)); };
    return {channel(s[0]), channel(s[1]), channel(s[2])};
}

}  // namespace tl::formats::bambu
