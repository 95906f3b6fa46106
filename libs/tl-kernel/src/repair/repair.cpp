// The repair of an imported mesh into a watertight solid: the mesh as it is, then welded,
// oriented, closed, with nested shells made cavities and overlapping shells united, and only
// when that fails a rebuild through a voxel grid.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "tl-kernel/parts.hpp"
#include "tl-kernel/report.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-kernel/voxel_fields.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-solid/predicates.hpp"

namespace tl::kernel {
namespace {

constexpr std::size_t dense_limit = 350'000;
constexpr double rebuild_sample_limit = 64'000'000;
// Up to this many grid nodes (64 MB) the distances sampled for the fill pass are kept for the
// shell pass; a larger grid samples them again rather than hold two copies.
constexpr std::size_t kept_field_limit = 16'000'000;

using Notices = std::vector<std::string>;

// The result of one attempt at a solid: a solid with its notices, the mesh handed on to the
// next stage, or a sentence that ends the repair.
struct Attempt {
    // NotSolid is the default, so an empty Attempt passes the mesh on to the next stage, while
    // Failed makes repair_mesh return the sentence as its error.
    enum class Kind { Solid, NotSolid, Failed } kind = Kind::NotSolid;
    solid::Solid solid;
    Notices notices;
    std::string sentence;
};

Attempt failed(std::string sentence) {
    return {Attempt::Kind::Failed, {}, {}, std::move(sentence)};
}

// Collinear in all three axis projections, by exact orientation tests.
bool degenerate(const Corners& c) {
    // The axis `drop` is left out, so dropping 0 looks at y and z. One projection with a nonzero
    // orientation is enough to show that the triangle has area.
    for (int drop = 0; drop < 3; ++drop) {
        const int u = (drop + 1) % 3, v = (drop + 2) % 3;
        if (solid::orient2d({c[0][u], c[0][v]}, {c[1][u], c[1][v]}, {c[2][u], c[2][v]}) != 0)
            return false;
    }
    return true;
}

std::array<double, 3> extents_of(const solid::Box& box) {
    // An inverted or NaN range counts as 0, so callers see a flat axis instead of a negative or
    // NaN length.
    auto e = [](double lo, double hi) { return hi - lo > 0 ? hi - lo : 0.0; };
    return {e(box.min.x, box.max.x), e(box.min.y, box.max.y), e(box.min.z, box.max.z)};
}

// `known`, when given, is what `split_pair_split` answers on the mesh, which it leaves as it is.
Attempt solidify_mesh(RawMesh mesh, std::size_t holes_closed, const CancelToken& token,
                      const ShellSplit* known = nullptr) {
    // The mesh is taken by value, so the turning and reducing done here don't reach the caller,
    // which needs its own mesh for the next stage. Without `known` the split works on this copy.
    ShellSplit info = known ? *known : split_pair_split(mesh, true);
    if (auto checked = token.check(); !checked) return failed(checked.error());
    if (info.open_edges > 0 || info.non_manifold_edges > 0) return {};
    Notices notices;
    if (mesh.triangles.size() > dense_limit) {
        const std::size_t before = mesh.triangles.size();
        auto reduced = decimate_mesh(mesh, dense_limit, token);
        if (!reduced) return failed(reduced.error());
        mesh = std::move(*reduced);
        notices.push_back(reduced_notice("Very dense model", before, mesh.triangles.size()));
        // Decimation replaces the triangles, so the old shell numbers no longer match their
        // indices and are computed anew.
        info = split_shells(mesh);
    }
    const std::size_t count = mesh.triangles.size();
    // Bytes rather than vector<bool>, whose packed bits can't be written from several threads at
    // once.
    std::vector<std::uint8_t> skip(count);
    parallel::parallel_elements(
        count, 4096, [&](std::size_t t) { skip[t] = degenerate(triangle_corners(mesh, t)); });
    // Holds the first non-degenerate triangle of each shell, or -1 for a shell that has none.
    std::vector<std::int64_t> representative(info.shell_count, -1);
    for (std::size_t t = 0; t < count; ++t)
        if (!skip[t] && representative[info.shell[t]] < 0)
            representative[info.shell[t]] = std::int64_t(t);

    const TriangleBvh bvh(mesh);
    const PairQueryContext context{bvh, skip, info.shell, token};
    constexpr std::size_t pair_grain = 256;
    // One list per block lets threads append without a lock. The index relies on blocks starting
    // at multiples of the grain: 600 triangles make 3 lists, and the block starting at 512 writes
    // list 2.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> found(
        (count + pair_grain - 1) / pair_grain);
    // One shell crossing itself already decides the attempt, so the search stops there.
    std::atomic<bool> crosses_itself{false};
    parallel::parallel_costly_blocks(
        count, pair_grain, parallel::Cancel(&crosses_itself),
        [&](std::size_t begin, std::size_t end) {
            auto& local = found[begin / pair_grain];
            for (std::size_t t = begin; t < end; ++t) {
                // Relaxed order is enough because the flag only ends work early; no data is handed
                // over through it.
                if (crosses_itself.load(std::memory_order_relaxed)) return;
                auto more = TriangleBvh::intersecting_label_pairs(context, std::uint32_t(t));
                for (const auto& [a, b] : more)
                    if (a == b) crosses_itself.store(true, std::memory_order_relaxed);
                local.insert(local.end(), more.begin(), more.end());
            }
        });
    // Cancellation is tested before the crossing flag, because it ends the repair while a
    // self-crossing passes the mesh on. After either one the pair lists may be incomplete and
    // mustn't be used.
    if (token.is_cancelled()) return failed(std::string(cancelled_sentence));
    if (crosses_itself) return {};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& list : found) pairs.insert(pairs.end(), list.begin(), list.end());
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (const auto& [a, b] : pairs)
        if (a == b) return {};  // the mesh intersects itself

