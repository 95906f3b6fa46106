// Per-filament slots, group placement and the box helpers.
#include "tl-kernel/regions.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "tl-kernel/solid_status.hpp"

namespace tl::kernel {
namespace {

double& at(solid::Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
double at(const solid::Vec3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
// Minimum and maximum where a NaN operand never replaces a number.
double nan_min(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
double nan_max(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace

// A null part still takes a slot, so a slot's index stays the part's index: {A, null, B} gives
// shared, empty, shared.
PartSlots slots_of(std::span<const std::shared_ptr<const PartSolid>> parts) {
    PartSlots slots;
    slots.reserve(parts.size());
    for (const auto& part : parts)
        slots.push_back(part ? PartSlot::shared(part) : PartSlot::empty());
    return slots;
}

void add_to_part_slot(PartSlots& slots, std::uint16_t filament, solid::Solid solid) {
    // Slots are indexed by filament, so a list of 2 given filament 4 grows to 5 before the slot is
    // touched.
    if (slots.size() < std::size_t{filament} + 1) slots.resize(std::size_t{filament} + 1);
    PartSlot taken = std::exchange(slots[filament], PartSlot::empty());
    if (taken.is_empty()) {
        slots[filament] = PartSlot::owned(std::move(solid));
    } else if (const auto* part = taken.shared_part()) {
        // The union is a new solid held by this slot alone, so the shared part keeps its geometry
        // for whoever else holds it.
        slots[filament] = PartSlot::owned((*part)->solid + solid);
    } else {
        slots[filament] = PartSlot::owned(std::get<solid::Solid>(taken.state) + solid);
    }
}

std::expected<std::shared_ptr<const PartSolid>, std::string> finish_part_solid(
    const solid::ExecutionContext& context, const PartSlot& slot) {
    // A shared part is returned as the same pointer without a new check; an owned solid has to
    // pass check_solid first.
    if (const auto* part = slot.shared_part()) return *part;
    // Null in the success value means the slot has no material; callers must tell it apart from
    // the error string.
    if (slot.is_empty()) return nullptr;
    const auto& owned = std::get<solid::Solid>(slot.state);
    if (auto checked = check_solid(owned, context); !checked)
        return std::unexpected(std::move(checked.error()));
    return part_from_solid(owned);
}

solid::Solid place_solid(const solid::Solid& solid, const PlacementMatrix& placement) {
    if (placement == PlacementMatrix{}) return solid;
    return solid.transform(placement.to_mat3x4());
}

std::vector<solid::Solid> place_solid_copies(const solid::Solid& solid,
                                             std::span<const PlacementMatrix> placements) {
    std::vector<solid::Solid> placed;
    placed.reserve(placements.size());
    for (const auto& placement : placements) placed.push_back(place_solid(solid, placement));
    return placed;
}

solid::Solid union_solids(std::span<const solid::Solid> solids) {
    if (solids.empty()) return solid::Solid::empty();
    if (solids.size() == 1) return solids[0];
    return solid::Solid::batch_boolean(solids, solid::OpType::Add);
}

solid::Solid union_solid_refs(std::span<const solid::Solid* const> solids) {
    std::vector<solid::Solid> copies;
    copies.reserve(solids.size());
    for (const auto* s : solids) copies.push_back(*s);
    return union_solids(copies);
}

// Builds the whole group at each placement, then one piece per filament. Where copies overlap the
// later placement wins: with three placements, the parts at 0 lose what groups 1 and 2 cover,
// those at 1 lose group 2, and those at 2 stay whole. A group with a single part skips the
// cutting, as there is no other material to divide the space with.
PlacedGroup place_group(std::span<const std::shared_ptr<const PartSolid>> parts,
                        std::span<const PlacementMatrix> placements) {
    std::vector<std::pair<std::uint16_t, const PartSolid*>> present;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i]) present.emplace_back(static_cast<std::uint16_t>(i), parts[i].get());
    // The box code below reads present[0], so at least one part is required.
    if (present.empty()) throw std::logic_error("groups have material");

    PlacedGroup out;
    out.placed.reserve(placements.size());
    for (const auto& placement : placements) {
        std::vector<solid::Solid> at_placement;
        for (const auto& [index, part] : present)
            at_placement.push_back(place_solid(part->solid, placement));
        out.placed.push_back(union_solids(at_placement));
    }
    if (present.size() == 1) {
        out.pieces.emplace_back(present[0].first, union_solids(out.placed));
        return out;
    }

    solid::Box group_box = present[0].second->bounds;
    for (const auto& [index, part] : present) group_box = box_union(group_box, part->bounds);
    std::vector<solid::Box> boxes;
    boxes.reserve(placements.size());
    for (const auto& placement : placements) boxes.push_back(transform_box(group_box, placement));

    for (const auto& [index, part] : present) {
        std::vector<solid::Solid> pieces;
        pieces.reserve(placements.size());
        for (std::size_t i = 0; i < placements.size(); ++i) {
            // The subtraction takes the whole later group, not just this filament, so another
            // filament's later copy displaces this one too. Copies whose boxes don't overlap are
            // left out to save booleans.
            std::vector<const solid::Solid*> later;
            for (std::size_t k = i + 1; k < placements.size(); ++k)
                if (boxes_overlap(boxes[k], boxes[i])) later.push_back(&out.placed[k]);
            solid::Solid piece = place_solid(part->solid, placements[i]);
            if (!later.empty()) piece = piece - union_solid_refs(later);
            pieces.push_back(std::move(piece));
        }
        out.pieces.emplace_back(index, union_solids(pieces));
    }
    return out;
}

double transform_point(const PlacementMatrix& m, const std::array<double, 3>& p, int axis) {
    // The matrix is stored by columns with the translation at 9 to 11: the new y is m[1]*x +
    // m[4]*y + m[7]*z + m[10].
    return m.m[axis] * p[0] + m.m[3 + axis] * p[1] + m.m[6 + axis] * p[2] + m.m[9 + axis];
}

std::optional<solid::Box> point_bounds(std::span<const std::array<double, 3>> points,
                                       const PlacementMatrix& m) {
    if (points.empty()) return std::nullopt;
    const double inf = std::numeric_limits<double>::infinity();
    // The box starts inverted so that the first number replaces both bounds; if a coordinate is
    // NaN for all the points, that axis stays inverted.
    solid::Box box{{inf, inf, inf}, {-inf, -inf, -inf}};
    for (const auto& p : points) {
        for (int axis = 0; axis < 3; ++axis) {
            const double v = transform_point(m, p, axis);
            at(box.min, axis) = nan_min(at(box.min, axis), v);
            at(box.max, axis) = nan_max(at(box.max, axis), v);
        }
    }
    return box;
}

solid::Box transform_box(const solid::Box& box, const PlacementMatrix& m) {
    solid::Box out;
    for (int i = 0; i < 3; ++i) {
        // Each output axis starts at the translation and adds the smaller and the larger product
        // per input axis, which bounds all eight corners without visiting them. With coefficient
        // -2 and a range of 1 to 3 the products are -2 and -6, so lo gains -6 and hi gains -2.
        double lo = m.m[9 + i], hi = m.m[9 + i];
        for (int j = 0; j < 3; ++j) {
            const double a = m.m[3 * j + i];
            const double p = a * at(box.min, j), q = a * at(box.max, j);
            lo += nan_min(p, q);
            hi += nan_max(p, q);
        }
        at(out.min, i) = lo;
        at(out.max, i) = hi;
    }
    return out;
}

bool boxes_overlap(const solid::Box& a, const solid::Box& b) {
    // Strict comparisons mean that boxes which merely touch don't overlap, and a NaN bound fails
    // the test and also answers false.
    for (int axis = 0; axis < 3; ++axis)
        if (!(at(a.max, axis) > at(b.min, axis) && at(b.max, axis) > at(a.min, axis))) return false;
    return true;
}

solid::Box box_union(const solid::Box& a, const solid::Box& b) {
    solid::Box out;
    for (int axis = 0; axis < 3; ++axis) {
        at(out.min, axis) = nan_min(at(a.min, axis), at(b.min, axis));
        at(out.max, axis) = nan_max(at(a.max, axis), at(b.max, axis));
    }
    return out;
}

Positions positions_from_rows(std::span<const double> values, std::size_t per_vertex) {
    // The check also keeps the division below from a zero divisor.
    if (per_vertex < 3) throw std::logic_error("vertex rows hold at least three values");
    Positions out;
    out.reserve(values.size() / per_vertex);
    // An incomplete last row is dropped: 10 values at 4 per vertex give two positions, and the
    // last 2 values are ignored.
    for (std::size_t row = 0; row + per_vertex <= values.size(); row += per_vertex)
        out.push_back({values[row], values[row + 1], values[row + 2]});
    return out;
}

}  // namespace tl::kernel
