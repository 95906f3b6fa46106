// The flush volume matrix: the variants, the extra volume, the estimate and the per-pair rules.
#include "tl-formats/bambu/flush_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "decimal.hpp"
#include "tl-formats/bambu/install.hpp"

namespace tl::formats::bambu {

namespace {

// The key's text at `k`, or its first when it has k texts or fewer; none without texts.
std::optional<std::string> text_at(const PresetMap& preset, std::string_view key, std::size_t k) {
    auto texts = setting_texts(preset, key);
    if (texts.empty()) return std::nullopt;
    return k < texts.size() ? texts[k] : texts[0];
}

// Only the first text counts, and it must equal 1 as a number, so "1.0" passes while a missing or
// unreadable value means no support.
bool is_support(const PresetMap& filament) {
    auto texts = setting_texts(filament, "filament_is_support");
    if (texts.empty()) return false;
    auto value = read_decimal(texts[0]);
    return value && *value == 1;
}

// An unsigned decimal with an optional "+", trimmed; 0 for anything else.
std::uint64_t dataset_number(std::optional<std::string> text) {
    if (!text) return 0;
    std::string_view digits = tl::text::trim(*text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value can't wrap round: 18446744073709551615 is
        // accepted, and one more gives 0.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// Hue is in degrees, the rest run from 0 to 1. The scaled r, g and b are kept because the
// luminance needs them.
struct Hsv {
    float h = 0, s = 0, v = 0, r = 0, g = 0, b = 0;
};

Hsv hsv_of(Rgb c) {
    Hsv out;
    out.r = static_cast<float>(c.r) / 255.0f;
    out.g = static_cast<float>(c.g) / 255.0f;
    out.b = static_cast<float>(c.b) / 255.0f;
    const float v = std::max({out.r, out.g, out.b});
    const float m = std::min({out.r, out.g, out.b});
    const float d = v - m;
    // A near grey gets hue 0, which also avoids dividing by a tiny `d`. In the red case fmod keeps
    // the sign, so (255, 0, 128) has a hue of about -30; that does no harm, as the hue is used
    // only through sine and cosine.
    if (std::fabs(d) < 0.001f) out.h = 0;
    else if (v == out.r) out.h = 60.0f * std::fmod((out.g - out.b) / d, 6.0f);
    else if (v == out.g) out.h = 60.0f * ((out.b - out.r) / d + 2.0f);
    else out.h = 60.0f * ((out.r - out.g) / d + 4.0f);
    out.s = v < 0.001f ? 0.0f : d / v;
    out.v = v;
    return out;
}

float luminance(const Hsv& c) {
    return static_cast<float>(0.11 * double(c.b) + (0.3 * double(c.r) + 0.59 * double(c.g)));
}

float byte_luminance(Rgb c) {
    return static_cast<float>(0.3 * double(c.r) + 0.59 * double(c.g) + 0.11 * double(c.b));
}

}  // namespace

// Three outcomes that callers tell apart: none when the key has no text, NaN when the chosen text
// isn't a decimal number, otherwise the number.
std::optional<double> setting_number_at(const PresetMap& preset, std::string_view key,
                                        std::size_t k) {
    auto text = text_at(preset, key, k);
    if (!text) return std::nullopt;
    return read_decimal(*text).value_or(std::numeric_limits<double>::quiet_NaN());
}

// Truncates towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN and out-of-range values are
// handled first because casting them to an integer is undefined.
std::int32_t flush_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Gives one variant per nozzle diameter, and at least one. The name joins extruder type and nozzle
// volume type, such as "Direct Drive Standard"; the index is that variant's position in the
// printer's own variant list and selects from its per-variant settings.
std::vector<ExtruderVariant> printer_extruder_variants(const PresetMap& printer) {
    const std::size_t extruders = std::max<std::size_t>(1, setting_texts(printer, "nozzle_diameter").size());
    const auto names = setting_texts(printer, "printer_extruder_variant");
    const auto ids = setting_texts(printer, "printer_extruder_id");
    std::vector<ExtruderVariant> variants;
    for (std::size_t x = 0; x < extruders; ++x) {
        const std::string type = text_at(printer, "extruder_type", x).value_or("Direct Drive");
        const std::string volume =
            text_at(printer, "default_nozzle_volume_type", x).value_or("Standard");
        ExtruderVariant variant{type + " " + volume, 0};
        const std::string number = std::to_string(x + 1);
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] != variant.name) continue;
            // Extruder ids count from 1, so x = 1 looks for "2". Where the id list is too short,
            // the name alone decides; without a match the index stays 0.
            if (k >= ids.size() || tl::text::trim(ids[k]) == number) {
                variant.index = k;
                break;
            }
        }
        variants.push_back(std::move(variant));
    }
    return variants;
}