    std::vector<std::uint8_t> inner(info.shell_count, 0);
    if (info.shell_count >= 2 && pairs.empty()) {
        parallel::parallel_tasks(info.shell_count, [&](std::size_t s) {
            if (representative[s] < 0) return;
            const Corners c = triangle_corners(mesh, std::size_t(representative[s]));
            const std::array<double, 3> centroid{(c[0][0] + c[1][0] + c[2][0]) / 3,
                                                 (c[0][1] + c[1][1] + c[2][1]) / 3,
                                                 (c[0][2] + c[1][2] + c[2][2]) / 3};
            // An odd number of crossings marks the shell as a cavity. An even one, such as 2 for a
            // body lying inside a cavity, leaves it as material.
            inner[s] = bvh.ray_crossings(centroid, info.shell, std::uint32_t(s)) % 2 == 1;
        });
    }
    if (auto checked = token.check(); !checked) return failed(checked.error());

    solid::Solid made;
    bool united = false;
    if (pairs.empty()) {
        // Swapping two corners reverses a triangle's winding, so a nested shell faces into its
        // cavity and takes volume away rather than adding it.
        for (std::size_t t = 0; t < count; ++t)
            if (inner[info.shell[t]]) std::swap(mesh.triangles[t][1], mesh.triangles[t][2]);
        auto built = solid_from_raw_mesh(mesh, token);
        // A failed build ends the repair only after a cancel; otherwise the next stage gets its
        // turn.
        if (!built) return token.is_cancelled() ? failed(built.error()) : Attempt{};
        made = std::move(*built);
    } else {
        // One mesh per shell, its vertices renumbered in order of first use.
        std::vector<RawMesh> shells(info.shell_count);
        // One map serves all the shells, which needs each vertex to be used by a single shell: a
        // number given out in one shell means nothing in another.
        std::vector<std::uint32_t> renumber(mesh.positions.size(), UINT32_MAX);
        for (std::size_t t = 0; t < count; ++t) {
            RawMesh& shell = shells[info.shell[t]];
            std::array<std::uint32_t, 3> corners;
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint32_t& n = renumber[mesh.triangles[t][c]];
                if (n == UINT32_MAX) {
                    n = std::uint32_t(shell.positions.size());
                    shell.positions.push_back(mesh.positions[mesh.triangles[t][c]]);
                }
                corners[c] = n;
            }
            shell.triangles.push_back(corners);
        }
        std::vector<solid::Solid> solids;
        for (const RawMesh& shell : shells) {
            auto built = solid_from_raw_mesh(shell, token);
            if (!built) return token.is_cancelled() ? failed(built.error()) : Attempt{};
            solids.push_back(std::move(*built));
        }
        made = solid::Solid::batch_boolean(solids, solid::OpType::Add).with_context(token.context());
        if (made.status() != solid::Status::NoError) {
            // A cancel can also show up as a bad status, so the token is asked first, to tell a
            // cancelled repair from a union that failed.
            if (auto checked = token.check(); !checked) return failed(checked.error());
            return {};
        }
        united = true;
    }
    if (holes_closed > 0)
        notices.push_back(fmt::format("Closed {} hole{} in the mesh to make it a solid.", holes_closed,
                                      holes_closed == 1 ? "" : "s"));
    if (united)
        notices.push_back(
            "The file had overlapping shells, so they were united into one watertight solid.");
    return {Attempt::Kind::Solid, std::move(made), std::move(notices), {}};
}

