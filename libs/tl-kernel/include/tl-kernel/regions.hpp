// The per-filament material of a print object while its steps are evaluated: slots, adding
// into a slot, finishing slots into measured parts, placing groups and solids, uniting lists
// of solids, and the box helpers that bounds and overlap tests share.
//
// Nothing here evaluates a solid except `finish_part_solid`: placements and unions stay
// pending until a context-checked evaluation runs them under the run's execution context.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tl-kernel/spec.hpp"
#include "tl-kernel/values.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

// ---- slots ---------------------------------------------------------------------------------

// One filament's material during one evaluation: nothing, a part shared with the input object
// (left untouched), or a new solid owned by the slot list and not yet measured.
struct PartSlot {
    struct Empty {};
    std::variant<Empty, std::shared_ptr<const PartSolid>, solid::Solid> state;

    static PartSlot empty() { return {}; }
    static PartSlot shared(std::shared_ptr<const PartSolid> part) { return {{std::move(part)}}; }
    static PartSlot owned(solid::Solid solid) { return {{std::move(solid)}}; }
    bool is_empty() const { return std::holds_alternative<Empty>(state); }
    bool is_owned() const { return std::holds_alternative<solid::Solid>(state); }
    const std::shared_ptr<const PartSolid>* shared_part() const {
        return std::get_if<std::shared_ptr<const PartSolid>>(&state);
    }
};
using PartSlots = std::vector<PartSlot>;

// One slot per part: shared for a present part, empty otherwise.
PartSlots slots_of(std::span<const std::shared_ptr<const PartSolid>> parts);

// Adds `solid` into slot `filament`, growing the list with empty slots: an empty slot takes
// the solid, any other becomes the (pending) union of its material and `solid`. A shared part
// is never changed, only released by the list.
void add_to_part_slot(PartSlots& slots, std::uint16_t filament, solid::Solid solid);

// A shared slot's part as it is; none for an empty slot; an owned solid checked under
// `context` and measured into a new part (none when it turned out empty). Fails with the
// check's sentence ("Edit cancelled." among them).
[[nodiscard]] std::expected<std::shared_ptr<const PartSolid>, std::string> finish_part_solid(
    const solid::ExecutionContext& context, const PartSlot& slot);

// ---- placing and uniting -------------------------------------------------------------------

// A copy for the identity (compared exactly), otherwise the pending transform.
solid::Solid place_solid(const solid::Solid& solid, const PlacementMatrix& placement);
std::vector<solid::Solid> place_solid_copies(const solid::Solid& solid,
                                             std::span<const PlacementMatrix> placements);

// The empty solid for no solid, a copy of a lone one, otherwise one pending batch union.
solid::Solid union_solids(std::span<const solid::Solid> solids);
solid::Solid union_solid_refs(std::span<const solid::Solid* const> solids);

// (filament, solid) pieces in ascending filament order.
using Pieces = std::vector<std::pair<std::uint16_t, solid::Solid>>;

struct PlacedGroup {
    Pieces pieces;                     // one per filament the group holds, over all placements
    std::vector<solid::Solid> placed;  // the whole group at each placement, in order
};

// Places an evaluated group's parts at every placement. Where copies of a group of several
// filaments overlap, every filament of an earlier copy gives way to the whole of each later
// copy whose placed box overlaps it, so the last copy shows on top. The group must hold at
// least one part (an internal fault otherwise). One pending difference per overlapped copy.
PlacedGroup place_group(std::span<const std::shared_ptr<const PartSolid>> parts,
                        std::span<const PlacementMatrix> placements);

// ---- boxes ---------------------------------------------------------------------------------

// Axis `axis` (0, 1 or 2) of the placed point.
double transform_point(const PlacementMatrix& m, const std::array<double, 3>& point, int axis);
// The box of the placed points; none for no points.
std::optional<solid::Box> point_bounds(std::span<const std::array<double, 3>> points,
                                       const PlacementMatrix& m);
// The axis-aligned box around the placed box.
solid::Box transform_box(const solid::Box& box, const PlacementMatrix& m);
// Strict on every axis: boxes that only touch do not overlap; a NaN makes it false.
bool boxes_overlap(const solid::Box& a, const solid::Box& b);
// The NaN-ignoring union of two boxes.
solid::Box box_union(const solid::Box& a, const solid::Box& b);
// The first three values of every full row of `per_vertex` (at least 3) values.
Positions positions_from_rows(std::span<const double> values, std::size_t per_vertex);

}  // namespace tl::kernel
