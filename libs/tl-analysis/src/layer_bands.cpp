// Layer numbering and the skin, bridge and top areas spread over layers by difference lists.

#include <algorithm>
#include <cmath>

#include "tl-analysis/layers.hpp"
#include "tl-base/number.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

// Keeps a saturated layer number from wrapping round to 0.
std::uint64_t sat_add_one(std::uint64_t v) {
    return v == UINT64_MAX ? v : v + 1;
}

// Finds the layer that holds height m and clamps it to the last one. With both heights at 0.2, m =
// 0.5 gives floor(1.5) + 1 = 2. n must be at least 1, or n - 1 wraps.
std::uint64_t single_layer(double m, const LayerPlan& plan, std::uint64_t n) {
    const double f = plan.first_layer;
    if (m < f) return 0;
    return std::min(sat_add_one(num::saturating_cast<std::uint64_t>(std::floor((m - f) / plan.layer_height))),
                    n - 1);
}

// Triangles per chunk of the band sums. Fixed by the triangle count alone, so the chunks and
// the order they are added in, and with them every bit of the sums, are the same at any thread
// count; at most 32 chunks bound the memory of the per-chunk lists.
std::size_t band_chunk(std::size_t triangles) {
    // For 100000 triangles the floor of 4096 applies and gives 25 chunks.
    return std::max<std::size_t>(4096, (triangles + 31) / 32);
}

}  // namespace

double layer_centre(std::uint64_t i, const LayerPlan& plan) {
    if (i == 0) return plan.first_layer / 2;
    // Layer 1 starts at the top of the first layer, so its centre is half a layer height above
    // that.
    return plan.first_layer + (static_cast<double>(i) - 0.5) * plan.layer_height;
}

// Returns the inclusive range of layers whose centres lie between low and high, or nothing if the
// interval falls between two centres. n must be at least 1.
std::optional<std::pair<std::uint64_t, std::uint64_t>> layers_centred_in(double low, double high,
                                                                         const LayerPlan& plan,
                                                                         std::uint64_t n) {
    const double f = plan.first_layer;
    const double h = plan.layer_height;
    if (high < f / 2) return std::nullopt;
    // Inverts layer_centre, rounding up for the first layer and down for the last. With both
    // heights at 0.2, the interval 0.35 to 0.75 gives ceil(1.25) = 2 and floor(3.25) = 3, whose
    // centres are 0.5 and 0.7.
    const std::uint64_t first =
        low <= f / 2 ? 0
                     : std::max<std::uint64_t>(
                           num::saturating_cast<std::uint64_t>(std::ceil((low - f) / h + 0.5)), 1);
    const std::uint64_t last =
        high >= f + h / 2
            ? std::min(num::saturating_cast<std::uint64_t>(std::floor((high - f) / h + 0.5)), n - 1)
            : 0;
    // Between the same two centres, 0.52 to 0.68 gives first 3 and last 2, so no layer is hit. An
    // interval above the last layer ends here too.
    if (last < first) return std::nullopt;
    return std::pair{first, last};
}

// Always yields at least one layer, so a flat triangle between two centres still has somewhere to
// put its area.
std::pair<std::uint64_t, std::uint64_t> layer_range(double low, double high, const LayerPlan& plan,
                                                    std::uint64_t n) {
    if (auto range = layers_centred_in(low, high, plan, n)) return *range;
    const auto one = single_layer((low + high) / 2, plan, n);
    return {one, one};
}

std::uint64_t layer_count(const AnalysisMesh& mesh, const LayerPlan& plan) {
    const double height = mesh.bounds.max[2] - mesh.bounds.min[2];
    // Treats a height within rounding of the first layer as one layer, which also covers a flat
    // mesh.
    if (height <= plan.first_layer + 1e-9) return 1;
    return num::saturating_cast<std::uint64_t>(
               std::ceil((height - plan.first_layer) / plan.layer_height - 1e-6)) +
           1;
}

