// The per-triangle and per-filament figures of the driver: the layer plan, the triangle
// classes, densities, shell volumes and the filament rows.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tl-analysis/analysis.hpp"
#include "tl-base/number.hpp"

namespace tl::analysis {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes outside A to Z pass through unchanged, so the result does not depend on the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Only the key is trimmed here, so name must arrive trimmed. The first matching key wins.
std::optional<double> density_by_key(const PrintSettings& s, std::string_view name) {
    for (const auto& [key, value] : s.densities) {
        if (same_ascii_case_blind(trim(key), name)) return value;
    }
    return std::nullopt;
}

}  // namespace

// Sizes the plan by the tallest single object, measured over all its regions, rather than by the
// height of the whole scene.
LayerPlan layer_plan(const model::ModelDoc& doc, const PrintSettings& s) {
    double tallest = 0;
    for (std::size_t o = 0; o < doc.objects.size(); ++o) {
        // Starting from an inverted range lets an object without any bounds fail the lo <= hi test
        // and drop out.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const auto& r : doc.regions) {
            if (r.object != o) continue;
            if (auto b = r.mesh.bounds()) {
                lo = std::min(lo, static_cast<double>(b->min[2]));
                hi = std::max(hi, static_cast<double>(b->max[2]));
            }
        }
        if (lo <= hi) tallest = std::max(tallest, hi - lo);
    }
    LayerPlan plan{s.firstLayerHeight, s.layerHeight, 1};
    if (tallest > s.firstLayerHeight + 1e-9) {
        // The small tolerance stops rounding noise from adding a layer. A height of 10 with both
        // layer heights at 0.2 gives 49 + 1 = 50 layers.
        const double n = std::ceil((tallest - s.firstLayerHeight) / s.layerHeight - 1e-6) + 1;
        // Caps the work for very tall models by thickening the layers and remembering the ratio in
        // scale. A height of 15000 at 0.2 would need about 75000 layers; it gets a layer height of
        // 0.3 and a scale of 1.5.
        if (n > 50000) {
            plan.layer_height = tallest / 50000;
            plan.first_layer = std::max(s.firstLayerHeight, plan.layer_height);
            plan.scale = plan.layer_height / s.layerHeight;
        }
    }
    return plan;
}

// Counts with the heights from the settings, not those of a coarsened plan, so the result may
// exceed 50000.
std::uint32_t reported_layers(double h, const PrintSettings& s) {
    if (h <= s.firstLayerHeight + 1e-9) return 1;
    const double n = std::ceil((h - s.firstLayerHeight) / s.layerHeight - 1e-6) + 1;
    return num::saturating_cast<std::uint32_t>(n);
}

// The first value of the result grades an overhang from 1 to 255, with 0 for none; the second
// marks a downward triangle lying wholly at or below the bed level.
TriangleClass classify_triangle(const MeshTriangle& t, bool contact, double bed_level,
                                double sin_angle, double overhang_angle) {
    if (contact || t.area == 0) return {};
    const double nz = t.normal[2];
    if (nz >= 0) return {};
    const double high = std::max({static_cast<double>(t.corners[0][2]),
                                  static_cast<double>(t.corners[1][2]),
                                  static_cast<double>(t.corners[2][2])});
    if (high <= bed_level) return {0, 1};
    // Compares sines first, so asin runs only for triangles past the threshold. This expects
    // sin_angle to be the sine of overhang_angle.
    if (-nz <= sin_angle) return {};
    // The normal may be slightly longer than 1 after rounding, and asin would then return NaN. The
    // factor turns radians into degrees.
    const double theta = std::asin(std::min(-nz, 1.0)) * 57.29577951308232;
    const double f = std::clamp((theta - overhang_angle) / (90 - overhang_angle), 0.0, 1.0);
    // With a threshold of 45 degrees, a slope of 67.5 gives f = 0.5 and a grade of 1 + 127 = 128.
    return {static_cast<std::uint8_t>(1 + num::round_half_away(254 * f)), 0};
}

// Tries the whole name first, then only its leading letters, so "PLA-CF" can fall back to the
// entry for "PLA".
std::optional<double> material_density(const PrintSettings& s, const std::string& name) {
    const auto wanted = trim(name);
    if (auto d = density_by_key(s, wanted)) return d;
    std::size_t letters = 0;
    while (letters < wanted.size() && is_letter(wanted[letters])) ++letters;
    if (letters > 0) return density_by_key(s, wanted.substr(0, letters));
    return std::nullopt;
}

// Falls back from the filament's own material to the default material, and then to a fixed
// density.
double filament_density(const PrintSettings& s, const model::Filament& filament) {
    if (filament.material) {
        if (auto d = material_density(s, *filament.material)) return *d;
    }
    if (auto d = material_density(s, s.defaultMaterial)) return *d;
    return 1.24;
}

double shell_volume(const MeshTriangle& t, bool contact, float wall, const PrintSettings& s) {
    const double nx = t.normal[0], ny = t.normal[1], nz = t.normal[2];
    const double side = std::sqrt(nx * nx + ny * ny);
    const double wall_width = s.wallLoops * s.lineWidth;
    // A contact face gets no top or bottom skin, only its share of the side walls.
    if (contact) return side * t.area * wall_width;
    const double shell = (nz > 0 ? s.topShellLayers : s.bottomShellLayers) * s.layerHeight;
    // Blends by slope: a flat face has the full skin thickness as its depth, a vertical one the
    // full wall width.
    const double first = std::abs(nz) * shell + side * wall_width;
    const double second = 0.5 * static_cast<double>(wall);
    // Half of wall limits the depth, so two opposite faces do not both claim the same material. A
    // NaN wall means no limit.
    const double depth = std::isnan(first) || std::isnan(second) ? first : std::min(first, second);
    return t.area * depth;
}

std::vector<FilamentUse> filament_use_rows(const model::ModelDoc& doc, const PrintSettings& s,
                                           const std::vector<double>& volumes,
                                           const std::vector<double>& purge) {
    std::vector<FilamentUse> rows;
    rows.reserve(4);
    const double section = std::numbers::pi / 4 * s.filamentDiameter * s.filamentDiameter;
    for (std::size_t k = 0; k < doc.palette.size(); ++k) {
        const double v = k < volumes.size() ? volumes[k] : 0;
        const double p = k < purge.size() ? purge[k] : 0;
        // Unused filaments get no row, so a row's position is not its palette index; the id ties
        // them together.
        if (!(v > 0 || p > 0)) continue;
        // Turns grams per cubic centimetre into grams per cubic millimetre: a volume of 1000 at
        // 1.24 weighs 1.24 grams.
        const double d = filament_density(s, doc.palette[k]) / 1000;
        rows.push_back({doc.palette[k].id, v, d * v, v / section / 1000, d * p});
    }
    return rows;
}

double purge_grams(const model::ModelDoc& doc, const PrintSettings& s,
                   const std::vector<double>& purge) {
    double grams = 0;
    // Stops at the shorter list, so purge entries beyond the palette are not weighed.
    for (std::size_t k = 0; k < doc.palette.size() && k < purge.size(); ++k) {
        grams += purge[k] * filament_density(s, doc.palette[k]) / 1000;
    }
    return grams;
}

}  // namespace tl::analysis
