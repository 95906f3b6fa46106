// The values the kernel's evaluations hand to one another and keep in the solid cache, and the
// cancellation token of long voxel work.
//
// Solids, parts, tools and evaluated objects are immutable once made and shared by reference
// count between the kernel thread, the pool's threads, later runs and the cache. The only
// later changes are the once-computed measures (`PartSolid::volume`, `positions`), computed at
// most once however many threads ask, concurrent first readers waiting for the one
// computation, and an object's kept `measure`, set by its first successful measure.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/keys.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-model/model.hpp"
#include "tl-model/report.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

using Positions = std::vector<std::array<double, 3>>;

// A list of vertex positions computed on first request and kept.
class OncePositions {
  public:
    OncePositions() = default;
    // Takes over positions already made; a value still being made by another thread must not
    // be moved.
    OncePositions(OncePositions&& other) noexcept : value_(std::move(other.value_)) {
        if (value_) std::call_once(once_, [] {});
    }
    OncePositions& operator=(OncePositions&&) = delete;

    // The positions, made by `make()` on the first call; later calls (and concurrent ones,
    // which wait) return the same list. A `make` that throws leaves them still to be made.
    template <class Make>
    const Positions& get(Make&& make) const {
        std::call_once(once_, [&] { value_ = std::make_shared<const Positions>(make()); });
        return *value_;
    }

  private:
    mutable std::once_flag once_;
    mutable std::shared_ptr<const Positions> value_;
};

// ---- parts and objects ---------------------------------------------------------------------

// The material of one object in one filament.
struct PartSolid {
    solid::Box bounds;  // of the solid, mm
    solid::Solid solid;
    std::uint64_t triangles;  // the solid's triangle count

    PartSolid(solid::Box bounds, solid::Solid solid, std::uint64_t triangles)
        : bounds(bounds), solid(std::move(solid)), triangles(triangles) {}
    // The solid's volume in mm^3, computed on the first call and kept.
    double volume() const;

  private:
    mutable std::once_flag volume_once_;
    mutable double volume_ = 0;
};

// A part for `solid`, or null for an empty solid (one without a bounding box). Evaluates the
// solid for its box and triangle count; the volume waits for its first request.
std::shared_ptr<const PartSolid> part_from_solid(const solid::Solid& solid);

// The report entry of one step.
struct FeatureReportEntry {
    bool has_bounds = false;
    std::uint64_t copies = 0;
    std::array<double, 3> min{};
    std::array<double, 3> max{};
    std::string id;
    std::string_view op;  // "add", "cut", "intersect", "paint" or "blend"
    bool no_effect = false;
};

// Source id → packed origin: bits 32..63 the step's pre-order number, bits 16..31 the paint
// filament, bit 0 set when the triangles are painted.
using SourceOrigins = std::unordered_map<std::uint32_t, std::uint64_t>;

inline std::uint64_t pack_origin(std::uint32_t step, std::uint16_t paint, bool painted) {
    return (static_cast<std::uint64_t>(step) << 32) | (static_cast<std::uint64_t>(paint) << 16) |
           (painted ? 1u : 0u);
}

// What the report reads of an object's united parts (see `measure_object`).
struct ObjectMeasure {
    std::vector<std::pair<std::uint16_t, double>> filament_volumes;
    std::array<double, 3> min{}, max{};
    double volume = 0, area = 0;
    std::uint64_t bodies = 1;
    friend bool operator==(const ObjectMeasure&, const ObjectMeasure&) = default;
};

// An object's measure kept after its first success. Measuring unites the parts, a Boolean over
// the whole object, so a build that resumes an object at its last step reuses it; a failed or
// cancelled measure is not kept and the next build tries again.
class KeptMeasure {
  public:
    KeptMeasure() = default;
    KeptMeasure(KeptMeasure&& other) noexcept : value_(other.kept()) {}
    KeptMeasure& operator=(KeptMeasure&&) = delete;

    // The kept measure, else `make()`'s answer, kept when it is a measure. `make` runs without
    // the lock (it may run parallel work, and a cancelled caller must not wait for another's
    // Boolean), so two first callers may both measure; the first to finish is kept.
    template <class Make>
    [[nodiscard]] std::expected<ObjectMeasure, std::string> get(Make&& make) const {
        if (auto value = kept()) return *value;
        std::expected<ObjectMeasure, std::string> made = make();
        if (!made) return made;
        std::lock_guard lock(lock_);
        if (!value_) value_ = std::make_shared<const ObjectMeasure>(std::move(*made));
        return *value_;
    }

  private:
    std::shared_ptr<const ObjectMeasure> kept() const {
        std::lock_guard lock(lock_);
        return value_;
    }

    mutable std::mutex lock_;
    mutable std::shared_ptr<const ObjectMeasure> value_;
};

