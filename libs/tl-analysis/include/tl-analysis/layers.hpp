// The layer passes of one print object: the object sliced at every layer's centre into
// contours with their area, length, islands and wall times, the skin, bridge and top areas
// spread over the layers from the sloped and flat faces, and the filaments of every layer.
//
// Layers count from 0 at the object's lowest point: layer 0 spans [0, f], layer i >= 1 spans
// [f + (i - 1) h, f + i h]. Every result is the same bits at every thread count.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tl-analysis/cancel.hpp"
#include "tl-analysis/mesh.hpp"
#include "tl-analysis/settings.hpp"

namespace tl::analysis {

struct LayerPlan {
    double first_layer = 0.2;   // f
    double layer_height = 0.2;  // h
    double scale = 1;           // 1 unless the layers were coarsened
};

struct LayerAreas {
    std::vector<double> area;       // cross-section, never below 0
    std::vector<double> perimeter;  // total contour length
    std::vector<std::uint32_t> islands;
    std::vector<double> outer_wall_time;
    std::vector<double> inner_wall_time;
    std::vector<double> solid_area;
    std::vector<double> bridge_area;
    std::vector<double> top_area;
};

// The layers whose centres lie in [low, high] (heights above the object's lowest point) as an
// inclusive range, or when none does the one layer holding the band's middle. Saturates.
std::pair<std::uint64_t, std::uint64_t> layer_range(double low, double high, const LayerPlan& plan,
                                                    std::uint64_t n);

// The layers whose centres lie in [low, high], none when no centre does (or when high lies
// below the first centre).
std::optional<std::pair<std::uint64_t, std::uint64_t>> layers_centred_in(double low, double high,
                                                                         const LayerPlan& plan,
                                                                         std::uint64_t n);

// The centre of layer i above the object's lowest point.
double layer_centre(std::uint64_t i, const LayerPlan& plan);

// The layers an object of the mesh's height needs: 1 when it is no taller than the first layer
// (with 1e-9 to spare), else 1 + ⌈(height − f) ÷ h − 1e-6⌉.
std::uint64_t layer_count(const AnalysisMesh& mesh, const LayerPlan& plan);

struct SliceSegment {
    std::array<double, 2> start{};
    std::array<double, 2> end{};
    std::uint64_t start_key = 0;
    std::uint64_t end_key = 0;
    double down = 0;  // max(-normal z, 0) of the triangle
};

// The mesh edge a contour point lies on: the larger welded number in bits 0-20, the smaller in
// bits 21-41, the mesh region from bit 42, so contours never cross from one region to another.
std::uint64_t edge_key(std::uint32_t a, std::uint32_t b, std::uint32_t region);

// The cut of one triangle by the plane at absolute height z, outward side on the right.
std::optional<SliceSegment> slice_triangle(const MeshTriangle& triangle,
                                           const WeldedTriangle& welded, std::uint32_t region,
                                           double z);

struct Move {
    std::array<double, 2> direction{};  // unit
    double length = 0;
    double cap = 0;  // +inf when none
};

// One speed limit per move, for the corner at its end.
std::vector<double> junction_speeds(std::span<const Move> moves, bool closed, double v_max,
                                    double jerk, bool caps);
// The time to trace the moves at v_max with acceleration a and the cornering term `jerk`; with
// `caps` each move is also held to its own cap.
double path_time(std::span<const Move> moves, bool closed, double v_max, double a, double jerk,
                 bool caps);

struct LoopTotals {
    double area = 0;  // signed: holes subtract
    double perimeter = 0;
    std::uint32_t islands = 0;
    double outer_wall_time = 0;
    double inner_wall_time = 0;
};

// Joins one layer's segments into contours by their edge keys and measures them. Where several
// segments start on one edge key the one listed first is the successor. `index` is the layer's
// number (layer 0 with scale 1 prints at first-layer speeds).
LoopTotals layer_loops(std::span<const SliceSegment> segments, const PrintSettings& settings,
                       const LayerPlan& plan, std::uint64_t index);

// The working lists of layer_loops, kept by a caller that joins many layers in a row so that
// they are allocated once.
struct LoopScratch {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> starts;
    std::vector<std::uint32_t> successor;
    std::vector<std::uint8_t> has_predecessor;
    std::vector<std::uint8_t> visited;
    std::vector<Move> moves;
};
LoopTotals layer_loops(std::span<const SliceSegment> segments, const PrintSettings& settings,
                       const LayerPlan& plan, std::uint64_t index, LoopScratch& scratch);

// Both halves of the area pass over n >= 1 layers. `bed_contact` holds one byte per mesh
// triangle, 1 when it rests on the bed. The cancel check is asked on the calling thread before
// the bands and before each run of chunks of layers of the slicing (32 chunks, or an eighth of
// them when that is more; a chunk is 32 layers or more); a yes gives "Analysis cancelled."
// once the chunks already handed out have ended.
std::expected<LayerAreas, std::string> layer_areas(
    const AnalysisMesh& mesh, std::span<const WeldedTriangle> welded,
    std::span<const std::optional<std::uint32_t>> contacts,
    std::span<const std::uint8_t> bed_contact, const LayerPlan& plan, std::uint64_t n,
    const PrintSettings& settings, const CancelCheck& cancel);
// The same, never cancelled.
LayerAreas layer_areas(const AnalysisMesh& mesh, std::span<const WeldedTriangle> welded,
                       std::span<const std::optional<std::uint32_t>> contacts,
                       std::span<const std::uint8_t> bed_contact, const LayerPlan& plan,
                       std::uint64_t n, const PrintSettings& settings);

// The skin, bridge and top bands alone (the first half of layer_areas), as solid, bridge, top.
std::array<std::vector<double>, 3> layer_bands(const AnalysisMesh& mesh,
                                               std::span<const std::optional<std::uint32_t>> contacts,
                                               std::span<const std::uint8_t> bed_contact,
                                               const LayerPlan& plan, std::uint64_t n,
                                               const PrintSettings& settings);

// Per layer the set of palette filaments on it (bit k for filament k): each triangle's region
// filament, and its paint where that differs, over the layers whose centres it spans. The
// cancel check is asked before the regions' spans and before they are spread over the layers.
std::expected<std::vector<std::uint32_t>, std::string> layer_filaments(
    const AnalysisMesh& mesh, const model::ModelDoc& document, const LayerPlan& plan,
    std::uint64_t n, const CancelCheck& cancel);
// The same, never cancelled.
std::vector<std::uint32_t> layer_filaments(const AnalysisMesh& mesh, const model::ModelDoc& document,
                                           const LayerPlan& plan, std::uint64_t n);

}  // namespace tl::analysis
