// Slicing every layer at its centre: candidate triangles per chunk of layers, cut into
// edge-keyed segments that layer_loops joins.

#include <algorithm>
#include <cmath>

#include "tl-analysis/layers.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

// Chunks of layers handed to the pool between two looks at the cancel check: at least 32 (with
// two runs out, as many tasks as the ray passes keep out), and an eighth of the chunks on tall
// models, where the chunks are short and a wait at every run would cost more than the slicing.
constexpr std::size_t slicing_run = 32;
constexpr std::size_t slicing_runs = 8;

struct HeightRange {
    double low;
    double high;
};

}  // namespace

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b, std::uint32_t region) {
    const std::uint64_t hi = std::max(a, b);
    const std::uint64_t lo = std::min(a, b);
    return hi | (lo << 21) | (static_cast<std::uint64_t>(region) << 42);
}

std::optional<SliceSegment> slice_triangle(const MeshTriangle& triangle,
                                           const WeldedTriangle& welded, std::uint32_t region,
                                           double z) {
    std::array<std::array<double, 3>, 3> c;
    std::array<bool, 3> side;
    for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) c[k][a] = triangle.corners[k][a];
        side[k] = c[k][2] >= z;
    }
    if (side[0] == side[1] && side[1] == side[2]) return std::nullopt;
    const int lone = side[1] == side[2] ? 0 : (side[0] != side[2] ? 2 : 1);
    const int j = (lone + 1) % 3;
    const int k = (lone + 2) % 3;
    auto cut = [&](int x) {
        const double s = (z - c[lone][2]) / (c[x][2] - c[lone][2]);
        return std::array<double, 2>{c[lone][0] + s * (c[x][0] - c[lone][0]),
                                     c[lone][1] + s * (c[x][1] - c[lone][1])};
    };
    const auto pj = cut(j);
    const auto pk = cut(k);
    const std::uint64_t key_j = edge_key(welded[lone], welded[j], region);
    const std::uint64_t key_k = edge_key(welded[lone], welded[k], region);
    const double dx = pk[0] - pj[0];
    const double dy = pk[1] - pj[1];
    const auto& n = triangle.normal;
    SliceSegment seg;
    if (n[1] * dx > n[0] * dy) {
        seg.start = pk;
        seg.end = pj;
        seg.start_key = key_k;
        seg.end_key = key_j;
    } else {
        seg.start = pj;
        seg.end = pk;
        seg.start_key = key_j;
        seg.end_key = key_k;
    }
    seg.down = std::max(-n[2], 0.0);
    return seg;
}

LayerAreas layer_areas(const AnalysisMesh& mesh, std::span<const WeldedTriangle> welded,
                       std::span<const std::optional<std::uint32_t>> contacts,
                       std::span<const std::uint8_t> bed_contact, const LayerPlan& plan,
                       std::uint64_t n, const PrintSettings& settings) {
    return *layer_areas(mesh, welded, contacts, bed_contact, plan, n, settings, CancelCheck());
}