// An object's material split by filament after some of its steps.
struct EvaluatedObject {
    // By palette index; null is an empty slot. Filaments never overlap, and the list never
    // ends with an empty slot.
    std::vector<std::shared_ptr<const PartSolid>> parts;
    std::shared_ptr<const SourceOrigins> origins = std::make_shared<const SourceOrigins>();
    std::shared_ptr<const std::vector<FeatureReportEntry>> feature_entries =
        std::make_shared<const std::vector<FeatureReportEntry>>();
    // The vertex positions of all parts, as the placements evaluation computes them.
    OncePositions positions;
    // The report's measure of the united parts.
    KeptMeasure measure;

    // The object's cost in the solid cache: its parts' triangles plus 1.
    std::uint64_t cost() const;
};

// ---- tools ---------------------------------------------------------------------------------

// A source id carried by a tool's triangles, with the paint those triangles show.
struct ToolOrigin {
    std::uint32_t id = 0;
    bool painted = false;
    std::uint16_t paint = 0;  // palette index when `painted`
    friend bool operator==(const ToolOrigin&, const ToolOrigin&) = default;
};

// One part of an imported model prepared for assembly: welded positions (three per vertex),
// triangle corners grouped into runs by paint, the runs' starts in corner units with a final
// end entry, and the paint filament of each run.
struct PartMesh {
    std::vector<double> positions;
    std::vector<std::uint64_t> corners;
    std::vector<std::uint64_t> run_starts;
    std::vector<std::optional<std::uint16_t>> run_paints;
};

// The unplaced solid of one feature step, with the source ids that mark its triangles.
struct FeatureTool {
    std::vector<ToolOrigin> origins;
    solid::Solid solid;
    std::uint64_t triangles = 0;  // cost in the cache and factor of the step budget
    // Imported models only: the part meshes, kept to assemble the tool again under fresh ids.
    std::shared_ptr<const std::vector<PartMesh>> meshes;
    // The vertex positions of `solid`, computed on first request.
    OncePositions positions;
};

// What building one tool gave in this run.
using ToolOutcome = std::expected<std::shared_ptr<const FeatureTool>, std::string>;

// How a build evaluates; every field's default is how builds run. The others re-enact builds as
// an earlier engine made them, so that benchmarks time the two in one process.
struct BuildOptions {
    // The objects of a build of several evaluated side by side rather than one after another.
    bool objects_side_by_side = true;
    // Consecutive adds, or consecutive cuts that stand apart, evaluated as one Boolean rather
    // than one Boolean a step.
    bool step_runs = true;
    // How the run's tools build their shapes.
    ShapeOptions shapes;
};

// One run's context of tool building.
struct ToolContext {
    solid::ExecutionContext context;
    LoadedAssets assets;
    BuildOptions options;
    mutable std::mutex lock;  // guards `prepared`
    std::unordered_map<Key128, ToolOutcome, Key128Hash> prepared;
};

// ---- results -------------------------------------------------------------------------------

// The report's records live with the model document (tl-model/report.hpp).
using ColorUse = model::ColorUse;
using Report = model::Report;

// The result of a build: a failure sentence, or the report with the checked model.
struct BuildOutput {
    struct Failed {
        std::string sentence;
    };
    struct Built {
        Report report;
        model::ModelDoc model;
    };
    std::variant<Failed, Built> result;

    static BuildOutput failed(std::string sentence) { return {Failed{std::move(sentence)}}; }
    bool is_failed() const { return std::holds_alternative<Failed>(result); }
};

// ---- cancellation --------------------------------------------------------------------------

// The answer of every cancelled operation.
inline constexpr std::string_view cancelled_sentence = "Edit cancelled.";

// A cancel callback: answers whether the caller wants the work to stop.
using CancelCallback = std::function<bool()>;

// Cancellation of long voxel work. The caller's callback may only be asked on one thread, the
// owner; other threads consult the flag alone. Once the owner has seen a request, the flag is
// set and the execution context cancelled, which stops the context's solid evaluations on every
// thread.
class CancelToken {
  public:
    // `owner` is the thread that may ask `callback`; a default id means no thread may.
    CancelToken(solid::ExecutionContext context, std::thread::id owner, CancelCallback callback)
        : context_(std::move(context)), owner_(owner), callback_(std::move(callback)) {}

    // Nothing while the work may go on; "Edit cancelled." once it must stop. On the owner
    // thread this asks the callback (and on a yes sets the flag and cancels the context);
    // elsewhere it reads the flag only. Cheap enough for the inner loops that call it.
    [[nodiscard]] std::expected<void, std::string> check() const;
    // Sets the flag and cancels the context, from any thread. Permanent.
    void cancel() const;
    bool is_cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    const solid::ExecutionContext& context() const { return context_; }
    std::thread::id owner() const { return owner_; }

  private:
    solid::ExecutionContext context_;
    std::thread::id owner_;
    CancelCallback callback_;
    mutable std::atomic<bool> cancelled_{false};
};

}  // namespace tl::kernel
