// The order of the passes of an analysis, and the merge of the objects into the totals.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "tl-analysis/analysis.hpp"
#include "tl-analysis/bvh.hpp"
#include "tl-analysis/warnings.hpp"
#include "tl-base/number.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

// Starting value for the thinnest wall search, so that the first finite wall replaces it.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Builds the one error text for a stopped run. As an unexpected value it converts to the result
// type of both analyse_object and analyze.
std::unexpected<std::string> cancelled() {
    return std::unexpected(std::string(cancelled_sentence));
}

// Adds the triangles' shell volumes in chunks fixed by the count alone, so the sum is the same
// bits at every thread count.
double shell_sum(const AnalysisMesh& mesh, const Contacts& contacts, std::span<const float> walls,
                 std::uint32_t first, std::uint32_t end, const PrintSettings& s) {
    return parallel::deterministic_reduce(
        first, end, std::uint32_t{4096}, 0.0,
        [&](std::uint32_t begin, std::uint32_t stop, double sum) {
            for (auto t = begin; t < stop; ++t) {
                // The triangle number runs over the whole object's mesh, and contacts and walls
                // use the same number, so a region is chosen by its first and end alone.
                sum += shell_volume(mesh.triangles[t], contacts[t].has_value(), walls[t], s);
            }
            return sum;
        },
        [](double a, double b) { return a + b; });
}

using PaintedShells = std::array<double, 32>;

// The shell volumes of a region's triangles painted with another filament than the region's,
// per painted filament, in the same fixed chunks as `shell_sum`.
PaintedShells painted_shell_sums(const AnalysisMesh& mesh, const Contacts& contacts,
                                 std::span<const float> walls, std::uint32_t first,
                                 std::uint32_t end, const model::ModelRegion& region,
                                 const PrintSettings& s) {
    // The paint is read without a test, so the caller must have checked that the region has any.
    const auto& paint = *region.paint;
    return parallel::deterministic_reduce(
        first, end, std::uint32_t{4096}, PaintedShells{},
        [&](std::uint32_t begin, std::uint32_t stop, PaintedShells sums) {
            for (auto t = begin; t < stop; ++t) {
                // Paint is stored per region while t counts across the object's mesh. With first
                // at 500, triangle 503 reads paint entry 3.
                const std::size_t local = t - first;
                // A paint list shorter than the region leaves the remaining triangles with the
                // region's own filament.
                if (local >= paint.size()) continue;
                const std::uint16_t painted = paint[local];
                // 0xFFFF counts as unpainted. Paint equal to the region's filament, or numbered 32
                // and up, gets no sum either, so its shell stays in the region's own share.
                if (painted == 0xFFFF || painted == region.filament || painted >= sums.size())
                    continue;
                sums[painted] += shell_volume(mesh.triangles[t], contacts[t].has_value(), walls[t], s);
            }
            return sums;
        },
        [](PaintedShells a, const PaintedShells& b) {
            for (std::size_t k = 0; k < a.size(); ++k) a[k] += b[k];
            return a;
        });
}

// Sums over one object's triangles. A feature of 0xFFFF means that no feature could be named.
struct Walked {
    double overhang_area = 0;
    double thin_wall_area = 0;
    double bed_contact_area = 0;
    double thinnest = infinity;
    std::uint16_t thinnest_feature = 0xFFFF;
    std::uint16_t overhang_feature = 0xFFFF;
};