// Each triangle writes just two entries per band, however many layers it spans; the running sums
// at the end turn these entries into areas per layer. n must be at least 1.
std::array<std::vector<double>, 3> layer_bands(
    const AnalysisMesh& mesh, std::span<const std::optional<std::uint32_t>> contacts,
    std::span<const std::uint8_t> bed_contact, const LayerPlan& plan, std::uint64_t n,
    const PrintSettings& settings) {
    const double h = plan.layer_height;
    const double top_thickness = settings.topShellLayers * settings.layerHeight;
    const double bottom_thickness = settings.bottomShellLayers * settings.layerHeight;
    const double base = mesh.bounds.min[2];
    const std::size_t count = mesh.triangles.size();
    const std::size_t chunk = band_chunk(count);
    const std::size_t chunks = std::max<std::size_t>(1, (count + chunk - 1) / chunk);
    // The extra entry takes the closing subtraction at last + 1, which reaches n when a band ends
    // in the top layer.
    const std::size_t entries = static_cast<std::size_t>(n) + 1;

    // Per chunk: solid, bridge and top difference lists side by side.
    std::vector<std::vector<double>> lists(chunks);
    parallel::parallel_tasks(chunks, [&](std::size_t c) {
        std::vector<double> diff(3 * entries, 0.0);
        auto add = [&](int list, double v, double low, double high) {
            const auto [first, last] = layer_range(low, high, plan, n);
            // The value is spread evenly: 6 over layers 2 to 4 adds 2 at entry 2 and takes 2 away
            // at entry 5.
            const double share = v / static_cast<double>(last - first + 1);
            diff[list * entries + first] += share;
            diff[list * entries + last + 1] -= share;
        };
        const std::size_t end = std::min(count, (c + 1) * chunk);
        for (std::size_t t = c * chunk; t < end; ++t) {
            const MeshTriangle& tri = mesh.triangles[t];
            if (tri.area == 0 || (t < contacts.size() && contacts[t])) continue;
            double z_low = tri.corners[0][2];
            double z_high = z_low;
            for (int k = 1; k < 3; ++k) {
                z_low = std::min(z_low, static_cast<double>(tri.corners[k][2]));
                z_high = std::max(z_high, static_cast<double>(tri.corners[k][2]));
            }
            // The plan measures heights from the bottom of the mesh, not from the model's origin.
            z_low -= base;
            z_high -= base;
            const double nz = tri.normal[2];
            // The triangle's area as seen from above, which is what a horizontal layer has to
            // cover.
            const double a = tri.area * std::fabs(nz);
            if (nz > 1e-6) {
                // Skin lies below an upward face. The factor is the number of plan layers the skin
                // fills, so five layers' worth of thickness adds 5 * a in total.
                add(0, a * top_thickness / h, z_low - top_thickness, z_high);
                // The lowest skin layer sits one shell thickness below the surface and is counted
                // as bridge.
                add(1, a, z_low - top_thickness, z_high - top_thickness);
                add(2, a, z_low - h, z_high);
            } else if (nz < -1e-6) {
                add(0, a * bottom_thickness / h, z_low, z_high + bottom_thickness);
                // A downward face on the bed is supported there, so it adds skin but no bridge.
                if (!(t < bed_contact.size() && bed_contact[t])) add(1, a, z_low, z_high);
            }
        }
        // Each task fills only its own slot, so no lock is needed.
        lists[c] = std::move(diff);
    });

    std::array<std::vector<double>, 3> out;
    for (int list = 0; list < 3; ++list) {
        auto& values = out[list];
        values.resize(static_cast<std::size_t>(n));
        double run = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            double entry = 0;
            for (const auto& diff : lists) entry += diff[list * entries + i];
            run += entry;
            // Rounding can leave the sum slightly below zero. Only the stored value is clamped;
            // run keeps its exact course so that later layers are not shifted.
            values[i] = run < 0 ? 0 : run;
        }
    }
    return out;
}

}  // namespace tl::analysis
