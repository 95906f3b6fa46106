// What the kernel calls of the voxel engine: the runners of long voxel jobs, the raw mesh and
// its small measures, and the helpers and readers that live beside them. The voxel passes
// themselves (rasterisation, fields, surfaces, decimation, mesh topology) join this header with
// the voxel engine.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-model/mesh.hpp"
#include "tl-kernel/values.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

// ---- raw meshes ----------------------------------------------------------------------------

// Vertex positions and triangles of three vertex indices, with nothing checked.
struct RawMesh {
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// The sum over triangles of a · (b × c) / 6; -0.0 for a mesh without triangles.
double signed_volume(const RawMesh& mesh);
// The box of the triangles' corners, or none without triangles.
std::optional<solid::Box> bounds_of_triangles(const RawMesh& mesh);
// The three corner positions of triangle `index` (which must exist).
std::array<std::array<double, 3>, 3> triangle_corners(const RawMesh& mesh, std::size_t index);

// ---- mesh topology -------------------------------------------------------------------------

// One use of an undirected edge by a triangle. `key` holds the lower vertex index in its upper
// 32 bits and the higher in its lower 32; `forward` says the triangle runs the edge from the
// lower to the higher index. Lists of uses are sorted by (key, triangle, forward).
struct EdgeUse {
    std::uint64_t key = 0;
    std::uint32_t triangle = 0;
    bool forward = false;
    friend auto operator<=>(const EdgeUse&, const EdgeUse&) = default;
    // Equal uses are the same use: a sort need not keep the order of ties.
    using OrderIsTotal [[maybe_unused]] = std::true_type;
};

// What `split_shells` found: the shell of every triangle (numbered in the order of their
// lowest triangle), the shell count, and the edges used once (open) and three or more times.
struct ShellSplit {
    std::vector<std::uint32_t> shell;
    std::uint32_t shell_count = 0;
    std::size_t open_edges = 0;
    std::size_t non_manifold_edges = 0;
};

// Every vertex's triangles in rising order, one entry per corner that names the vertex: those
// of vertex v are entries offsets[v] to offsets[v + 1] of `triangles`.
struct VertexTriangles {
    std::vector<std::size_t> offsets;
    std::vector<std::uint32_t> triangles;
    std::span<const std::uint32_t> of(std::uint32_t v) const {
        return {triangles.data() + offsets[v], offsets[v + 1] - offsets[v]};
    }
};
// Fills `out` (reusing its storage) for `vertices` vertices, which every corner is below.
void vertex_triangles(std::span<const std::array<std::uint32_t, 3>> triangles, std::size_t vertices,
                      VertexTriangles& out);

// Three uses per triangle (corners 0-1, 1-2, 2-0), in triangle order, not sorted.
std::vector<EdgeUse> edge_uses(std::span<const std::array<std::uint32_t, 3>> triangles);
// The edges used once, directed as their triangle runs them, in the order of the sorted uses.
std::vector<std::pair<std::uint32_t, std::uint32_t>> boundary_edges(
    std::span<const EdgeUse> sorted_uses);

// A new mesh whose used vertices within `tolerance` of each other (transitively) become the
// vertex of the cluster's smallest index, without unused vertices, collapsed triangles or
// duplicate faces; a face and its reverse cancel. Triangles come out sorted by their corners.
RawMesh weld_by_cell(const RawMesh& mesh, double tolerance);
// Makes the triangles of every edge-connected shell agree in orientation and turns shells of
// negative volume outward; only swaps the second and third corners of triangles.
ShellSplit split_shells(RawMesh& mesh);
// Pairs the triangles around every edge and gives every vertex one copy per fan of triangles
// joined through paired edges around it. Appends positions; the triangles keep their order.
void pair_edges(RawMesh& mesh);
// `split_shells`, `pair_edges`, then `split_shells` again, with the same result as the three
// calls; the edge uses are sorted once unless the pairing copies vertices. The pairing only
// divides the uses of an edge among copies, so an edge used once stays open: `stop_when_open`
// ends the work after the first split when it finds one, answering that split.
ShellSplit split_pair_split(RawMesh& mesh, bool stop_when_open = false);
// Closes every boundary loop with new triangles appended after the existing ones and answers
// the number of loops closed; none, with the mesh unchanged, when the boundary can't be filled.
std::optional<std::size_t> fill_holes(RawMesh& mesh);
// A loop whose corners times reflex corners pass this is not closed by `fill_holes` (none):
// a 20,000-corner star takes about a second, a 200,000-corner one minutes.
inline constexpr double hole_work_budget = 400'000'000;
// The vertex positions of every solid's exported mesh, concatenated in list order.
std::vector<std::array<double, 3>> concat_solid_positions(std::span<const solid::Solid> solids);

// ---- triangle hierarchy --------------------------------------------------------------------

using Corners = std::array<std::array<double, 3>, 3>;

// The box of every triangle's three corners, by triangle index.
std::vector<solid::Box> triangle_boxes(const RawMesh& mesh);

// A closed box and, for a leaf (`count` 1 to 8), its run of items from `first`; for an interior
// node (`count` 0) `first` is the right child, the left child following the node directly.
struct BvhNode {
    double min_x, min_y, min_z, max_x, max_y, max_z;
    std::uint32_t first;
    std::uint32_t count;
};

class TriangleBvh;

// What the pair query reads: one skip flag and one label per triangle (a triangle with
// collinear corners must be flagged), and the token it consults on every 4096th triangle.
struct PairQueryContext {
    const TriangleBvh& bvh;
    std::span<const std::uint8_t> skip;
    std::span<const std::uint32_t> labels;
    const CancelToken& token;
};

// A box hierarchy over a mesh's triangles with exact queries; it borrows the mesh, which must
// outlive it unchanged. Read-only after construction, so many threads may query it at once.
class TriangleBvh {
  public:
    explicit TriangleBvh(const RawMesh& mesh);