// Fills the overlay of the object's regions and sums its areas, in mesh order.
Walked walk_regions(const model::ModelDoc& doc, const AnalysisMesh& mesh,
                    std::span<const TriangleClass> classes, std::span<const float> walls,
                    const PrintSettings& s, PrintAnalysis& out) {
    Walked w;
    std::map<std::uint16_t, double> feature_overhang;
    for (std::size_t k = 0; k < mesh.regions.size(); ++k) {
        const auto r = mesh.regions[k];
        const auto& region = doc.regions[r];
        const std::uint32_t first = mesh.region_starts[k];
        const std::uint32_t end = mesh.region_starts[k + 1];
        // The overlays are indexed by the document's region number r, not by the position k in
        // this mesh. Their rows must already have the region's triangle count, which analyze sees
        // to, because nothing here resizes them.
        auto& bytes = out.overhang[r];
        auto& thick = out.thickness[r];
        for (std::uint32_t t = first; t < end; ++t) {
            const std::size_t local = t - first;
            bytes[local] = classes[t].overhang;
            thick[local] = walls[t];
            const double a = mesh.triangles[t].area;
            const std::uint16_t f =
                local < region.feature_refs.size() ? region.feature_refs[local] : 0xFFFF;
            // Bed contact is tested first, so a triangle resting on the bed adds nothing to the
            // overhang area, whatever its overhang class. The overlay byte above still keeps that
            // class.
            if (classes[t].bed_contact == 1) {
                w.bed_contact_area += a;
            } else if (classes[t].overhang != 0) {
                w.overhang_area += a;
                feature_overhang[f] += a;
            }
            const double wall = walls[t];
            if (wall < s.minWall) w.thin_wall_area += a;
            // The strict comparison lets the earliest triangle in mesh order keep a tie, and a NaN
            // wall is passed over here and in the thin wall test.
            if (wall < w.thinnest) {
                w.thinnest = wall;
                w.thinnest_feature = f;
            }
        }
    }
    std::optional<std::pair<std::uint16_t, double>> top;
    for (const auto& [feature, area] : feature_overhang) {
        // Ascending keys: an equal area replaces the earlier one, so the higher reference wins.
        if (!top || num::total_order(area, top->second) >= 0) top = {feature, area};
    }
    // The feature is named only when it holds at least half of the overhang. Areas of 4 and 6 name
    // the second, as 6 >= 5, while 4, 3 and 3 name none, as 4 < 5.
    if (top && top->second >= 0.5 * w.overhang_area) w.overhang_feature = top->first;
    return w;
}