std::expected<LayerAreas, std::string> layer_areas(
    const AnalysisMesh& mesh, std::span<const WeldedTriangle> welded,
    std::span<const std::optional<std::uint32_t>> contacts,
    std::span<const std::uint8_t> bed_contact, const LayerPlan& plan, std::uint64_t n,
    const PrintSettings& settings, const CancelCheck& cancel) {
    if (asks_to_stop(cancel)) return std::unexpected(std::string(cancelled_sentence));
    LayerAreas out;
    n = std::max<std::uint64_t>(n, 1);
    const std::size_t layers = static_cast<std::size_t>(n);
    auto bands = layer_bands(mesh, contacts, bed_contact, plan, n, settings);
    out.solid_area = std::move(bands[0]);
    out.bridge_area = std::move(bands[1]);
    out.top_area = std::move(bands[2]);
    out.area.assign(layers, 0.0);
    out.perimeter.assign(layers, 0.0);
    out.islands.assign(layers, 0);
    out.outer_wall_time.assign(layers, 0.0);
    out.inner_wall_time.assign(layers, 0.0);

    const double base = mesh.bounds.min[2];
    const std::size_t count = mesh.triangles.size();
    std::vector<HeightRange> heights(count);
    std::vector<std::uint32_t> region(count);
    for (std::size_t r = 0; r + 1 < mesh.region_starts.size(); ++r) {
        for (std::uint32_t t = mesh.region_starts[r]; t < mesh.region_starts[r + 1]; ++t) {
            region[t] = static_cast<std::uint32_t>(r);
        }
    }
    parallel::parallel_elements(count, 8192, [&](std::size_t t) {
        const auto& c = mesh.triangles[t].corners;
        const double lo = std::min({c[0][2], c[1][2], c[2][2]});
        const double hi = std::max({c[0][2], c[1][2], c[2][2]});
        heights[t] = {lo - base, hi - base};
    });

    // Chunks of consecutive layers, each with the band from its first to its last layer's
    // centre. Every triangle goes, in mesh order, into the bucket of every chunk whose band it
    // meets: the candidates of a chunk without a scan of the whole mesh per chunk.
    const std::size_t per_chunk = std::max<std::size_t>(32, layers / 1024);
    const std::size_t chunks = (layers + per_chunk - 1) / per_chunk;
    auto band_low = [&](std::size_t c) { return layer_centre(c * per_chunk, plan); };
    auto band_high = [&](std::size_t c) {
        return layer_centre(std::min(layers, (c + 1) * per_chunk) - 1, plan);
    };
    // The chunks a triangle meets: those with band_high >= low and band_low <= high. Both
    // bounds are monotone in the chunk index, so two binary searches find the run.
    auto chunk_run = [&](const HeightRange& r) {
        std::size_t lo = 0, hi = chunks;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (band_high(mid) >= r.low) hi = mid; else lo = mid + 1;
        }
        const std::size_t first = lo;
        lo = first;
        hi = chunks;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (band_low(mid) <= r.high) lo = mid + 1; else hi = mid;
        }
        return std::pair<std::size_t, std::size_t>{first, lo};  // [first, end)
    };
    std::vector<std::size_t> bucket_start(chunks + 1, 0);
    std::vector<std::pair<std::size_t, std::size_t>> runs(count, {0, 0});
    parallel::parallel_elements(count, 8192, [&](std::size_t t) {
        if (mesh.triangles[t].area > 0) runs[t] = chunk_run(heights[t]);
    });
    for (const auto& [first, end] : runs) {
        for (std::size_t c = first; c < end; ++c) ++bucket_start[c + 1];
    }
    for (std::size_t c = 0; c < chunks; ++c) bucket_start[c + 1] += bucket_start[c];
    std::vector<std::uint32_t> buckets(bucket_start[chunks]);
    {
        std::vector<std::size_t> fill(bucket_start.begin(), bucket_start.end() - 1);
        for (std::size_t t = 0; t < count; ++t) {
            for (std::size_t c = runs[t].first; c < runs[t].second; ++c) {
                buckets[fill[c]++] = static_cast<std::uint32_t>(t);
            }
        }
    }
    runs.clear();
    runs.shrink_to_fit();

    const auto slice_chunk = [&](std::size_t c) {
        std::vector<SliceSegment> segments;
        LoopScratch scratch;
        const std::span<const std::uint32_t> candidates(buckets.data() + bucket_start[c],
                                                        bucket_start[c + 1] - bucket_start[c]);
        const std::size_t end = std::min(layers, (c + 1) * per_chunk);
        for (std::size_t i = c * per_chunk; i < end; ++i) {
            const double z = layer_centre(i, plan);
            segments.clear();
            for (const std::uint32_t t : candidates) {
                if (!(heights[t].low <= z && z <= heights[t].high)) continue;
                if (auto seg = slice_triangle(mesh.triangles[t], welded[t], region[t], z + base)) {
                    segments.push_back(*seg);
                }
            }
            const LoopTotals totals = layer_loops(segments, settings, plan, i, scratch);
            out.area[i] = totals.area < 0 ? 0 : totals.area;
            out.perimeter[i] = totals.perimeter;
            out.islands[i] = totals.islands;
            out.outer_wall_time[i] = totals.outer_wall_time;
            out.inner_wall_time[i] = totals.inner_wall_time;
        }
    };
    const bool done = parallel::parallel_runs_asking(
        chunks, std::max(slicing_run, (chunks + slicing_runs - 1) / slicing_runs), 1,
        [&] { return asks_to_stop(cancel); },
        [&](std::size_t first, std::size_t last) {
            for (std::size_t c = first; c < last; ++c) slice_chunk(c);
        });
    if (!done) return std::unexpected(std::string(cancelled_sentence));
    return out;
}

}  // namespace tl::analysis