// Fill makes the enclosed volume solid, decided by votes at each grid node. Shell ignores inside
// and outside and keeps what lies within 1.5 voxels of a triangle, for surfaces too open to fill.
enum class RebuildMode { Fill, Shell };

// The grid of a rebuild at voxel v: the triangles' bounds `box` padded by the band and two cells.
std::expected<VoxelGrid, std::string> rebuild_grid(const solid::Box& box, double v) {
    const double band = 3 * v;
    const double pad = std::ceil(band / v) + 2;
    VoxelGrid grid;
    grid.voxel = v;
    const double lo[3] = {box.min.x, box.min.y, box.min.z};
    const double hi[3] = {box.max.x, box.max.y, box.max.z};
    std::uint32_t* counts[3] = {&grid.nx, &grid.ny, &grid.nz};
    for (int a = 0; a < 3; ++a) {
        // Nodes lie on multiples of v. With v = 0.5 and a range of 0.7 to 2.2, first is 1, last is
        // 5 and pad is 5, which gives 15 nodes from -2 to 5.
        const double first = std::floor(lo[a] / v), last = std::ceil(hi[a] / v);
        const double n = last - first + 2 * pad + 1;
        // Tested before the cast, since converting NaN or a value beyond 32 bits to the integer
        // type is undefined. The negated form catches NaN.
        if (!(n >= 1 && n <= double(UINT32_MAX))) return std::unexpected("the imported model is flat or empty");
        *counts[a] = std::uint32_t(n);
        grid.origin[std::size_t(a)] = (first - pad) * v;
    }
    return grid;
}

