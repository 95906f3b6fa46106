// The build report: regions meshed in parallel while the objects are measured, the notices,
// the volume per filament and the checked model document.
#include "tl-kernel/report.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "tl-kernel/regions.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-parallel/loops.hpp"

#ifndef QM_APPLICATION_VERSION
#define QM_APPLICATION_VERSION "0.0.0"
#endif

namespace tl::kernel {
namespace {

// Turns evaluated objects into a report and a model document, or into one failure message. The
// modelling limits are checked first; then one branch meshes a region per object and filament
// while the other measures the objects, each filling its own results. After both have finished, a
// measuring error or a cancellation ends the build. The document is assembled and validated before
// the report is filled from the measures, the spec and the document's triangle count. Objects,
// their spec entries and their measures are matched by index throughout.
constexpr double modelling_limit = 20000;

// Adding 0.0 turns a negative zero into a plain one: -0.0004 rounds to -0, which would otherwise
// be written with its sign.
double r3(double v) {
    return std::round(v * 1000) / 1000 + 0.0;
}
double r2(double v) {
    return std::round(v * 100) / 100 + 0.0;
}
// A NaN gives way to the other value, so the result is NaN only when both are.
double nan_min(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
double nan_max(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

json::Value triple(const std::array<double, 3>& v) {
    json::Value out = json::Value::array();
    for (double x : v) out.push(r3(x));
    return out;
}

// Empty when the object has no parts, which lets the limit check pass over it.
std::optional<solid::Box> parts_box(const EvaluatedObject& object) {
    std::optional<solid::Box> box;
    for (const auto& part : object.parts)
        if (part) box = box ? box_union(*box, part->bounds) : part->bounds;
    return box;
}

// The limit itself is allowed: a coordinate of exactly 20000 passes.
bool beyond_limit(const solid::Box& box) {
    for (double v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        if (std::abs(v) > modelling_limit) return true;  // NaN compares false
    return false;
}

// `part` is borrowed from the evaluated object, which has to stay alive until meshing ends.
struct RegionEntry {
    std::uint16_t object;
    std::uint16_t filament;
    const PartSolid* part;
};

}  // namespace

std::string engine_name() {
    return std::string("Quillmere solid engine ") + QM_APPLICATION_VERSION;
}

std::vector<std::string> clone_names(std::span<const std::string> names) {
    return {names.begin(), names.end()};
}

// Copies and box are written together or not at all, and `noEffect` appears only when true, so a
// missing key means false.
json::Value feature_entry_json(const FeatureReportEntry& entry) {
    json::Value out = json::Value::object();
    out.add("id", entry.id);
    out.add("op", entry.op);
    if (entry.has_bounds) {
        out.add("copies", entry.copies);
        out.add("min", triple(entry.min));
        out.add("max", triple(entry.max));
    }
    if (entry.no_effect) out.add("noEffect", true);
    return out;
}

BuildOutput build_report(const KernelSpec& spec,
                         std::span<const std::shared_ptr<const EvaluatedObject>> objects,
                         const solid::ExecutionContext& context) {
    for (const auto& object : objects)
        if (auto box = parts_box(*object); box && beyond_limit(*box))
            return BuildOutput::failed("the mesh is outside the modeling limits");

    if (context.is_cancelled()) return BuildOutput::failed(std::string(cancelled_sentence));
    // The order of entries, by object and then filament, becomes the order of the document's
    // regions. Each task writes only its own slot, so scheduling cannot change it.
    std::vector<RegionEntry> entries;
    for (std::size_t o = 0; o < objects.size(); ++o)
        for (std::size_t f = 0; f < objects[o]->parts.size(); ++f)
            if (objects[o]->parts[f])
                entries.push_back({static_cast<std::uint16_t>(o), static_cast<std::uint16_t>(f),
                                   objects[o]->parts[f].get()});

    std::vector<model::ModelRegion> regions(entries.size());
    std::vector<ObjectMeasure> measures;
    std::optional<std::string> failure;
    // The branches write to separate variables, and none of these is read until both have joined.
    parallel::parallel_invoke(
        [&] {
            parallel::parallel_tasks(entries.size(), [&](std::size_t i) {
                // A cancelled run leaves the rest unmeshed; the check after the join answers.
                if (context.is_cancelled()) return;
                const RegionEntry& e = entries[i];
                // `at` throws if the spec has fewer objects than were evaluated.
                const auto lookup = object_lookup(*objects[e.object]->origins,
                                                  spec.objects.at(e.object).feature_refs);
                regions[i] = mesh_region(e.part->solid, e.object, e.filament, lookup);
            });
        },
        [&] {
            for (const auto& object : objects) {
                // Objects are measured in order and the first error stops the loop, so
                // `measures[i]` belongs to `objects[i]`.
                auto measure = measure_object(*object, context);
                if (!measure) {
                    failure = std::move(measure.error());
                    return;
                }
                measures.push_back(std::move(*measure));
            }
        });
    if (failure) return BuildOutput::failed(std::move(*failure));
    if (context.is_cancelled()) return BuildOutput::failed(std::string(cancelled_sentence));

    model::ModelDoc doc;
    doc.palette = spec.palette;
    for (const auto& object : spec.objects) doc.objects.push_back({object.name});
    doc.features = clone_names(spec.feature_ids);
    // A region can lose all its triangles to sliver removal; such regions are left out before the
    // document is validated.
    for (auto& region : regions)
        if (!region.mesh.triangles.empty()) doc.regions.push_back(std::move(region));
    if (auto valid = doc.validate(); !valid) return BuildOutput::failed(std::move(valid.error()));

    Report report;
    report.engine = engine_name();
    const double inf = std::numeric_limits<double>::infinity();
    std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const auto& m : measures)
        for (int a = 0; a < 3; ++a) {
            lo[a] = nan_min(lo[a], m.min[a]);
            hi[a] = nan_max(hi[a], m.max[a]);
        }
    for (int a = 0; a < 3; ++a) {
        lo[a] = r3(lo[a]);
        hi[a] = r3(hi[a]);
    }

    const std::size_t noticed = std::min(measures.size(), spec.objects.size());
    for (std::size_t i = 0; i < noticed; ++i) {
        const ObjectMeasure& m = measures[i];
        std::array<double, 3> size{};
        // Sizes are taken between rounded corners, so they agree with the reported box. The second
        // rounding clears what the subtraction leaves: 0.3 - 0.1 gives 0.19999999999999998, then
        // 0.2.
        for (int a = 0; a < 3; ++a)
            size[a] = std::round((r3(m.max[a]) - r3(m.min[a])) * 1000) / 1000;
        std::vector<std::string> notices;
        if (m.bodies >= 2)
            notices.push_back(fmt::format(
                "{} separate bodies; parts that should connect must overlap.", m.bodies));
        const double low = r3(m.min[2]);
        // Tested on the rounded height in either direction: 0.05 passes, 0.051 and -0.051 give the
        // notice.
        if (std::abs(low) > 0.05)
            notices.push_back(fmt::format(
                "The lowest point is at z = {:.2f} mm; slicers drop the model onto the bed.", low));
        if (size[0] < 0.8 || size[1] < 0.8 || size[2] < 0.8)
            notices.push_back(
                "At least one overall dimension is under 0.8 mm; check it in your slicer.");
        if (size[0] > 250 || size[1] > 250 || size[2] > 250)
            notices.push_back(
                "The model is larger than 250 mm along one axis; check your printer's build "
                "volume.");
        // The object's name is put in front only when the spec has several objects.
        for (auto& notice : notices)
            report.warnings.push_back(spec.objects.size() > 1 ? spec.objects[i].name + ": " + notice
                                                              : std::move(notice));
    }

    // Filament numbers index the palette, and volume of a number beyond it is not counted. Colours
    // are listed only when at least two filaments have volume.
    std::vector<double> totals(spec.palette.size(), 0.0);
    for (const auto& m : measures)
        for (const auto& [filament, volume] : m.filament_volumes)
            if (filament < totals.size()) totals[filament] += volume;
    if (std::count_if(totals.begin(), totals.end(), [](double v) { return v > 0; }) >= 2)
        for (std::size_t f = 0; f < totals.size(); ++f)
            if (totals[f] > 0)
                report.colors.push_back({spec.palette[f].id, std::round(totals[f] * 100) / 100});

    for (const auto& object : objects)
        for (const auto& entry : *object->feature_entries)
            report.features.push_back(feature_entry_json(entry));

    json::Value bounds = json::Value::object();
    json::Value min = json::Value::array(), max = json::Value::array();
    for (int a = 0; a < 3; ++a) {
        min.push(lo[a]);
        max.push(hi[a]);
    }
    bounds.add("min", std::move(min));
    bounds.add("max", std::move(max));
    report.bounds = std::move(bounds);
    report.size = std::array<double, 3>{std::round((hi[0] - lo[0]) * 1000) / 1000 + 0.0,
                                        std::round((hi[1] - lo[1]) * 1000) / 1000 + 0.0,
                                        std::round((hi[2] - lo[2]) * 1000) / 1000 + 0.0};
    double volume = 0, area = 0;
    std::uint64_t bodies = 0;
    // Objects are not united with one another, so two that touch still count as separate bodies
    // and their shared faces stay in the area.
    for (const auto& m : measures) {
        volume += m.volume;
        area += m.area;
        bodies += m.bodies;
    }
    report.volume = r2(volume);
    report.area = r2(area);
    report.bodies = static_cast<std::uint32_t>(bodies);
    report.triangles = static_cast<std::uint32_t>(doc.triangle_count());

    BuildOutput out;
    out.result = BuildOutput::Built{std::move(report), std::move(doc)};
    return out;
}

}  // namespace tl::kernel
