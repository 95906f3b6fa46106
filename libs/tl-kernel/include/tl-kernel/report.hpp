// The last stage of a build: evaluated objects meshed into model regions with a feature
// reference and an optional paint entry per triangle, measured, warned about, assembled into a
// checked model document and described by the build report; and a built model united back
// into one closed mesh for export.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tl-kernel/spec.hpp"
#include "tl-kernel/values.hpp"
#include "tl-model/model.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

// The text every build writes into `Report::engine`.
std::string engine_name();

// ---- region meshes -------------------------------------------------------------------------

// What a source id stands for: a feature reference (no_index: none) and a paint filament.
struct SourceLookup {
    std::uint16_t feature = no_index;
    std::optional<std::uint16_t> paint;
};
using SourceLookupFn = std::function<SourceLookup(std::uint32_t)>;

// The lookup of one object: its origins' step numbers through the object's feature refs.
SourceLookupFn object_lookup(const SourceOrigins& origins,
                             std::span<const std::uint16_t> feature_refs);

// One solid as one region: vertices split by extra properties welded back, per-run feature
// references and paint (paint in the region's own filament is not written), and connected
// pieces enclosing at most 1e-6 mm^3 removed. Evaluates the solid; no failure of its own.
model::ModelRegion mesh_region(const solid::Solid& solid, std::uint16_t object,
                               std::uint16_t filament, const SourceLookupFn& lookup);

// ---- report --------------------------------------------------------------------------------

// Volume, area, bodies and box of an object's united parts (pieces of at most 1e-6 mm^3
// dropped); "this operation removed all material" when nothing is left. The first success is
// kept on the object, and later calls on the same object return it without any work.
[[nodiscard]] std::expected<ObjectMeasure, std::string> measure_object(const EvaluatedObject& object,
                                                         const solid::ExecutionContext& context);
// The same measure, not kept. Parts that only touch (filaments never overlap) are measured
// without a Boolean: their own pieces, less the faces they share, joined where they share
// one. Where that is not clear-cut (faces facing each other that nearly but not quite
// coincide, a contact too small to tell from rounding) it unites them as `measure_united`
// does. Cost: O(n) for the pieces plus a scan of the triangles where pieces' boxes meet.
[[nodiscard]] std::expected<ObjectMeasure, std::string> measure_parts(const EvaluatedObject& object,
                                                        const solid::ExecutionContext& context);
// The same measure from the Boolean union of the parts: a whole-object Boolean.
[[nodiscard]] std::expected<ObjectMeasure, std::string> measure_united(const EvaluatedObject& object,
                                                         const solid::ExecutionContext& context);

// The model document and its report, or the first failure: the modelling limit, an object's
// measure, cancellation, then the document's own check.
BuildOutput build_report(const KernelSpec& spec,
                         std::span<const std::shared_ptr<const EvaluatedObject>> objects,
                         const solid::ExecutionContext& context);

// A feature entry as its report JSON object.
json::Value feature_entry_json(const FeatureReportEntry& entry);

// A copy of every name, in order.
std::vector<std::string> clone_names(std::span<const std::string> names);

// ---- export --------------------------------------------------------------------------------

// The model's regions (only those of `object` when given) as solids united into one closed
// mesh: "The model has no such object." when none is left; a region's or the union's sentence.
[[nodiscard]] std::expected<model::Mesh, std::string> object_mesh(const model::ModelDoc& model,
                                                    std::optional<std::uint16_t> object);

}  // namespace tl::kernel