    // Appends the node over `items` (reordered in place), which start at `start` in the whole
    // item list, and then its subtree in pre-order.
    static void build_node(std::span<const solid::Box> boxes, std::span<std::uint32_t> items,
                           std::uint32_t start, std::vector<BvhNode>& nodes);

    // The triangles not labelled `label` that the ray from `point` towards +x crosses ahead of
    // it; an edge or corner shared by several triangles is crossed once.
    std::size_t ray_crossings(std::array<double, 3> point, std::span<const std::uint32_t> labels,
                              std::uint32_t label) const;
    // The (smaller, larger) label pairs of the triangles above `t` that intersect it, an
    // immediate repeat of a pair of different labels left out; empty when `t` is flagged or
    // the token says cancelled.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> intersecting_label_pairs(
        const PairQueryContext& context, std::uint32_t t);

    const std::vector<BvhNode>& nodes() const { return nodes_; }
    const std::vector<std::uint32_t>& items() const { return items_; }
    const RawMesh& mesh() const { return *mesh_; }

  private:
    const RawMesh* mesh_;
    std::vector<BvhNode> nodes_;
    std::vector<std::uint32_t> items_;
};

// Closed, exact tests: touching counts as intersecting.
bool triangles_intersect(const Corners& a, const Corners& b);
bool segment_hits_triangle(const std::array<double, 3>& p, const std::array<double, 3>& q,
                           const Corners& t);
bool coplanar_triangles_overlap(const Corners& a, const Corners& b);

// ---- decimation ----------------------------------------------------------------------------

// The ten distinct entries of a symmetric 4×4 error matrix: xx, xy, xz, xw, yy, yz, yw, zz, zw,
// ww.
using Quadric = std::array<double, 10>;

// The best place for the merged vertex of an edge: the endpoint, the other endpoint, the
// midpoint, or the quadric's optimum when it is well conditioned and within one edge length of
// the midpoint; with its error.
std::pair<std::array<double, 3>, double> collapse_position(const Quadric& q,
                                                           const std::array<double, 3>& pa,
                                                           const std::array<double, 3>& pb);

// The mesh reduced towards `target` triangles by passes of independent edge collapses in
// quadric-cost order. A collapse is refused when the edge is not shared by exactly two
// triangles, when the endpoints' links share other than two vertices, or when a moved triangle
// would vanish, turn by about 78° or more, or become a sliver; so a closed manifold stays
// closed and manifold. Stops short of the target when a pass finds no collapse. Vertices no
// triangle uses are dropped and the rest renumbered in order of first use. Asks the token at
// the start of every pass and after its sort ("Edit cancelled."). Costs and collapses do not
// depend on the thread count.
[[nodiscard]] std::expected<RawMesh, std::string> decimate_mesh(const RawMesh& mesh, std::size_t target,
                                                  const CancelToken& token);

// ---- helpers -------------------------------------------------------------------------------