// Runs every pass for one object, each feeding the next, and writes the object's overlay rows into
// out on the way. On an error or a stop those rows may already be filled, so the caller has to
// drop out as a whole.
std::expected<ObjectAnalysis, std::string> analyse_object(const model::ModelDoc& doc,
                                                          const AnalysisMesh& mesh,
                                                          const PrintSettings& s,
                                                          const LayerPlan& plan,
                                                          const CancelCheck& cancel,
                                                          PrintAnalysis& out) {
    ObjectAnalysis result;
    Summary& sum = result.summary;
    Contacts contacts;
    std::vector<float> walls;
    {
        // The tree serves only the contact and thickness passes, and this block frees it before
        // the later ones. Contacts come first because the thickness pass reads them.
        const auto bvh = TriangleBvh::build(mesh);
        auto c = contact_pass(mesh, bvh, cancel);
        if (!c) return std::unexpected(c.error());
        contacts = std::move(*c);
        auto w = thickness_pass(mesh, bvh, contacts, cancel);
        if (!w) return std::unexpected(w.error());
        walls = std::move(*w);
    }
    if (asks_to_stop(cancel)) return cancelled();

    // The bed is taken at the object's own lowest point, not at zero. A lowest point of 5 with a
    // tolerance of 0.1 gives a level of 5.1.
    const double bed_level = mesh.bounds.min[2] + s.bedTolerance;
    const double sin_angle = std::sin(s.overhangAngle * (std::numbers::pi / 180));
    std::vector<TriangleClass> classes(mesh.triangles.size());
    // Each block writes only its own entries of the presized vector, so no lock is needed. The
    // caller's cancel check is not passed in; it is next asked after the bodies are counted.
    parallel::parallel_costly_blocks(
        classes.size(), 4096, parallel::Cancel(), [&](std::size_t first, std::size_t last) {
            for (auto t = first; t < last; ++t) {
                classes[t] = classify_triangle(mesh.triangles[t], contacts[t].has_value(),
                                               bed_level, sin_angle, s.overhangAngle);
            }
        });
    const Walked walked = walk_regions(doc, mesh, classes, walls, s, out);
    sum.overhangArea = walked.overhang_area;
    sum.thinWallArea = walked.thin_wall_area;
    sum.bedContactArea = walked.bed_contact_area;
    // With no finite wall the search still holds infinity, and the minimum thickness is then left
    // unset.
    if (std::isfinite(walked.thinnest)) sum.minThickness = walked.thinnest;
    result.thinnest_feature = walked.thinnest_feature;
    result.overhang_feature = walked.overhang_feature;

    const auto welded = weld_corners(mesh, doc);
    const auto lowest = body_lowest_points(mesh, welded, contacts);
    sum.bodies = static_cast<std::uint32_t>(lowest.size());
    // The comparison adds 0 or 1. A body floats when its lowest point lies strictly above the same
    // bed level that the triangles were classified with.
    for (double low : lowest) sum.floatingBodies += low > bed_level;
    if (asks_to_stop(cancel)) return cancelled();

    const double h = mesh.bounds.max[2] - mesh.bounds.min[2];
    sum.height = h;
    const std::uint64_t n = layer_count(mesh, plan);
    {
        std::vector<std::uint8_t> bed(classes.size());
        for (std::size_t t = 0; t < classes.size(); ++t) bed[t] = classes[t].bed_contact;
        auto areas = layer_areas(mesh, welded, contacts, bed, plan, n, s, cancel);
        if (!areas) return std::unexpected(areas.error());
        auto sets = layer_filaments(mesh, doc, plan, n, cancel);
        if (!sets) return std::unexpected(sets.error());
        // Last chance to stop before the records are filled, since that loop takes no cancel
        // check.
        if (asks_to_stop(cancel)) return cancelled();
        result.records.resize(static_cast<std::size_t>(n));
        parallel::parallel_elements(result.records.size(), 256, [&](std::size_t i) {
            // A layer past the end of the filament sets gets an empty set, 0, rather than a read
            // out of range.
            result.records[i] = layer_record(s, *areas, i, plan, i < sets->size() ? (*sets)[i] : 0);
        });
        for (double a : areas->area) result.largest_layer_area = std::max(result.largest_layer_area, a);
    }

    result.filament_volumes.assign(doc.palette.size(), 0.0);
    for (std::size_t k = 0; k < mesh.regions.size(); ++k) {
        const auto& region = doc.regions[mesh.regions[k]];
        const double shells =
            shell_sum(mesh, contacts, walls, mesh.region_starts[k], mesh.region_starts[k + 1], s);
        // The absolute value keeps the sign of the mesh volume from turning the material negative.
        const double v = std::abs(region.mesh.volume());
        // Shells can't use more than the solid holds. Shells of 12 in a volume of 10 count as 10
        // and leave no infill; shells of 4 leave 6, which at a density of 0.15 adds 0.9. A NaN
        // shell sum is passed on as it is.
        const double used = std::isnan(shells) || std::isnan(v) ? shells : std::min(shells, v);
        sum.volume += v;
        // Painted triangles print their shell in the painted filament; the infill inside stays
        // the region's own, as a slicer prints a painted model.
        double own = used;
        // The test on shells also guards the division below, and it fails for NaN.
        if (region.paint && shells > 0) {
            const auto painted = painted_shell_sums(mesh, contacts, walls, mesh.region_starts[k],
                                                    mesh.region_starts[k + 1], region, s);
            // Paint numbered beyond the palette has no slot, so its part stays in own.
            for (std::size_t f = 0; f < painted.size() && f < result.filament_volumes.size(); ++f) {
                if (!(painted[f] > 0)) continue;
                // Scales the painted part by the same cap as the whole. With shells of 12 cut to
                // 10, a painted 3 becomes 2.5 and own drops to 7.5, so the shares still add up to
                // used.
                const double share = used * (painted[f] / shells);
                result.filament_volumes[f] += share;
                own -= share;
            }
        }
        if (region.filament < result.filament_volumes.size())
            result.filament_volumes[region.filament] += own + s.sparseInfillDensity * (v - used);
    }

    // Estimates this object as if printed alone. The purge amounts it returns are needed by the
    // filament rows and the purge weight below.
    auto estimated = print_estimate(s, plan, result.records, doc.palette.size(), cancel);
    if (!estimated) return std::unexpected(estimated.error());
    const PrintEstimate& estimate = *estimated;
    // The reported count comes from the object's height and the settings, not from n, which
    // follows the shared plan.
    sum.layers = reported_layers(h, s);
    sum.filaments = filament_use_rows(doc, s, result.filament_volumes, estimate.purge);
    sum.purgeGrams = purge_grams(doc, s, estimate.purge);
    sum.printTime = estimate.print_time;
    sum.colorChanges = estimate.color_changes;
    sum.colorChangeLayers = estimate.color_change_layers;
    return result;
}

}  // namespace