// Nozzle volume less the filament pulled back before the cut, taken as a cylinder. With a nozzle
// volume of 100, a diameter of 1.75 and a retraction of 18, that is 100 - 43.3, cut to 56. A long
// retraction can make the result negative.
std::int32_t flush_extra_volume(const PresetMap& filament, const ExtruderVariant& variant,
                                const PresetMap& printer) {
    const std::size_t index = variant.index;
    const std::int32_t nozzle =
        flush_to_int(setting_number_at(printer, "nozzle_volume", index).value_or(0));
    const std::int32_t mode =
        flush_to_int(setting_number_at(printer, "enable_long_retraction_when_cut", 0).value_or(0));
    // Both a missing setting and NaN compare unequal to 1, so either one means no long cut.
    const bool long_cut = setting_number_at(printer, "long_retractions_when_cut", index) == 1.0;
    double distance = 18;
    if (auto d = setting_number_at(printer, "retraction_distances_when_cut", index);
        d && std::isfinite(*d))
        distance = *d;

    const auto variants = setting_texts(filament, "filament_extruder_variant");
    // The filament has its own variant list, so its position `k` is separate from the printer's
    // `index`. It stays 0 when the name isn't listed.
    std::size_t k = 0;
    for (std::size_t p = 0; p < variants.size(); ++p) {
        if (variants[p] == variant.name) {
            k = p;
            break;
        }
    }
    // The printer's setting comes first and the filament's may then replace it: absent or 0 means
    // no retraction, and 1 in mode 2 means the filament's own distance. Anything else, such as 1
    // in mode 1, keeps the printer's value.
    std::int32_t retract = mode != 0 && long_cut ? flush_to_int(distance) : 0;
    const auto own = setting_number_at(filament, "filament_long_retractions_when_cut", k);
    if (!own) {
        retract = 0;
    } else if (*own == 1 && mode == 2) {
        double d = setting_number_at(filament, "filament_retraction_distances_when_cut", k)
                       .value_or(18);
        // An unreadable distance falls back to the printer's, whereas a missing one has already
        // become 18.
        if (std::isnan(d)) d = distance;
        retract = flush_to_int(d);
    } else if (*own == 0) {
        retract = 0;
    }
    double diameter = 1.75;
    if (auto d = setting_number_at(filament, "filament_diameter", 0); d && std::isfinite(*d))
        diameter = *d;
    return flush_to_int(double(nozzle) +
                        diameter * -std::numbers::pi * diameter * 0.25 * double(retract));
}