// One pass of the rebuild over the mesh's banded distances in `grid` (band 3v).
std::expected<solid::Solid, std::string> voxel_rebuild_pass(const RawMesh& mesh, const VoxelGrid& grid,
                                                            VoxelField field, RebuildMode mode,
                                                            const CancelToken& token) {
    // The field arrives as unsigned distances and is rewritten in place as signed values, positive
    // inside, so the surface lies where it crosses zero. A caller that needs the distances again
    // must keep a copy.
    const double v = grid.voxel;
    const double band = 3 * v;
    if (mode == RebuildMode::Fill) {
        const std::array<int, 3> axes{0, 1, 2};
        auto columns = raster_columns(mesh, grid, axes, token);
        if (!columns) return std::unexpected(std::move(columns.error()));
        const std::uint32_t n[3] = {grid.nx, grid.ny, grid.nz};
        // A node exactly on a triangle has distance 0; when voted inside it gets this tiny
        // positive value instead, so that it stays on the inner side of the zero level.
        const float floor_value = float(1.5 * v * 0.000001);
        parallel::parallel_tasks(grid.nz, [&](std::size_t slice) {
            const auto k = std::uint32_t(slice);
            for (std::uint32_t j = 0; j < grid.ny; ++j)
                for (std::uint32_t i = 0; i < grid.nx; ++i) {
                    const std::uint32_t at[3] = {i, j, k};
                    int votes = 0;
                    for (int a = 0; a < 3; ++a) {
                        const int u = (a + 1) % 3, w = (a + 2) % 3;
                        const ColumnCrossings& c = (*columns)[std::size_t(a)];
                        const std::size_t column = std::size_t(at[w]) * n[u] + at[u];
                        const double t = grid.origin[std::size_t(a)] + double(at[a]) * v;
                        const std::int32_t winding = winding_at(c, column, t);
                        const std::uint32_t end = c.offsets[column + 1];
                        const std::int32_t last =
                            end > c.offsets[column] ? c.windings[end - 1] : 0;
                        // Each axis casts two votes, one judged from either end of the column, and
                        // at least 4 of 6 make the node solid. On a closed surface the last
                        // winding is 0, so both votes agree. A hole that leaves the last winding
                        // at 1 yields one vote on either side of the crossing, so with two such
                        // axes the sound one decides: 2 + 2 = 4 is inside, 0 + 2 = 2 is outside.
                        votes += (winding != 0) + (winding != last);
                    }
                    float& d = field[grid.index(i, j, k)];
                    d = votes > 3 ? std::max(d, floor_value) : -d;
                }
        });
    } else {
        // On a triangle the value is 1.5v, at a distance of 1.5v it is 0 and at the 3v band it is
        // -1.5v, so the result is a skin about 3 voxels thick.
        const float shell = float(1.5 * v);
        for (float& d : field) d = shell - d;
    }
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    auto surface = surface_solid(grid, field, 0, token);
    if (!surface) return std::unexpected(std::move(surface.error()));
    return drop_small_pieces(std::move(*surface), band);
}

