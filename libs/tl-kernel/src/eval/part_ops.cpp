// What a step does to an object's per-filament parts once its tool is placed.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "tl-kernel/build.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {
namespace {

// Compares bounding boxes alone, so a true answer means the boolean has to be run, not that the
// tool touches the part.
bool overlaps(const PartSolid& part, const solid::Box& box) {
    return boxes_overlap(box, part.bounds);
}

}  // namespace

// Gives one slot per entry of `parts`, in the same order, because a slot's index is its filament.
// A part the box misses passes on as a shared slot and costs no boolean.
PartSlots subtract_from_overlapping(const Parts& parts, const solid::Solid& tool,
                                    const solid::Box& box) {
    PartSlots slots;
    slots.reserve(parts.size());
    for (const auto& part : parts) {
        if (!part)
            slots.push_back(PartSlot::empty());
        else if (overlaps(*part, box))
            slots.push_back(PartSlot::owned(part->solid - tool));
        else
            slots.push_back(PartSlot::shared(part));
    }
    return slots;
}

// A part the box misses has nothing in common with the tool, so it becomes empty here, where the
// subtraction would keep it.
PartSlots intersect_overlapping(const Parts& parts, const solid::Solid& tool,
                                const solid::Box& box) {
    PartSlots slots;
    slots.reserve(parts.size());
    for (const auto& part : parts) {
        if (part && overlaps(*part, box))
            slots.push_back(PartSlot::owned(part->solid ^ tool));
        else
            slots.push_back(PartSlot::empty());
    }
    return slots;
}

// Each piece pairs a filament index with what the tool covers of that part. A piece can be an
// empty solid, since overlapping boxes do not prove that the solids meet; the Paint step filters
// those out.
Pieces paint_pieces(const Parts& parts, std::uint16_t filament, const solid::Solid& tool,
                    const solid::Box& box) {
    Pieces pieces;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The target filament's own part is left out: what the tool covers there already has that
        // filament.
        if (!parts[i] || i == filament || !overlaps(*parts[i], box)) continue;
        pieces.emplace_back(static_cast<std::uint16_t>(i), parts[i]->solid ^ tool);
    }
    return pieces;
}

std::expected<Parts, std::string> finish_parts(const solid::ExecutionContext& context,
                                               const PartSlots& slots) {
    Parts parts(slots.size());
    // Owned slots hold the new boolean results. With fewer than two of them there is nothing to
    // run side by side, so the plain loop serves.
    const auto owned =
        std::count_if(slots.begin(), slots.end(), [](const PartSlot& s) { return s.is_owned(); });
    if (owned >= 2) {
        // Each slot keeps its own failure and the first in slot order answers, as on the
        // serial path: which one finished first must not choose the sentence.
        std::vector<std::optional<std::string>> failures(slots.size());
        // Both vectors have their full size before the tasks start and task i writes only entry i,
        // so no lock is needed.
        parallel::parallel_tasks(slots.size(), [&](std::size_t i) {
            auto finished = finish_part_solid(context, slots[i]);
            if (finished)
                parts[i] = std::move(*finished);
            else
                failures[i] = std::move(finished.error());
        });
        for (auto& failure : failures)
            if (failure) return std::unexpected(std::move(*failure));
    } else {
        // Stops at the first failure in slot order, leaving the later slots unfinished.
        for (std::size_t i = 0; i < slots.size(); ++i) {
            auto finished = finish_part_solid(context, slots[i]);
            if (!finished) return std::unexpected(std::move(finished.error()));
            parts[i] = std::move(*finished);
        }
    }
    while (!parts.empty() && !parts.back()) parts.pop_back();
    // Only trailing nulls are dropped, so an index still names its filament. Slots 0 to 3 with
    // just 0 and 2 filled give three entries, with a null at 1. The result may thus be shorter
    // than `slots`.
    return parts;
}

// Judges by bounds and volume, not by triangles, so a part that was merely remeshed counts as the
// same. `cuts_without_effect` repeats these tolerances, and the two have to change together.
bool same_parts(const Parts& before, const Parts& after) {
    // The lists can differ in length because `finish_parts` drops trailing nulls; an index past
    // the end reads as null.
    const std::size_t n = std::max(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PartSolid* a = i < before.size() ? before[i].get() : nullptr;
        const PartSolid* b = i < after.size() ? after[i].get() : nullptr;
        if (!a && !b) continue;
        if (!a || !b) return false;
        // One shared part on both sides needs no measuring.
        if (a == b) continue;
        const solid::Vec3 size = a->bounds.size();
        // The tolerance grows with the longest side but never falls below 1e-9: a part 200 long
        // allows 2e-7, one 0.5 long allows 1e-9.
        const double g = std::max({size.x, size.y, size.z, 1.0}) * 1e-9;
        const double bounds_a[] = {a->bounds.min.x, a->bounds.min.y, a->bounds.min.z,
                                   a->bounds.max.x, a->bounds.max.y, a->bounds.max.z};
        const double bounds_b[] = {b->bounds.min.x, b->bounds.min.y, b->bounds.min.z,
                                   b->bounds.max.x, b->bounds.max.y, b->bounds.max.z};
        for (int k = 0; k < 6; ++k)
            if (std::abs(bounds_a[k] - bounds_b[k]) > g) return false;
        const double va = a->volume(), vb = b->volume();
        // Allows a millionth of the earlier volume, with volumes under 1 treated as 1: 50000
        // allows 0.05. Written as a negated `<=` so that a NaN volume counts as a change.
        if (!(std::abs(va - vb) <= std::max(va, 1.0) * 1e-6)) return false;
    }
    return true;
}