// Places each colour on a disc with hue as the angle and saturation times value as the radius,
// then joins the distance between them with the luminance change. The result is never below 60.
float estimate_flush_volume(Rgb from, Rgb to) {
    const Hsv f = hsv_of(from), t = hsv_of(to);
    const auto angle = [](float h) {
        return static_cast<float>(double(h / 180.0f) * std::numbers::pi);
    };
    const float af = angle(f.h), at = angle(t.h);
    const float dx = std::cos(af) * f.s * f.v - std::cos(at) * t.s * t.v;
    const float dy = std::sin(af) * f.s * f.v - std::sin(at) * t.s * t.v;
    float hs = std::min(std::sqrt(dy * dy + dx * dx), 1.2f);
    const float lf = luminance(f), lt = luminance(t);
    float lum;
    // Going lighter costs far more than going darker: black to white gives about 560, white to
    // black about 80. In the darker case the colour distance is also limited by how bright the two
    // colours are.
    if (lt >= lf) {
        lum = std::pow(lt - lf, 0.7f) * 560.0f;
    } else {
        lum = (lf - lt) * 80.0f;
        hs = std::min(hs, static_cast<float>(0.67 * double(t.v) + 0.33 * double(f.v)));
    }
    const float h = hs * 230.0f;
    // The third side of a triangle with sides h and lum and an angle of 120 degrees between them,
    // as the first product comes to h * lum.
    const float side = std::sqrt((h + h) * lum * 0.50000006f + (lum * lum + h * h));
    return std::max(side, 60.0f);
}

// The result holds one n by n block per variant, with rows for the filament flushed out and
// columns for the one coming in: variant v, from i to j, is at v * n * n + i * n + j. Every preset
// pointer must be valid.
std::vector<std::int32_t> flush_volume_matrix(const FlushData& flush, const PresetMap& printer,
                                              std::span<const FlushFilament> filaments) {
    const auto variants = printer_extruder_variants(printer);
    const std::size_t n = filaments.size();
    std::vector<std::int32_t> out;
    out.reserve(variants.size() * n * n);
    std::vector<bool> support(n);
    std::vector<std::string> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
        support[i] = is_support(*filaments[i].preset);
        ids[i] = setting_text(*filaments[i].preset, "filament_id").value_or("");
    }
    for (const auto& variant : variants) {
        const std::uint64_t dataset =
            dataset_number(text_at(printer, "nozzle_flush_dataset", variant.index));
        const FlushTable* table = flush.table(dataset);
        std::vector<std::int32_t> extra(n);
        for (std::size_t i = 0; i < n; ++i)
            extra[i] = flush_extra_volume(*filaments[i].preset, variant, printer);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (i == j) {
                    out.push_back(0);
                    continue;
                }
                // A support filament coming in gets a fixed volume, and neither the tables nor the
                // material pairs are consulted.
                if (support[j]) {
                    out.push_back(230);
                    continue;
                }
                const Rgb from = filaments[i].color, to = filaments[j].color;
                const std::optional<float> measured =
                    table ? table->lookup(from, to) : std::nullopt;
                const float added = static_cast<float>(extra[i]);
                float value;
                // Dataset 0 adds the extra volume to a measured base too, while datasets 1 and 2
                // use a measured volume as it stands. Without a measurement, or with a higher
                // dataset number, the estimate plus the extra volume is used.
                if (dataset == 0) {
                    const float base = measured ? *measured : estimate_flush_volume(from, to);
                    value = static_cast<float>(flush_to_int(base)) + added;
                } else if (measured && (dataset == 1 || dataset == 2)) {
                    value = *measured;
                } else {
                    float e = static_cast<float>(flush_to_int(estimate_flush_volume(from, to)));
                    if (byte_luminance(to) < 0.29411766f && byte_luminance(from) > 0.70588237f)
                        e = e * 1.3f;
                    value = e + added;
                }
                std::int32_t entry = std::min(flush_to_int(value), max_flush_volume);
                // A material pair can only raise the entry, never lower it, and the cap applies to
                // it as well.
                if (auto pair = flush.material_pair(ids[i], ids[j]))
                    entry = std::min(std::max(entry, flush_to_int(*pair)), max_flush_volume);
                // Applied after the cap, so flushing out a support filament keeps this minimum
                // whatever the cap is.
                if (support[i]) entry = std::max(entry, 700);
                // A negative extra volume can outweigh a small base, so the entry is held at 0 or
                // more.
                out.push_back(std::max(entry, 0));
            }
        }
    }
    return out;
}

}  // namespace tl::formats::bambu