std::expected<solid::Solid, std::string> rebuild_by_voxels(const RawMesh& mesh, double size,
                                                           Notices& notices,
                                                           const CancelToken& token) {
    const auto box = bounds_of_triangles(mesh);
    if (!box) return std::unexpected("the imported model is flat or empty");
    const auto d = extents_of(*box);
    // The area decides the voxel: a deterministic reduction splits the same way at any thread
    // count, so the sum's bits do not depend on it.
    const double area = parallel::deterministic_reduce(
        std::size_t{0}, mesh.triangles.size(), std::size_t{4096}, 0.0,
        [&](std::size_t begin, std::size_t end, double sum) {
            for (std::size_t t = begin; t < end; ++t) {
                const Corners c = triangle_corners(mesh, t);
                const std::array<double, 3> e1{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
                const std::array<double, 3> e2{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
                sum += std::hypot(e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                  e1[0] * e2[1] - e1[1] * e2[0]) /
                       2;
            }
            return sum;
        },
        std::plus<>());
    auto cells = [&](double v) { return (d[0] / v + 1) * (d[1] / v + 1) * (d[2] / v + 1); };
    // The voxel is the larger of the longest side over 350 and a size taken from the area. For a
    // 70 mm cube that is the larger of 0.2 and sqrt(29400 * 4 / 1200000) = 0.313. If one operand
    // is NaN, fmax returns the other.
    const double start = std::fmax(std::max({d[0], d[1], d[2]}) / 350, std::sqrt(area * 4 / 1'200'000));
    double v = start;
    if (v > 0 && cells(v) > rebuild_sample_limit) {
        double high = v;
        while (cells(high) > rebuild_sample_limit) high *= 2;
        double low = start;
        for (int step = 0; step < 50; ++step) {
            const double mid = (low + high) * 0.5;
            (cells(mid) <= rebuild_sample_limit ? high : low) = mid;
        }
        v = high;
    }
    // Detail doesn't get finer than 0.05: a 10 mm cube would otherwise ask for about 0.045.
    v = std::max(v, 0.05);
    auto grid = rebuild_grid(*box, v);
    if (!grid) return std::unexpected(std::move(grid.error()));
    // The band has to match the 3v that the padding in rebuild_grid and voxel_rebuild_pass assume.
    auto distances = rasterize_parts(mesh, *grid, 3 * v, token);
    if (!distances) return std::unexpected(std::move(distances.error()));
    // The shell pass samples the same distances: a grid of moderate size keeps them.
    std::optional<VoxelField> kept;
    // The copy is made before the move, as the fill pass overwrites the distances.
    if (distances->size() <= kept_field_limit) kept = *distances;
    auto fill = voxel_rebuild_pass(mesh, *grid, std::move(*distances), RebuildMode::Fill, token);
    if (!fill) return fill;
    solid::Solid solid = std::move(*fill);
    const auto fill_box = solid.bounding_box();
    // A closed solid needs at least 4 triangles. A fill whose longest side is under half the
    // input's, such as 10 mm left of a 100 mm open sheet, has lost most of the model, so the shell
    // pass is tried.
    const bool usable = solid.num_tri() >= 4 && fill_box &&
                        std::max({fill_box->size().x, fill_box->size().y, fill_box->size().z}) >=
                            0.5 * size;
    if (!usable) {
        if (!kept) {
            auto again = rasterize_parts(mesh, *grid, 3 * v, token);
            if (!again) return std::unexpected(std::move(again.error()));
            kept = std::move(*again);
        }
        auto shell = voxel_rebuild_pass(mesh, *grid, std::move(*kept), RebuildMode::Shell, token);
        if (!shell) return shell;
        solid = std::move(*shell);
    }
    kept.reset();
    if (solid.num_tri() < 4)
        return std::unexpected(
            "this STL could not be turned into a solid; repair it in your modeling tool and try "
            "again");
    notices.push_back(fmt::format(
        "The file had holes or overlapping shells, so it was rebuilt as a watertight solid with "
        "{:.2f} mm detail.",
        v));
    solid = solid.simplify(0.1 * v).with_context(token.context());
    const std::size_t before = solid.num_tri();
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    if (before <= dense_limit) return solid;
    // Decimation works on raw meshes, so a dense solid is exported, reduced and built again. That
    // second build can fail, and its error then ends the repair.
    const model::Mesh exported = solid_to_mesh(solid);
    RawMesh raw;
    for (const auto& p : exported.vertices) raw.positions.push_back({p[0], p[1], p[2]});
    raw.triangles = exported.triangles;
    auto reduced = decimate_mesh(raw, dense_limit, token);
    if (!reduced) return std::unexpected(std::move(reduced.error()));
    auto rebuilt = solid_from_raw_mesh(*reduced, token);
    if (!rebuilt) return rebuilt;
    notices.push_back(reduced_notice("Rebuilt model", before, reduced->triangles.size()));
    return rebuilt;
}

double round_to(double v, double scale) {
    // Adding 0.0 turns -0.0 into 0.0: with scale 1000, -0.0004 rounds to -0 and is reported as 0.
    return std::round(v * scale) / scale + 0.0;
}

// `notices` ends with `whole_model` notices about the whole mesh; the ones added here about its
// bodies and size join them.
std::expected<RepairOutput, std::string> repair_result(const solid::Solid& solid, Notices notices,
                                                       std::size_t whole_model) {
    model::Mesh mesh = solid_to_mesh(solid);
    if (mesh.triangles.size() < 4 || mesh.triangles.size() > 500'000)
        return std::unexpected("the model is empty or exceeds the triangle budget");
    for (const auto& p : mesh.vertices)
        for (float c : p)
            if (!std::isfinite(c) || std::fabs(c) > 20000)
                return std::unexpected(std::string(outside_limits_message));
    const double volume = solid.volume();
    // Written as a negation so that a NaN volume is refused too.
    if (!(volume > 0.000001)) return std::unexpected("the result has no positive volume");
    std::array<double, 3> lo{}, hi{}, size{};
    if (const auto bounds = mesh.bounds()) {
        for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = round_to(bounds->min[a], 1000);
            hi[a] = round_to(bounds->max[a], 1000);
            // The size is taken from the unrounded bounds, in double. From 0.0004 to 1.0006 the
            // bounds read 0 and 1.001, but the size is 1, not 1.001.
            size[a] = round_to(double(bounds->max[a]) - double(bounds->min[a]), 1000);
        }
    }
    std::uint32_t bodies = 0;
    // Pieces with zero or negative volume don't count as bodies.
    for (const solid::Solid& piece : solid.decompose()) bodies += piece.volume() > 0;
    const std::size_t before = notices.size();
    if (bodies > 1)
        notices.push_back(
            fmt::format("{} separate bodies; parts that should connect must overlap.", bodies));
    if (*std::min_element(size.begin(), size.end()) < 0.8)
        notices.push_back("At least one overall dimension is under 0.8 mm; check it in your slicer.");
    if (*std::max_element(size.begin(), size.end()) > 250)
        notices.push_back(
            "The model is larger than 250 mm along one axis; check your printer's build volume.");
    RepairOutput out;
    // The caller's trailing notices plus those added here: a single body 0.5 mm across arrives
    // with 1 for the unit notice, gains the one about 0.8 mm, and gives 2. This has to be computed
    // before the notices are moved into the report.
    out.whole_model_warnings = whole_model + (notices.size() - before);
    out.report.engine = engine_name();
    out.report.warnings = std::move(notices);
    json::Value bounds = json::Value::object();
    json::Value min = json::Value::array(), max = json::Value::array();
    for (std::size_t a = 0; a < 3; ++a) {
        min.push(lo[a]);
        max.push(hi[a]);
    }
    bounds.add("min", std::move(min));
    bounds.add("max", std::move(max));
    out.report.bounds = std::move(bounds);
    out.report.size = size;
    out.report.volume = round_to(volume, 100);
    out.report.area = round_to(solid.surface_area(), 100);
    out.report.bodies = bodies;
    out.report.triangles = std::uint32_t(mesh.triangles.size());
    out.mesh = std::move(mesh);
    return out;
}

}  // namespace

std::string format_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits remains: in 1234567 at i = 1
        // and i = 4, giving 1,234,567. The test i > 0 keeps a comma off the front of 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string reduced_notice(std::string_view prefix, std::uint64_t before, std::uint64_t after) {
    return fmt::format("{}: reduced from {} to {} triangles.", prefix, format_thousands(before),
                       format_thousands(after));
}