// Palette indices for an imported model's paint table: every element a non-negative integer
// literal below `palette_size`; else "the imported model's paint isn't in the palette".
[[nodiscard]] std::expected<std::vector<std::uint16_t>, std::string> read_paint_indices(
    std::span<const json::Value> values, std::size_t palette_size);

// One outline point [x, y] of the point list named `key`: "{key} points must be [x, y]" unless
// an array of two, "{key} must be a number" unless both are finite numbers (x tested first).
[[nodiscard]] std::expected<std::pair<double, double>, std::string> parse_outline_point(
    const json::Value& element, std::string_view key);

// A copy of every non-empty solid of the pieces, in order (the test evaluates each solid).
std::vector<solid::Solid> collect_nonempty_solids(
    std::span<const std::pair<std::uint16_t, solid::Solid>> pieces);

// The `steps` arrays of the objects that have one, in list order; an entry that is not an
// object, lacks `steps` or holds something other than an array is skipped.
std::vector<const json::Array*> collect_object_steps(std::span<const json::Value> objects);

// A painted flag and a palette index, as the runs of an imported model's tool carry them.
struct PaintWord {
    bool painted = false;
    std::uint16_t paint = 0;
};
// Appends one origin per (source id, paint word) pair, as many as the shorter list.
void zip_tool_origins(std::span<const std::uint32_t> ids, std::span<const PaintWord> paints,
                      std::vector<ToolOrigin>& out);

// ---- solids and raw meshes -----------------------------------------------------------------

// The first three values of every full row of `per_vertex` values (a count below 3 is taken as
// 3); a trailing incomplete row is ignored.
std::vector<std::array<double, 3>> split_vertex_rows(std::span<const double> values,
                                                     std::size_t per_vertex);
// Every full row of three indices, narrowed to u32.
std::vector<std::array<std::uint32_t, 3>> split_triangle_rows(
    std::span<const std::uint64_t> values);

// A solid from the mesh (three properties per vertex) under the token's context: "invalid
// input: {complaint}" for a refused record, "manifold3d status: {name}" for a bad status,
// "Edit cancelled." when the token says so right after building.
[[nodiscard]] std::expected<solid::Solid, std::string> solid_from_raw_mesh(const RawMesh& mesh,
                                                             const CancelToken& token);

// The solid without its connected pieces that reach less than `minimum` mm along every axis.
// Kept pieces are joined side by side (they are disjoint), so a cavity, itself a piece, stays
// a cavity while its shell is kept. Returns the input itself when nothing is dropped; the
// empty solid when nothing is kept. Evaluates the solid.
solid::Solid drop_small_pieces(solid::Solid solid, double minimum);

// `imported_part_mesh` of every part in order; the first failing part's sentence ends it. A
// part without triangles gives nothing and is skipped; a model without parts, or with none
// that gives a mesh, gives an empty list. No simplification.
[[nodiscard]] std::expected<std::vector<PartMesh>, std::string> prepare_imported_asset(
    std::span<const ImportedPart> parts,
    const std::optional<std::vector<std::uint16_t>>& paint_table);

// ---- voxel jobs ----------------------------------------------------------------------------

// Whether the calling thread is a worker thread of the data-parallel pool (not a thread of the
// application that merely runs parallel loops).
bool on_pool_thread();

// Runs a long voxel job under a fresh execution context and a token over `cancel`.
//
// "Edit cancelled." at once when `cancel` already says so. On a pool thread the job runs in
// place and its token asks `cancel` itself; elsewhere it runs on a scoped thread of its own
// (its token owned by no thread) while this thread asks `cancel` every 4 ms and cancels the
// token and the context on request; the job's thread wakes this one as it ends, so a short job
// costs no 4 ms wait. A job that fails after a cancellation answers "Edit
// cancelled."; otherwise its result or sentence comes back unchanged. The job's result type
// is `std::expected<T, std::string>`.
template <class Job>
auto run_voxel_job(const CancelCallback& cancel, Job&& job)
    -> std::invoke_result_t<Job&, const CancelToken&> {
    using Result = std::invoke_result_t<Job&, const CancelToken&>;
    if (cancel()) return std::unexpected(std::string(cancelled_sentence));
    solid::ExecutionContext context;
    if (on_pool_thread()) {
        CancelToken token(context, std::this_thread::get_id(), cancel);
        Result result = job(token);
        if (!result && token.is_cancelled())
            return std::unexpected(std::string(cancelled_sentence));
        return result;
    }
    CancelToken token(context, std::thread::id{}, cancel);
    std::optional<Result> result;
    std::exception_ptr fault;  // an internal fault of the job, raised again on this thread
    std::mutex ending;
    std::condition_variable ended;
    bool done = false;  // under `ending`
    {
        std::jthread worker([&] {
            try {
                result.emplace(job(token));
            } catch (...) {
                fault = std::current_exception();
            }
            // The caller's wait outlives this thread (the scope joins it), so the wake may
            // follow the unlock.
            {
                std::lock_guard lock(ending);
                done = true;
            }
            ended.notify_one();
        });
        std::unique_lock lock(ending);
        while (!done) {
            if (!token.is_cancelled()) {
                lock.unlock();
                const bool stop = cancel();
                if (stop) token.cancel();
                lock.lock();
                if (done) break;
            }
            ended.wait_for(lock, std::chrono::milliseconds(4), [&] { return done; });
        }
    }
    if (fault) std::rethrow_exception(fault);
    if (!*result && token.is_cancelled()) return std::unexpected(std::string(cancelled_sentence));
    return std::move(*result);
}

