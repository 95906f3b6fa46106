// The filaments of every layer: spans of layers per filament, merged and applied.

#include <algorithm>
#include <cmath>

#include "tl-analysis/layers.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

// Both ends are inclusive. The order ignores last, which is harmless because merging takes the
// larger end.
struct Span {
    std::uint32_t filament;
    std::uint64_t first;
    std::uint64_t last;
    friend bool operator<(const Span& a, const Span& b) {
        return a.filament != b.filament ? a.filament < b.filament : a.first < b.first;
    }
};

}  // namespace

std::vector<std::uint32_t> layer_filaments(const AnalysisMesh& mesh, const model::ModelDoc& document,
                                           const LayerPlan& plan, std::uint64_t n) {
    // As no cancel check is passed in, the result is expected to hold a value and is not tested.
    return *layer_filaments(mesh, document, plan, n, CancelCheck());
}

std::expected<std::vector<std::uint32_t>, std::string> layer_filaments(
    const AnalysisMesh& mesh, const model::ModelDoc& document, const LayerPlan& plan,
    std::uint64_t n, const CancelCheck& cancel) {
    // The check is asked only here and after the parallel pass, so a stop during that pass takes
    // effect once all regions are done.
    if (asks_to_stop(cancel)) return std::unexpected(std::string(cancelled_sentence));
    // At least one layer is needed, because layers_centred_in computes n - 1.
    n = std::max<std::uint64_t>(n, 1);
    std::vector<std::uint32_t> sets(static_cast<std::size_t>(n), 0);
    const double base = mesh.bounds.min[2];
    std::vector<std::vector<Span>> per_region(mesh.regions.size());
    parallel::parallel_tasks(mesh.regions.size(), [&](std::size_t k) {
        const auto& region = document.regions[mesh.regions[k]];
        auto& spans = per_region[k];
        // region_starts needs one entry more than there are regions, to close the last one.
        for (std::uint32_t t = mesh.region_starts[k]; t < mesh.region_starts[k + 1]; ++t) {
            const auto& c = mesh.triangles[t].corners;
            const double low = std::min({c[0][2], c[1][2], c[2][2]}) - base;
            const double high = std::max({c[0][2], c[1][2], c[2][2]}) - base;
            // A triangle that crosses no layer centre marks nothing here, unlike in layer_bands,
            // where it falls back to a single layer.
            const auto layers = layers_centred_in(low, high, plan, n);
            if (!layers) continue;
            const auto [first, last] = *layers;
            // The region's own filament is recorded even for a painted triangle; paint adds a
            // second span beside it. The value 0xFFFF adds none.
            spans.push_back({region.filament, first, last});
            if (region.paint) {
                const std::size_t local = t - mesh.region_starts[k];
                if (local < region.paint->size()) {
                    const std::uint16_t painted = (*region.paint)[local];
                    if (painted != 0xFFFF && painted != region.filament) {
                        spans.push_back({painted, first, last});
                    }
                }
            }
        }
        std::sort(spans.begin(), spans.end());
    });
    if (asks_to_stop(cancel)) return std::unexpected(std::string(cancelled_sentence));
    std::vector<Span> spans;
    for (auto& r : per_region) spans.insert(spans.end(), r.begin(), r.end());
    // Regions can share a filament, so their sorted lists must be sorted again as one before
    // merging.
    std::sort(spans.begin(), spans.end());
    std::size_t i = 0;
    while (i < spans.size()) {
        Span merged = spans[i++];
        // The + 1 also joins spans that merely touch: 2 to 4 and 5 to 7 become 2 to 7. Merging
        // first means each layer's bit is set once per merged span, not once per triangle.
        while (i < spans.size() && spans[i].filament == merged.filament &&
               spans[i].first <= merged.last + 1) {
            merged.last = std::max(merged.last, spans[i].last);
            ++i;
        }
        if (merged.filament >= 32) continue;  // outside any palette a document may have
        for (std::uint64_t layer = merged.first; layer <= merged.last; ++layer) {
            sets[layer] |= std::uint32_t{1} << merged.filament;
        }
    }
    return sets;
}

}  // namespace tl::analysis
