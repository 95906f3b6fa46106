// Mesh decimation by passes of independent quadric-ordered edge collapses. Each pass sorts its
// candidates once and collapses, in cost order, edges whose neighbourhoods no earlier collapse
// of the pass touched, so every collapse works on unchanged adjacency and no priority queue
// with updates is needed.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <compare>
#include <memory>
#include <optional>

#include "tl-kernel/voxel.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-parallel/sort.hpp"
#include "vec3.hpp"

namespace tl::kernel {
namespace {

using namespace voxel_math;

double quadric_error(const Quadric& q, const P3& p) {
    const double x = p[0], y = p[1], z = p[2];
    return q[0] * x * x + q[4] * y * y + q[7] * z * z +
           2 * (q[1] * x * y + q[2] * x * z + q[5] * y * z + q[3] * x + q[6] * y + q[8] * z) +
           q[9];
}

Quadric add(const Quadric& a, const Quadric& b) {
    Quadric sum;
    for (std::size_t i = 0; i < 10; ++i) sum[i] = a[i] + b[i];
    return sum;
}

bool less_total(double a, double b) {
    return std::strong_order(a, b) < 0;
}

// The cost's bits ordered as the IEEE total order of f32.
std::uint32_t order_key(float cost) {
    const auto bits = std::bit_cast<std::uint32_t>(cost);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

struct CollapseCandidate {
    float cost;
    std::uint32_t first;
    std::uint32_t second;
};

// Everything a call works on: positions and quadrics of every input vertex, the current
// triangles, and the adjacency, locks and collapse map of the running pass.
class Decimator {
  public:
    // Each vertex's quadric sums those of its triangles in rising triangle order, the order in
    // which a walk over the triangles would add them.
    explicit Decimator(const RawMesh& mesh)
        : positions_(mesh.positions), triangles_(mesh.triangles),
          quadrics_(std::make_unique_for_overwrite<Quadric[]>(mesh.positions.size())) {
        build_adjacency();
        parallel::parallel_elements(positions_.size(), 1u << 12, [&](std::size_t v) {
            Quadric sum{};
            for (std::uint32_t t : triangles_of(std::uint32_t(v)))
                if (const auto q = triangle_quadric(triangles_[t])) sum = add(sum, *q);
            quadrics_[v] = sum;
        });
    }

    [[nodiscard]] std::expected<void, std::string> run(std::size_t target,
                                                       const CancelToken& token) {
        std::vector<CollapseCandidate> candidates;
        while (triangles_.size() > target) {
            if (auto checked = token.check(); !checked) return checked;
            if (!adjacency_current_) build_adjacency();
            collect_candidates(candidates);
            parallel::parallel_sort(candidates,
                                    [](const CollapseCandidate& a, const CollapseCandidate& b) {
                                        const auto ka = order_key(a.cost), kb = order_key(b.cost);
                                        if (ka != kb) return ka < kb;
                                        if (a.first != b.first) return a.first < b.first;
                                        return a.second < b.second;
                                    });
            if (auto checked = token.check(); !checked) return checked;
            locked_.assign(positions_.size(), 0);
            map_.resize(positions_.size());
            for (std::uint32_t v = 0; v < map_.size(); ++v) map_[v] = v;
            std::size_t allowance = (triangles_.size() - target + 1) / 2;
            // The checks of a chunk of candidates run side by side while the collapses of the
            // chunk before go in cost order, each taken unless an earlier one locked its ends.
            // The joined vertices' points and quadrics are written when the pass ends, so the
            // checks read a pass that does not change. A collapse changes only what it locks,
            // so a check holds for every candidate that no earlier collapse locked: the chunk's
            // size, and how far the locks a check sees lag behind, decide only how many checks
            // are made for candidates that end up locked, never the result.
            constexpr std::size_t chunk = 4096;
            const auto plan_chunk = [&](std::size_t begin, ChunkPlans& into) {
                const std::size_t count = std::min(chunk, candidates.size() - begin);
                parallel::parallel_costly_blocks(
                    count, 64, parallel::Cancel(), [&](std::size_t b, std::size_t e) {
                        Neighbours around;
                        for (std::size_t i = b; i < e; ++i) {
                            const CollapseCandidate& c = candidates[begin + i];
                            into.ok[i] = !locked(c.first) && !locked(c.second) &&
                                         plan_collapse(c.first, c.second, around, into.planned[i],
                                                       std::span<std::uint32_t, kLocks>(
                                                           &into.locks[i * kLocks], kLocks));
                        }
                    });
            };
            const auto commit_chunk = [&](std::size_t begin, const ChunkPlans& from) {
                const std::size_t count = std::min(chunk, candidates.size() - begin);
                for (std::size_t i = 0; i < count && allowance > 0; ++i) {
                    const CollapseCandidate& c = candidates[begin + i];
                    if (!from.ok[i] || locked(c.first) || locked(c.second)) continue;
                    collapse(c.first, c.second, from.planned[i],
                             std::span(from.locks).subspan(i * kLocks, kLocks));
                    --allowance;
                }
            };
            std::array<ChunkPlans, 2> plans;
            for (ChunkPlans& p : plans) {
                p.ok.resize(chunk);
                p.planned.resize(chunk);
                p.locks.resize(chunk * kLocks);
            }
            joined_.clear();
            if (!candidates.empty()) plan_chunk(0, plans[0]);
            for (std::size_t begin = 0, k = 0; begin < candidates.size() && allowance > 0;
                 begin += chunk, k ^= 1) {
                if (auto checked = token.check(); !checked) return checked;
                if (begin + chunk < candidates.size())
                    parallel::parallel_invoke([&] { commit_chunk(begin, plans[k]); },
                                              [&] { plan_chunk(begin + chunk, plans[k ^ 1]); });
                else
                    commit_chunk(begin, plans[k]);
            }
            const std::size_t made = joined_.size();
            parallel::parallel_elements(made, 1u << 12, [&](std::size_t i) {
                positions_[joined_[i].vertex] = joined_[i].plan.v;
                quadrics_[joined_[i].vertex] = joined_[i].plan.q;
            });
            if (made == 0) break;
            apply_collapse_map();
        }
        return {};
    }

    RawMesh compact() const {
        RawMesh out;
        std::vector<std::uint32_t> renumber(positions_.size(), UINT32_MAX);
        out.triangles.reserve(triangles_.size());
        for (const auto& t : triangles_) {
            std::array<std::uint32_t, 3> mapped;
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint32_t& n = renumber[t[c]];
                if (n == UINT32_MAX) {
                    n = std::uint32_t(out.positions.size());
                    out.positions.push_back(positions_[t[c]]);
                }
                mapped[c] = n;
            }
            out.triangles.push_back(mapped);
        }
        return out;
    }

  private:
    void build_adjacency() {
        vertex_triangles(triangles_, positions_.size(), adjacency_);
        adjacency_current_ = true;
    }

    std::span<const std::uint32_t> triangles_of(std::uint32_t v) const { return adjacency_.of(v); }

    // The area-weighted plane quadric of a triangle; none when its normal is zero.
    std::optional<Quadric> triangle_quadric(const std::array<std::uint32_t, 3>& t) const {
        const P3 &a = positions_[t[0]], &b = positions_[t[1]], &c = positions_[t[2]];
        const P3 n = cross(sub(b, a), sub(c, a));
        const double n2 = dot(n, n);
        if (n2 == 0) return std::nullopt;
        const double length = std::sqrt(n2);
        const P3 u{n[0] / length, n[1] / length, n[2] / length};
        const double d = -dot(u, a);
        const double w = length * 0.5;
        const double p[4] = {u[0], u[1], u[2], d};
        return Quadric{w * p[0] * p[0], w * p[0] * p[1], w * p[0] * p[2], w * p[0] * p[3],
                       w * p[1] * p[1], w * p[1] * p[2], w * p[1] * p[3], w * p[2] * p[2],
                       w * p[2] * p[3], w * p[3] * p[3]};
    }

    CollapseCandidate edge_collapse_cost(std::uint32_t first, std::uint32_t second) const {
        const P3 &pa = positions_[first], &pb = positions_[second];
        const auto [point, error] =
            collapse_position(add(quadrics_[first], quadrics_[second]), pa, pb);
        const P3 d = sub(pa, pb);
        const double kept = error > 0 ? error : 0;  // a NaN error counts as 0
        return {float(1e-6 * dot(d, d) + kept), first, second};
    }

    // Up to three per triangle: each directed edge whose start is the lower index, so every
    // edge of a closed, consistently oriented mesh is offered once. Kept in triangle order.
    void collect_candidates(std::vector<CollapseCandidate>& out) const {
        constexpr CollapseCandidate none{0, UINT32_MAX, UINT32_MAX};
        out.assign(triangles_.size() * 3, none);
        parallel::parallel_costly_blocks(
            triangles_.size(), 4096, parallel::Cancel(), [&](std::size_t begin, std::size_t end) {
                for (std::size_t t = begin; t < end; ++t) {
                    const auto& tri = triangles_[t];
                    for (std::size_t e = 0; e < 3; ++e) {
                        const std::uint32_t a = tri[e], b = tri[(e + 1) % 3];
                        if (a < b) out[t * 3 + e] = edge_collapse_cost(a, b);
                    }
                }
            });
        std::erase_if(out, [](const CollapseCandidate& c) { return c.first == UINT32_MAX; });
    }

    // The sorted, deduplicated other corners of v's triangles.
    void vertex_neighbours(std::uint32_t v, std::vector<std::uint32_t>& out) const {
        out.clear();
        for (std::uint32_t t : triangles_of(v))
            for (std::uint32_t c : triangles_[t])
                if (c != v) out.push_back(c);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    bool moved_triangles_acceptable(std::span<const std::uint32_t> list, std::uint32_t a,
                                    std::uint32_t b, const P3& v) const {
        for (std::uint32_t t : list) {
            const auto& tri = triangles_[t];
            const bool has_a = tri[0] == a || tri[1] == a || tri[2] == a;
            const bool has_b = tri[0] == b || tri[1] == b || tri[2] == b;
            if (has_a && has_b) continue;
            P3 old_p[3], new_p[3];
            for (std::size_t c = 0; c < 3; ++c) {
                old_p[c] = positions_[tri[c]];
                new_p[c] = tri[c] == a || tri[c] == b ? v : old_p[c];
            }
            const P3 n_old = cross(sub(old_p[1], old_p[0]), sub(old_p[2], old_p[0]));
            const P3 n_new = cross(sub(new_p[1], new_p[0]), sub(new_p[2], new_p[0]));
            const double l_old = norm(n_old), l_new = norm(n_new);
            if (l_new <= (l_old + 1) * 1e-12) return false;
            if (dot(n_old, n_new) <= 0.2 * l_old * l_new) return false;
            const P3 e0 = sub(new_p[1], new_p[0]), e1 = sub(new_p[2], new_p[1]),
                     e2 = sub(new_p[0], new_p[2]);
            if (0.02 * (dot(e0, e0) + dot(e1, e1) + dot(e2, e2)) > 3.4641016151377544 * l_new)
                return false;
        }
        return true;
    }

    // The point and quadric of the joined vertex of a collapse that may be made.
    struct Planned {
        P3 v{};
        Quadric q{};
        // How many of the corners of both ends' triangles, which the collapse locks, the plan
        // wrote to its slot of the lock lists (none when they did not fit): read with the rest
        // of the plan, side by side, rather than by the collapses in turn.
        std::uint32_t locks = 0;
    };
    static constexpr std::size_t kLocks = 40;
    struct Neighbours {
        std::vector<std::uint32_t> a, b;
    };
    // The checks of one chunk: whether each may be collapsed, with its plan and lock list.
    struct ChunkPlans {
        std::vector<std::uint8_t> ok;
        std::vector<Planned> planned;
        std::vector<std::uint32_t> locks;
    };
    struct Joined {
        std::uint32_t vertex;
        Planned plan;
    };
    // Whether collapsing b onto a may be made once its ends are unlocked: a manifold
    // neighbourhood and acceptable moved triangles; if so, its plan goes to `planned`, which is
    // left alone otherwise. Reads the pass's state only.
    bool plan_collapse(std::uint32_t a, std::uint32_t b, Neighbours& around, Planned& planned,
                       std::span<std::uint32_t, kLocks> lock) const {
        const auto list_a = triangles_of(a);
        if (list_a.empty()) return false;
        int shared = 0;
        for (std::uint32_t t : list_a) {
            const auto& tri = triangles_[t];
            shared += tri[0] == b || tri[1] == b || tri[2] == b;
        }
        if (shared != 2) return false;
        vertex_neighbours(a, around.a);
        vertex_neighbours(b, around.b);
        if (around.a.empty() || around.b.empty()) return false;
        if (around.a.size() + around.b.size() < 7) return false;
        std::size_t common = 0;
        for (std::size_t i = 0, j = 0; i < around.a.size() && j < around.b.size();) {
            if (around.a[i] < around.b[j])
                ++i;
            else if (around.b[j] < around.a[i])
                ++j;
            else {
                ++common;
                ++i;
                ++j;
            }
        }
        if (common != 2) return false;
        const Quadric q = add(quadrics_[a], quadrics_[b]);
        const auto [v, error] = collapse_position(q, positions_[a], positions_[b]);
        if (!moved_triangles_acceptable(list_a, a, b, v) ||
            !moved_triangles_acceptable(triangles_of(b), a, b, v))
            return false;
        planned = {v, q, 0};
        if (around.a.size() + around.b.size() + 2 <= kLocks) {
            for (std::uint32_t c : around.a) lock[planned.locks++] = c;
            for (std::uint32_t c : around.b) lock[planned.locks++] = c;
            lock[planned.locks++] = a;
            lock[planned.locks++] = b;
        }
        return true;
    }

    // Locks the neighbourhoods of both ends, maps b to a and keeps a's planned point for the
    // end of the pass. The locks are read meanwhile by the checks of the next chunk.
    void collapse(std::uint32_t a, std::uint32_t b, const Planned& planned,
                  std::span<const std::uint32_t> lock) {
        const auto set = [&](std::uint32_t v) {
            std::atomic_ref(locked_[v]).store(1, std::memory_order_relaxed);
        };
        if (planned.locks > 0) {
            for (std::uint32_t i = 0; i < planned.locks; ++i) set(lock[i]);
        } else {
            for (auto list : {triangles_of(a), triangles_of(b)})
                for (std::uint32_t t : list)
                    for (std::uint32_t c : triangles_[t]) set(c);
        }
        joined_.push_back({a, planned});
        map_[b] = a;
    }

    bool locked(std::uint32_t v) {
        return std::atomic_ref(locked_[v]).load(std::memory_order_relaxed) != 0;
    }

    // Corners follow the collapse map; the two triangles of every collapsed edge fall out.
    void apply_collapse_map() {
        std::size_t kept = 0;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            std::array<std::uint32_t, 3> tri{map_[triangles_[t][0]], map_[triangles_[t][1]],
                                             map_[triangles_[t][2]]};
            if (tri[0] == tri[1] || tri[1] == tri[2] || tri[2] == tri[0]) continue;
            triangles_[kept++] = tri;
        }
        triangles_.resize(kept);
        adjacency_current_ = false;
    }

    std::vector<P3> positions_;
    std::vector<std::array<std::uint32_t, 3>> triangles_;
    // Left unset until the constructor's parallel loop writes every entry once.
    std::unique_ptr<Quadric[]> quadrics_;
    VertexTriangles adjacency_;
    // Whether the adjacency is that of the current triangles.
    bool adjacency_current_ = false;
    std::vector<std::uint32_t> map_;
    std::vector<std::uint8_t> locked_;
    std::vector<Joined> joined_;
};

}  // namespace

std::pair<std::array<double, 3>, double> collapse_position(const Quadric& q,
                                                           const std::array<double, 3>& pa,
                                                           const std::array<double, 3>& pb) {
    const P3 mid{(pa[0] + pb[0]) * 0.5, (pa[1] + pb[1]) * 0.5, (pa[2] + pb[2]) * 0.5};
    P3 kept = pa;
    double kept_error = quadric_error(q, pa);
    for (const P3& p : {pb, mid}) {
        const double e = quadric_error(q, p);
        if (less_total(e, kept_error)) {
            kept = p;
            kept_error = e;
        }
    }
    const double xx = q[0], xy = q[1], xz = q[2], yy = q[4], yz = q[5], zz = q[7];
    const double s = std::max({std::fabs(xx), std::fabs(xy), std::fabs(xz), std::fabs(yy),
                               std::fabs(yz), std::fabs(zz)});
    const double det = xx * (yy * zz - yz * yz) - xy * (xy * zz - yz * xz) + xz * (xy * yz - yy * xz);
    if (std::fabs(det) > s * s * s * 1e-9) {
        const double bx = -q[3], by = -q[6], bz = -q[8];
        const double dx = bx * (yy * zz - yz * yz) - xy * (by * zz - yz * bz) + xz * (by * yz - yy * bz);
        const double dy = xx * (by * zz - bz * yz) - bx * (xy * zz - yz * xz) + xz * (xy * bz - by * xz);
        const double dz = xx * (yy * bz - yz * by) - xy * (xy * bz - by * xz) + bx * (xy * yz - yy * xz);
        const P3 v{dx / det, dy / det, dz / det};
        if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) &&
            norm(sub(v, mid)) <= norm(sub(pa, pb))) {
            const double e = quadric_error(q, v);
            if (less_total(e, kept_error)) {
                kept = v;
                kept_error = e;
            }
        }
    }
    return {kept, kept_error};
}

std::expected<RawMesh, std::string> decimate_mesh(const RawMesh& mesh, std::size_t target,
                                                  const CancelToken& token) {
    Decimator decimator(mesh);
    if (auto ran = decimator.run(target, token); !ran) return std::unexpected(ran.error());
    return decimator.compact();
}

}  // namespace tl::kernel