solid::Solid union_parts(const Parts& parts) {
    std::vector<solid::Solid> solids;
    for (const auto& part : parts)
        if (part) solids.push_back(part->solid);
    return union_solids(solids);
}

// Returns the new parts with a flag that is true when the step had no effect; `parts` itself is
// not altered. Only Paint writes to `origins`.
std::expected<std::pair<Parts, bool>, std::string> apply_step_op(
    const solid::ExecutionContext& context, const Parts& parts, Op op, std::uint16_t filament,
    const solid::Solid& tool, const solid::Box& box, SourceOrigins& origins,
    std::uint32_t step_index) {
    switch (op) {
        case Op::Add: {
            PartSlots slots = slots_of(parts);
            // The tool's space is taken out of every other filament's part first, so that the
            // added solid does not share volume with them. The target filament is skipped because
            // the tool is joined to it below.
            for (std::size_t i = 0; i < slots.size(); ++i) {
                const auto* part = slots[i].shared_part();
                if (i == filament || !part || !overlaps(**part, box)) continue;
                slots[i] = PartSlot::owned((*part)->solid - tool);
            }
            add_to_part_slot(slots, filament, tool);
            auto finished = finish_parts(context, slots);
            if (!finished) return std::unexpected(std::move(finished.error()));
            return std::pair{std::move(*finished), false};
        }
        case Op::Cut:
        case Op::Intersect: {
            const PartSlots slots = op == Op::Cut ? subtract_from_overlapping(parts, tool, box)
                                                  : intersect_overlapping(parts, tool, box);
            auto finished = finish_parts(context, slots);
            if (!finished) return std::unexpected(std::move(finished.error()));
            // Whether the tool really changed anything is measured on the finished parts, since a
            // box overlap alone does not tell.
            const bool no_effect = same_parts(parts, *finished);
            return std::pair{std::move(*finished), no_effect};
        }
        case Op::Paint: {
            const Pieces pieces = paint_pieces(parts, filament, tool, box);
            // Failures are kept by piece, so the first in filament order is reported whichever
            // task ends first.
            std::vector<std::optional<std::string>> failures(pieces.size());
            parallel::parallel_tasks(pieces.size(), [&](std::size_t i) {
                if (auto checked = check_solid(pieces[i].second, context); !checked)
                    failures[i] = std::move(checked.error());
            });
            for (auto& failure : failures)
                if (failure) return std::unexpected(std::move(*failure));
            std::vector<std::uint16_t> painted;
            for (const auto& [index, piece] : pieces)
                if (!piece.is_empty()) painted.push_back(index);
            // The tool met no other filament's material, so the parts go back as they came and no
            // source id is recorded.
            if (painted.empty()) return std::pair{parts, true};
            const std::vector<solid::Solid> kept = collect_nonempty_solids(pieces);
            // Paint is the union of the covered pieces, not the tool itself, so it recolours
            // existing material and adds none where there was none.
            const solid::Solid united = union_solids(kept);
            if (auto checked = check_solid(united, context); !checked)
                return std::unexpected(std::move(checked.error()));

            PartSlots slots = slots_of(parts);
            // `painted` holds indexes taken from non-null parts, so both lookups are valid. Parts
            // with an empty piece keep their shared slot.
            for (std::uint16_t index : painted)
                slots[index] = PartSlot::owned(parts[index]->solid - tool);
            // The painted solid becomes a source of its own, so that its id can lead back to this
            // step through `origins`. The id has to be read before `marked` is moved into its
            // slot.
            solid::Solid marked = united.as_new_source();
            const std::int64_t id = marked.source_id();
            if (id < 0) return std::unexpected("the geometry engine could not mark the paint");
            // The step index fills the high 32 bits and the low 32 stay zero: step 3 gives
            // 12884901888. It is widened first because shifting a 32-bit value by 32 is undefined.
            origins[static_cast<std::uint32_t>(id)] = std::uint64_t{step_index} << 32;
            add_to_part_slot(slots, filament, std::move(marked));
            auto finished = finish_parts(context, slots);
            if (!finished) return std::unexpected(std::move(finished.error()));
            return std::pair{std::move(*finished), false};
        }
        case Op::Blend:
            break;
    }
    // Reached by Blend, and by any value outside the enumeration.
    throw std::logic_error("blend steps have no tool");
}

}  // namespace tl::kernel