// Each later stage runs only when the one before answers NotSolid; Failed returns at once. The
// checks on indices and coordinates come first because the stages look up positions by corner
// without testing them again.
std::expected<RepairOutput, std::string> repair_mesh(const model::Mesh& input,
                                                     const CancelToken& token) {
    const std::size_t vertex_count = input.vertices.size();
    constexpr std::size_t grain = 1 << 15;
    const auto any_of = [](std::size_t n, const auto& bad) {
        return parallel::reduce_blocks(
            n, grain, false,
            [&](std::size_t begin, std::size_t end, bool found) {
                for (std::size_t i = begin; i < end && !found; ++i) found = bad(i);
                return found;
            },
            std::logical_or<>());
    };
    if (any_of(input.triangles.size(), [&](std::size_t t) {
            const auto& corners = input.triangles[t];
            return corners[0] >= vertex_count || corners[1] >= vertex_count ||
                   corners[2] >= vertex_count;
        }))
        return std::unexpected("the imported model refers to missing vertices");
    if (any_of(vertex_count, [&](std::size_t v) {
            const auto& p = input.vertices[v];
            return !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]);
        }))
        return std::unexpected("the imported model has coordinates that aren't numbers");
    RawMesh mesh;
    mesh.positions.resize(vertex_count);
    parallel::parallel_elements(vertex_count, grain, [&](std::size_t v) {
        const auto& p = input.vertices[v];
        mesh.positions[v] = {p[0], p[1], p[2]};
    });
    // The triangles with three distinct corners, in their order.
    const auto distinct = [](const std::array<std::uint32_t, 3>& t) {
        return t[0] != t[1] && t[1] != t[2] && t[2] != t[0];
    };
    const std::size_t given = input.triangles.size();
    // Two passes keep the order while running in parallel: the first counts the kept triangles per
    // block and turns the counts into start offsets, the second fills from them. Counts of 5, 3
    // and 4 give starts 0, 5 and 8 and a total of 12. Both passes need the same grain, as the
    // block number is begin / grain.
    const auto starts = parallel::block_starts(given, grain, parallel::Cancel(),
                                               [&](std::size_t begin, std::size_t end) {
                                                   return std::size_t(std::count_if(
                                                       input.triangles.begin() + std::ptrdiff_t(begin),
                                                       input.triangles.begin() + std::ptrdiff_t(end),
                                                       distinct));
                                               });
    mesh.triangles.resize(starts->back());
    parallel::parallel_blocks(given, grain, parallel::Cancel(), [&](std::size_t begin, std::size_t end) {
        std::size_t out = (*starts)[begin / grain];
        for (std::size_t t = begin; t < end; ++t)
            if (distinct(input.triangles[t])) mesh.triangles[out++] = input.triangles[t];
    });
    if (mesh.triangles.empty()) return std::unexpected("the imported model is flat or empty");
    const auto box = bounds_of_triangles(mesh);
    const auto d = extents_of(*box);
    const double size = std::max({d[0], d[1], d[2]});
    if (!(size > 0)) return std::unexpected("the imported model is flat or empty");

    Attempt attempt = solidify_mesh(mesh, 0, token);
    if (attempt.kind == Attempt::Kind::Failed) return std::unexpected(attempt.sentence);
    if (attempt.kind == Attempt::Kind::NotSolid) {
        // The cell is a millionth of the longest side, 0.0001 for a 100 mm model, and at least
        // 0.0000001 so that tiny models still get a usable cell.
        mesh = weld_by_cell(mesh, std::max(size * 0.000001, 0.0000001));
        if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
        const ShellSplit info = split_pair_split(mesh);
        std::size_t holes_closed = 0;
        if (info.open_edges > 0 && info.non_manifold_edges == 0) {
            // Filling works on a copy that is kept only if it encloses a positive volume larger
            // than a cube with 1% of the size as its side, 1 cubic mm for a 100 mm model. An open
            // sheet closed flat onto itself fails this and stays open for the voxel stage.
            RawMesh closed = mesh;
            const auto filled = fill_holes(closed);
            if (filled && signed_volume(closed) > std::pow(0.01 * size, 3)) {
                mesh = std::move(closed);
                holes_closed = *filled;
            }
        }
        if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
        // On the mesh it made, the split answers the same when that mesh is closed and
        // manifold (nothing left to pair, every shell already turned) or has open edges (which
        // end the attempt either way); holes closed since have changed the mesh.
        const bool split_known =
            holes_closed == 0 && (info.open_edges > 0 || info.non_manifold_edges == 0);
        attempt = solidify_mesh(mesh, holes_closed, token, split_known ? &info : nullptr);
        if (attempt.kind == Attempt::Kind::Failed) return std::unexpected(attempt.sentence);
        if (attempt.kind == Attempt::Kind::NotSolid) {
            Notices notices;
            // The rebuild starts from the welded mesh, and its notices replace those of the
            // attempts. The size is still that of the input.
            auto rebuilt = rebuild_by_voxels(mesh, size, notices, token);
            if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
            attempt = {Attempt::Kind::Solid, std::move(*rebuilt), std::move(notices), {}};
        }
    }
    // A 50 mm part saved in meters arrives as 0.05 and gets the warning. The notice is added last,
    // since repair_result expects whole-model notices at the end of the list and gets their count
    // as the 1 passed below.
    const bool small = size < 2.0;
    if (small)
        attempt.notices.push_back(fmt::format(
            "The model is only {:.3f} mm across, so it was probably saved in other units: scale "
            "it ×1000 if in meters, ×25.4 if in inches, ×10 if in centimeters.",
            size));
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    return repair_result(attempt.solid, std::move(attempt.notices), small ? 1 : 0);
}

}  // namespace tl::kernel