// Checks the input, analyses the objects one after another, then merges them into the totals. Any
// error or stop returns the error alone, without a partial result. Object warnings come in object
// order, with the colour change sentence last.
std::expected<PrintAnalysis, std::string> analyze(const model::ModelDoc& doc,
                                                  const PrintSettings& s,
                                                  const CancelCheck& cancel,
                                                  std::optional<std::span<const std::string>> names) {
    if (auto ok = s.check(); !ok) return std::unexpected(ok.error());
    if (auto ok = doc.validate(); !ok) return std::unexpected(ok.error());

    PrintAnalysis out;
    out.overhang.reserve(doc.regions.size());
    out.thickness.reserve(doc.regions.size());
    // Every region gets a row, even one that no object's mesh reaches. Such a row keeps its zeros
    // for overhang and infinity for thickness.
    for (const auto& region : doc.regions) {
        out.overhang.emplace_back(region.mesh.triangles.size(), std::uint8_t{0});
        out.thickness.emplace_back(region.mesh.triangles.size(),
                                   std::numeric_limits<float>::infinity());
    }
    // One plan serves all objects, so record i means the same layer in each of them. The merge by
    // index below depends on this.
    const LayerPlan plan = layer_plan(doc, s);

    std::vector<ObjectAnalysis> kept;
    for (std::size_t o = 0; o < doc.objects.size(); ++o) {
        if (asks_to_stop(cancel)) return cancelled();
        auto mesh = AnalysisMesh::build(doc, static_cast<std::uint16_t>(o));
        if (!mesh) {
            // An empty summary holds the place, so that out.objects keeps the same indices as
            // doc.objects. The object adds no warnings and nothing to the totals.
            out.objects.push_back(Summary{});
            continue;
        }
        auto object = analyse_object(doc, *mesh, s, plan, cancel, out);
        if (!object) return std::unexpected(object.error());
        for (auto& w : object_warnings(doc, s, o, *object, names)) out.warnings.push_back(std::move(w));
        out.objects.push_back(object->summary);
        // Moved last, because the warnings and the summary above still read the object.
        kept.push_back(std::move(*object));
    }
    if (asks_to_stop(cancel)) return cancelled();

    Summary& total = out.total;
    std::vector<LayerRecord> merged;
    std::vector<double> volumes(doc.palette.size(), 0.0);
    for (const auto& object : kept) {
        // The merged list grows to the longest object. With 100 and 40 layers it has 100, and only
        // the first 40 hold both.
        if (object.records.size() > merged.size()) merged.resize(object.records.size());
        for (std::size_t i = 0; i < object.records.size(); ++i) {
            merged[i].time += object.records[i].time;
            merged[i].path_length += object.records[i].path_length;
            merged[i].overhead += object.records[i].overhead;
            // Sets are joined bit by bit, so a filament that two objects use in the same layer
            // counts once: 01 and 10 give 11, while 01 and 01 stay 01.
            merged[i].filaments |= object.records[i].filaments;
        }
        // Both lists were sized from the same palette, so k is valid in each.
        for (std::size_t k = 0; k < volumes.size(); ++k) volumes[k] += object.filament_volumes[k];
        const Summary& o = object.summary;
        total.volume += o.volume;
        total.overhangArea += o.overhangArea;
        total.thinWallArea += o.thinWallArea;
        total.bedContactArea += o.bedContactArea;
        total.bodies += o.bodies;
        total.floatingBodies += o.floatingBodies;
        // Height and layers take the largest object, while volumes, areas and body counts add up.
        total.height = std::max(total.height, o.height);
        total.layers = std::max(total.layers, o.layers);
        // Objects without a measured thickness are skipped, so the total stays unset if none has
        // one.
        if (o.minThickness && (!total.minThickness || *o.minThickness < *total.minThickness))
            total.minThickness = o.minThickness;
    }
    // Time, purge and colour changes are estimated anew from the merged layers instead of adding
    // up the objects' own estimates, which were each made as if the object were printed alone.
    auto estimated = print_estimate(s, plan, merged, doc.palette.size(), cancel);
    if (!estimated) return std::unexpected(estimated.error());
    const PrintEstimate& estimate = *estimated;
    total.filaments = filament_use_rows(doc, s, volumes, estimate.purge);
    total.purgeGrams = purge_grams(doc, s, estimate.purge);
    total.printTime = estimate.print_time;
    total.colorChanges = estimate.color_changes;
    total.colorChangeLayers = estimate.color_change_layers;
    if (auto sentence = color_change_sentence(total, estimate.color_change_time))
        out.warnings.push_back(std::move(*sentence));
    return out;
}

}  // namespace tl::analysis
