/*
 * Turns each triangle into a z range above the bottom of its object and derives layer counts from
 * those ranges. The ranges gather in one list per palette entry, shared by all objects, so two
 * objects at the same height count a layer once. The tallest object fixes the number of layers,
 * and this must be known before a colour's ranges can be sampled, so the per-colour pass comes
 * after the object loop. Sampling in turn needs ranges that are sorted and disjoint, which
 * merge_spans provides.
 */
#include "export/model_facts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "filament_use.hpp"

namespace quillmere::exports {

namespace {

using Span = std::pair<double, double>;  // lower, upper z above the object's bottom

// Absorbs rounding noise in two places: as millimetres, where a flatter model counts as having no
// layers, and as a fraction of a layer, where a quotient of 49.0000000001 must not become 50.
constexpr double height_epsilon = 1e-9;
constexpr double join_epsilon = 1e-6;

bool valid_height(double height) {
    return height >= min_layer_height && height <= max_layer_height;  // false for NaN
}

// Millimetres to the nearest thousandth, halves away from zero.
double to_thousandths(double extent) {
    return std::round(extent * 1000.0) / 1000.0;
}

// Counts the first layer plus those above it, a started layer as a whole one. For 10 mm with
// layers of 0.2 and a first layer of 0.3 the quotient is 48.5, rounded up to 49, so the answer is
// 50.
std::uint32_t layer_count(double height, double layer, double first) {
    if (height <= height_epsilon) return 0;
    if (first >= height) return 1;
    const double above = std::ceil((height - first) / layer - height_epsilon);
    // Clamping comes before the conversion because casting a double that does not fit the integer
    // type is undefined.
    const double clamped =
        std::clamp(above, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    // The clamp keeps the sum below 2^32 + 1; one more than the largest count stays the largest.
    const auto count = static_cast<std::uint64_t>(clamped) + 1;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// After sorting by lower end one pass is enough: a range either extends the last merged one or
// starts a new one. {3, 4}, {0, 1}, {0.5, 2} become {0, 2}, {3, 4}.
std::vector<Span> merge_spans(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        // The larger upper end wins because a range may lie wholly inside the last one: {1, 2}
        // after {0, 5} must not shorten it.
        if (!merged.empty() && span.first <= merged.back().second + join_epsilon)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

// Sample heights rise with the layer and the ranges ascend, so `next` moves forward and no range
// is looked at again once passed.
std::uint32_t layers_within(const std::vector<Span>& merged, std::uint32_t layers, double layer,
                            double first) {
    std::uint32_t counted = 0;
    std::size_t next = 0;
    for (std::uint32_t l = 0; l < layers && next < merged.size(); ++l) {
        // The middle of the layer: with a first layer of 0.3 and layers of 0.2 the samples are
        // 0.15, 0.4, 0.6. A flat triangle has a range without height, so by itself it counts only
        // where a sample falls exactly on it.
        const double sample = l == 0 ? first / 2.0 : first + (l - 0.5) * layer;
        while (next < merged.size() && merged[next].second < sample) ++next;
        if (next < merged.size() && merged[next].first <= sample) ++counted;
    }
    return counted;
}

}  // namespace

std::expected<records::ModelFacts, std::string> compute_model_facts(
    const tl::model::ModelDoc& model, double layer_height, double first_layer_height) {
    if (!valid_height(layer_height) || !valid_height(first_layer_height))
        return std::unexpected(std::string("Layer heights must be 0.02 to 10 mm."));

    const std::size_t filaments = model.palette.size();
    std::vector<std::vector<Span>> spans(filaments);
    // Grouped first because the bottom of the whole object must be known before a triangle's
    // height can be measured. A region whose object index is past the list adds neither size nor
    // ranges.
    std::vector<std::vector<const tl::model::ModelRegion*>> by_object(model.objects.size());
    for (const auto& region : model.regions)
        if (region.object < by_object.size()) by_object[region.object].push_back(&region);

    records::ModelFacts facts;
    double tallest = 0.0;
    for (std::size_t object = 0; object < by_object.size(); ++object) {
        const auto& regions = by_object[object];
        // Objects without regions are left out, so the facts can list fewer objects than the
        // model.
        if (regions.empty()) continue;
        std::optional<tl::model::Bounds> bounds;
        for (const auto* region : regions) {
            // A region without bounds is passed over; if that holds for all of them, the object is
            // still listed, with size 0 x 0 x 0.
            const auto own = region->mesh.bounds();
            if (!own) continue;
            if (!bounds) {
                bounds = own;
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                bounds->min[axis] = std::min(bounds->min[axis], own->min[axis]);
                bounds->max[axis] = std::max(bounds->max[axis], own->max[axis]);
            }
        }
        std::array<double, 3> size{0.0, 0.0, 0.0};
        double bottom = 0.0;
        if (bounds) {
            for (int axis = 0; axis < 3; ++axis)
                size[axis] = to_thousandths(static_cast<double>(bounds->max[axis]) -
                                            static_cast<double>(bounds->min[axis]));
            bottom = bounds->min[2];
            tallest = std::max(tallest, static_cast<double>(bounds->max[2]) - bottom);
        }
        facts.objects.push_back({model.objects[object].name, size});

        for (const auto* region : regions) {
            const auto& vertices = region->mesh.vertices;
            const auto& triangles = region->mesh.triangles;
            for (std::size_t t = 0; t < triangles.size(); ++t) {
                // Starting from an inverted range lets `low > high` mean that no corner pointed at
                // an existing vertex; such a triangle is skipped.
                double low = std::numeric_limits<double>::infinity();
                double high = -low;
                for (const std::uint32_t corner : triangles[t]) {
                    if (corner >= vertices.size()) continue;
                    const double z = vertices[corner][2];
                    low = std::min(low, z);
                    high = std::max(high, z);
                }
                if (low > high) continue;
                const Span span{low - bottom, high - bottom};
                // The region's filament gets the range even when the triangle is painted; the
                // paint's filament then gets it too.
                if (region->filament < filaments) spans[region->filament].push_back(span);
                if (region->paint && t < region->paint->size()) {
                    const std::uint16_t painted = (*region->paint)[t];
                    if (painted != tl::model::no_index && painted < filaments)
                        spans[painted].push_back(span);
                }
            }
        }
    }

    const std::uint32_t layers = layer_count(tallest, layer_height, first_layer_height);
    const auto used = used_filaments(model);
    // Every palette entry gets a row, in palette order; one without ranges shows 0 layers.
    for (std::size_t f = 0; f < filaments; ++f) {
        const auto merged = merge_spans(std::move(spans[f]));
        facts.colors.push_back(
            {model.palette[f].id, layers_within(merged, layers, layer_height, first_layer_height),
             used[f]});
    }
    facts.layers = layers;
    return facts;
}

}  // namespace quillmere::exports
