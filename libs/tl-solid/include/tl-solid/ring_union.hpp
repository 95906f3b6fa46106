// Filling and uniting many integer rings at once, for outlines of thousands of overlapping
// shapes (an SVG path of 5,000 triangles, a stroke's 50,000 segment bands).
//
// One sweep of Clipper over all rings visits every crossing of every pair of edges, and its
// crossing sort is quadratic in the edges a scan beam holds: 5,000 overlapping triangles cross
// some 25 million times although their union has a few hundred corners. These calls sweep
// runs of consecutive rings on their own and unite the runs' regions in a balanced tree, so
// the work follows the sizes of the partial regions rather than the crossings of the input.
// Between sweeps they ask `stop`, so a caller can end them within one small sweep.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <vector>

#include <polyclipping/clipper.hpp>

namespace tl::solid {

enum class RingUnionFault {
    Stopped,   // `stop` answered true
    TooLarge,  // a partial or the final region holds more than `max_points` points, or one
               // sweep would visit more than `kMostCrossingsInOneSweep` crossings
};

struct RingUnionLimits {
    std::function<bool()> stop;  // empty: never stops
    std::size_t max_points = 0;  // 0: no cap
};

// Rings run together into one sweep (below this many rings, exactly one sweep is made, as
// Clipper alone would).
inline constexpr std::size_t kRingsPerSweep = 48;

// Rings whose windings of both signs must be swept together are refused (`TooLarge`) when
// their edges cross more than this many times: such a sweep takes seconds at a million
// crossings and minutes beyond.
inline constexpr std::size_t kMostCrossingsInOneSweep = 1'000'000;

// The region of `rings` under `fill` (`pftNonZero` or `pftEvenOdd`), as one Clipper union
// would give it: non-overlapping rings, outer rings positive. Even-odd regions of runs are
// combined by exclusive or, which is exact. Non-zero regions of runs are united when no run
// winds both ways (every triangle of a drawing turning the same way, or holes kept beside
// their outer ring); otherwise the rings are swept together once, within
// `kMostCrossingsInOneSweep`.
std::expected<ClipperLib::Paths, RingUnionFault> fill_rings(const ClipperLib::Paths& rings,
                                                             ClipperLib::PolyFillType fill,
                                                             const RingUnionLimits& limits);

// The union of `regions`, each already a region of non-overlapping rings (positive outer
// rings), in a balanced tree of sweeps.
std::expected<ClipperLib::Paths, RingUnionFault> unite_regions(std::vector<ClipperLib::Paths> regions,
                                                                const RingUnionLimits& limits);

}  // namespace tl::solid