// ---- the two long jobs ---------------------------------------------------------------------

// The voxel blend of a blend step's solid (voxel size in mm, smoothing 0 to 30), run under the
// job's token; its settings are checked by the caller. The solid becomes a signed distance
// field on a padded grid (see blend.hpp for its size and the finest voxel allowed), blurred
// by the smoothing at constant enclosed volume, and its surface is extracted, rid of pieces
// under 3 voxels, simplified, and decimated to 300,000 triangles when it has more than
// 350,000. Sentences: "could not evaluate the parts to blend (manifold3d status: {name})",
// "blend needs material before it", "blend voxel is too fine for this size; use at least
// {floor} mm", "the parts are smaller than 3 voxels; use a smaller blend voxel", the surface's
// own, and "Edit cancelled.".
[[nodiscard]] std::expected<solid::Solid, std::string> blend_parts(const solid::Solid& parts, double voxel,
                                                     std::uint32_t smoothing,
                                                     const CancelToken& token);

// What the repair of an imported mesh gives: its report (the notices as warnings) and the
// watertight mesh.
struct RepairOutput {
    Report report;
    model::Mesh mesh;
    // The last this many of the report's warnings speak of the whole mesh (the unit hint, its
    // bodies, its size): when the mesh is one part of several, they do not speak of the model.
    std::size_t whole_model_warnings = 0;
};

// The repair of an imported mesh under the job's token: the mesh as it is; else welded,
// oriented, with edges paired and holes closed; with nested shells turned into cavities and
// overlapping shells united; else rebuilt through a voxel grid of at most 64,000,000 nodes.
// Dense results are decimated to 350,000 triangles. The report's warnings are the notices in
// order (dense, holes, united or rebuilt, the unit hint under 2 mm, bodies, under 0.8 mm, over
// 250 mm). Sentences: "the imported model refers to missing vertices", "the imported model has
// coordinates that aren't numbers", "the imported model is flat or empty", "this STL could not
// be turned into a solid; repair it in your modeling tool and try again", "the model is empty
// or exceeds the triangle budget", "the mesh is outside the modeling limits", "the result has
// no positive volume", the voxel passes' own and "Edit cancelled.".
[[nodiscard]] std::expected<RepairOutput, std::string> repair_mesh(const model::Mesh& mesh,
                                                     const CancelToken& token);

// n in decimal digits with "," between groups of three from the right (1234567: 1,234,567).
std::string format_thousands(std::uint64_t n);
// "{prefix}: reduced from {before} to {after} triangles.", both counts grouped in thousands.
std::string reduced_notice(std::string_view prefix, std::uint64_t before, std::uint64_t after);

// The repair's message for a result with a coordinate beyond 20000 in magnitude.
inline constexpr std::string_view outside_limits_message = "the mesh is outside the modeling limits";

// `blend_parts` and `repair_mesh` as voxel jobs (see `run_voxel_job`): "Edit cancelled." when
// the cancel check already says so, or when the job fails after a cancellation. Off the pool the
// calling thread blocks, asking `cancel` every 4 ms, until the job ends.
[[nodiscard]] std::expected<solid::Solid, std::string> run_blend_job(const CancelCallback& cancel,
                                                       const solid::Solid& parts, double voxel,
                                                       std::uint32_t smoothing);
[[nodiscard]] std::expected<RepairOutput, std::string> run_repair_job(const CancelCallback& cancel,
                                                        const model::Mesh& mesh);

}  // namespace tl::kernel
