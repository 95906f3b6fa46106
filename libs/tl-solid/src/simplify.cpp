// Simplification by half-edge collapses: a vertex moves onto one of its neighbours, so the
// result keeps a subset of the vertices and every triangle keeps its source id. Each vertex
// keeps its best collapse (by error bound, in steps of 1/256 of the tolerance, then by edge
// length). The collapses go in rounds: in each, the vertices whose collapse is within a few
// steps of the cheapest anywhere claim their own triangles' corners, and those that hold every
// claim of their own (the cheapest in their neighbourhood) collapse together, side by side:
// their fans share no vertex, so none reads what another writes. A collapse marks the vertices
// whose candidates it may have changed, and those are judged again, side by side, before the
// next round. The claims are decided by a fixed order, so the result is independent of the
// thread count.
// The topology is checked here (link condition, no vertex left with only two triangles,
// matching property rows); the geometry in simplify_fan.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>

#include "node.hpp"
#include "simplify_fan.hpp"

namespace tl::solid {

namespace detail {

namespace {

struct Candidate {
    std::int32_t target = -1;  // the neighbour the vertex moves onto; -1: none
    double level = 0;          // the error bound's step
    double len2 = 0;           // squared length of the edge
    double err = 0;            // the error bound of the triangles it makes
    bool valid() const { return target >= 0; }
};

// Reused buffers of one evaluating thread.
struct Scratch {
    std::vector<std::int32_t> link, tris;
    std::vector<std::pair<double, std::size_t>> order;
    Fan fan;
};

std::size_t next_of(std::size_t i, std::size_t k) {
    return i + 1 == k ? 0 : i + 1;
}
std::size_t prev_of(std::size_t i, std::size_t k) {
    return i == 0 ? k - 1 : i - 1;
}

class Simplifier {
  public:
    Simplifier(const MeshData& mesh, double tolerance)
        : in_(mesh),
          tol_(tolerance),
          tri_(mesh.tri),
          err_(mesh.tri.size(), 0.0),
          tri_alive_(mesh.tri.size(), 1),
          fan_(mesh.pos.size()) {
        if (mesh.num_prop > 3) prop_ = mesh.tri_prop;
        // The fans filled on the pool, each then put in the order of its triangles' numbers,
        // as one pass over the triangles would list them.
        const std::size_t nv = fan_.size();
        std::vector<std::atomic<std::int32_t>> count(nv);
        parallel_elements(tri_.size(), 1u << 14, [&](std::size_t t) {
            for (int i = 0; i < 3; ++i) count[tri_[t][i]].fetch_add(1, std::memory_order_relaxed);
        });
        parallel_elements(nv, 1u << 12, [&](std::size_t v) {
            fan_[v].resize(static_cast<std::size_t>(count[v].load(std::memory_order_relaxed)));
            count[v].store(0, std::memory_order_relaxed);
        });
        parallel_elements(tri_.size(), 1u << 14, [&](std::size_t t) {
            for (int i = 0; i < 3; ++i) {
                const std::int32_t v = tri_[t][i];
                fan_[v][count[v].fetch_add(1, std::memory_order_relaxed)] =
                    static_cast<std::int32_t>(t);
            }
        });
        parallel_elements(nv, 1u << 12, [&](std::size_t v) { std::sort(fan_[v].begin(), fan_[v].end()); });
    }

    bool run(const Cancel& cancel);
    std::shared_ptr<MeshData> result() const;

  private:
    bool has_props() const { return !prop_.empty(); }
    double level_of(double err) const {
        if (!(err > 0)) return 0;
        return 1 + std::floor(std::min(err / tol_ * 256, 1e300));
    }
    // The link of v in counter-clockwise order and the triangle after each link vertex; false
    // when the triangles around v do not close into one cycle.
    bool ordered_fan(std::int32_t v, std::vector<std::int32_t>& link,
                     std::vector<std::int32_t>& tris) const;
    int corner(std::int32_t t, std::int32_t v) const {
        return tri_[t][0] == v ? 0 : (tri_[t][1] == v ? 1 : 2);
    }
    bool link_condition(std::int32_t u, std::int32_t x, std::int32_t y,
                        const std::vector<std::int32_t>& link) const;
    bool props_allow(std::int32_t v, const Scratch& s, std::size_t j) const;
    // The best collapse of v.
    Candidate evaluate(std::int32_t v, Scratch& s) const;
    // Moves v onto its target; the vertices it may have changed the candidates of are marked
    // afterwards, from what it returns: the target and the two vertices that lost an edge.
    std::array<std::int32_t, 3> collapse(std::int32_t v, const Candidate& c, Scratch& s);
    // The order the claims follow: by step, then (to some 23 bits) by length, then by a
    // scrambling of the vertex's number. Numbered along rows, as meshes mostly are, the
    // vertices would tie by their numbers in one direction, and a round would take little more
    // than the first of each row. The step is taken from the round's cheapest, which keeps the
    // order within the round and spares the key's top bits for the round's place in a cycle of
    // kEpochs: a claim left from an earlier round of the cycle is greater than any of this
    // one's, so claims need no clearing between rounds.
    static constexpr std::uint64_t kEpochs = 16;
    std::uint64_t claim_key(std::int32_t v, double cheapest, std::uint64_t epoch) const {
        const Candidate& c = cand_[v];
        // Within the window: at most kWindow steps above the cheapest, five bits.
        const std::uint64_t level = static_cast<std::uint64_t>(std::min(c.level, 511.0) -
                                                               std::min(cheapest, 511.0));
        const std::uint64_t len = std::bit_cast<std::uint64_t>(c.len2) >> 40;
        // A one-to-one mix of 32 bits (odd multipliers and xor-shifts), so no two keys tie.
        std::uint32_t h = static_cast<std::uint32_t>(v);
        h ^= h >> 16;
        h *= 0x7feb352dU;
        h ^= h >> 15;
        h *= 0x846ca68bU;
        h ^= h >> 16;
        return (kEpochs - 1 - epoch) << 60 | level << 55 | len << 32 | h;
    }
    // Calls f(w) for v and each vertex of its link once, v's fan being one cycle.
    template <class F>
    void for_link(std::int32_t v, F&& f) const {
        f(v);
        for (std::int32_t t : fan_[v]) f(tri_[t][(corner(t, v) + 1) % 3]);
    }
    // Calls f(w) for v and each vertex of its link (some more than once).
    template <class F>
    void for_ring(std::int32_t v, F&& f) const {
        for (std::int32_t t : fan_[v])
            for (int i = 0; i < 3; ++i) f(tri_[t][i]);
    }

    // A round takes the collapses up to this many steps above the cheapest anywhere: the
    // others would rarely hold their claims, and claiming costs a pass over their fans.
    static constexpr double kWindow = 16;
    static_assert(kWindow < 32, "a claim key keeps five bits for the step");

    static constexpr std::size_t kGrain = 256;
    static std::size_t blocks_of(std::size_t n) { return (n + kGrain - 1) / kGrain; }
    // Keeps the elements of list for which keep(element, block) holds, in their order.
    template <class Keep>
    void keep_blocks(std::vector<std::int32_t>& list, Keep&& keep) {
        kept_.resize(blocks_of(list.size()));
        parallel_blocks(list.size(), kGrain, Cancel(), [&](std::size_t b, std::size_t e) {
            std::vector<std::int32_t>& out = kept_[b / kGrain];
            out.clear();
            for (std::size_t i = b; i < e; ++i)
                if (keep(list[i], b / kGrain)) out.push_back(list[i]);
        });
        list.clear();
        for (const auto& block : kept_) list.insert(list.end(), block.begin(), block.end());
    }

    const MeshData& in_;
    double tol_;
    std::vector<Tri> tri_, prop_;
    std::vector<double> err_;
    std::vector<char> tri_alive_;
    std::vector<std::vector<std::int32_t>> fan_;  // the live triangles around each vertex

    std::vector<Candidate> cand_;
    // marked_: waiting in to_judge_; listed_: in active_, the vertices that had a collapse.
    std::vector<char> marked_, listed_;
    std::vector<std::int32_t> to_judge_, active_, winners_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> claim_;
    // The first block of a round's marks that marks a vertex; kUnmarked while it has none.
    static constexpr std::uint32_t kUnmarked = ~std::uint32_t{0};
    std::unique_ptr<std::atomic<std::uint32_t>[]> first_mark_;
    std::vector<std::vector<std::int32_t>> kept_;
};

bool Simplifier::ordered_fan(std::int32_t v, std::vector<std::int32_t>& link,
                             std::vector<std::int32_t>& tris) const {
    const std::vector<std::int32_t>& f = fan_[v];
    const std::size_t k = f.size();
    link.clear();
    tris.clear();
    if (k < 3) return false;
    auto after = [&](std::int32_t t, int step) { return tri_[t][(corner(t, v) + step) % 3]; };
    // The triangle that follows one whose last corner is b: found by a scan in small fans and
    // by a sorted table in large ones, so that an apex of valence k costs O(k log k).
    constexpr std::size_t kScan = 16;
    if (k <= kScan) {
        // Each triangle's two other corners in order, read once.
        std::array<std::int32_t, kScan> firsts, lasts;
        for (std::size_t i = 0; i < k; ++i) {
            const Tri& tr = tri_[f[i]];
            const int c = tr[0] == v ? 0 : (tr[1] == v ? 1 : 2);
            firsts[i] = tr[(c + 1) % 3];
            lasts[i] = tr[(c + 2) % 3];
        }
        std::size_t i = 0;
        for (std::size_t n = 0; n < k; ++n) {
            link.push_back(firsts[i]);
            tris.push_back(f[i]);
            const std::int32_t b = lasts[i];
            if (n + 1 == k) return b == firsts[0];
            std::size_t next = 0;
            while (next < k && firsts[next] != b) ++next;
            if (next == k) return false;
            i = next;
        }
        return false;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> by_first;
    by_first.reserve(k);
    for (std::int32_t o : f) by_first.push_back({after(o, 1), o});
    std::sort(by_first.begin(), by_first.end());
    auto following = [&](std::int32_t b) {
        const auto it = std::lower_bound(by_first.begin(), by_first.end(),
                                         std::pair<std::int32_t, std::int32_t>{b, INT32_MIN});
        return it != by_first.end() && it->first == b ? it->second : -1;
    };
    std::int32_t t = f.front();
    const std::int32_t first = after(t, 1);
    for (std::size_t n = 0; n < k; ++n) {
        link.push_back(after(t, 1));
        tris.push_back(t);
        const std::int32_t b = after(t, 2);
        if (n + 1 == k) return b == first;
        t = following(b);
        if (t < 0) return false;
    }
    return false;
}

// u and v share no neighbour but x and y (else the collapse would pinch the surface or
// double a triangle).
bool Simplifier::link_condition(std::int32_t u, std::int32_t x, std::int32_t y,
                                const std::vector<std::int32_t>& link) const {
    if (link.size() * fan_[u].size() > 256) {
        // Large fans: against a sorted copy of the link, O(k log k) instead of O(k²).
        std::vector<std::int32_t> sorted(link);
        std::sort(sorted.begin(), sorted.end());
        for (std::int32_t t : fan_[u])
            for (int i = 0; i < 3; ++i) {
                const std::int32_t w = tri_[t][i];
                if (w == u || w == x || w == y) continue;
                if (std::binary_search(sorted.begin(), sorted.end(), w)) return false;
            }
        return true;
    }
    for (std::int32_t t : fan_[u])
        for (int i = 0; i < 3; ++i) {
            const std::int32_t w = tri_[t][i];
            if (w == u || w == x || w == y) continue;
            if (std::find(link.begin(), link.end(), w) != link.end()) return false;
        }
    return true;
}

// Properties beyond the position survive only where nothing is interpolated anew: v uses one
// property row, u one row on both vanishing triangles, and the two rows hold the same values.
bool Simplifier::props_allow(std::int32_t v, const Scratch& s, std::size_t j) const {
    if (!has_props()) return true;
    const std::int32_t row = prop_[s.tris[0]][corner(s.tris[0], v)];
    for (std::int32_t t : s.tris)
        if (prop_[t][corner(t, v)] != row) return false;
    const std::size_t k = s.link.size();
    const std::int32_t u = s.link[j], t0 = s.tris[prev_of(j, k)], t1 = s.tris[j];
    const std::int32_t urow = prop_[t0][corner(t0, u)];
    if (prop_[t1][corner(t1, u)] != urow) return false;
    const std::size_t extra = in_.extra();
    return std::equal(in_.prop.begin() + row * extra, in_.prop.begin() + (row + 1) * extra,
                      in_.prop.begin() + urow * extra);
}

Candidate Simplifier::evaluate(std::int32_t v, Scratch& s) const {
    Candidate best;
    if (!ordered_fan(v, s.link, s.tris)) return best;
    const std::size_t k = s.link.size();
    Fan& f = s.fan;
    f.v = in_.pos[v];
    f.a.resize(k);
    f.id.resize(k);
    f.err.resize(k);
    f.quality = 1;
    double floor_err = 0;
    for (std::size_t i = 0; i < k; ++i) {
        f.a[i] = in_.pos[s.link[i]];
        f.id[i] = in_.tri_source[s.tris[i]];
        f.err[i] = err_[s.tris[i]];
        floor_err = std::max(floor_err, f.err[i]);
    }
    f.prepare();
    if (f.hopeless(tol_)) return best;
    // Only the collapses read it, and many fans are refused before any is tried.
    for (std::size_t i = 0; i < k; ++i)
        f.quality = std::min(f.quality, triangle_quality(f.v, f.a[i], f.a[next_of(i, k)]));
    // Shortest edges first, so that a collapse as good as the fan allows ends the search.
    f.targets(s.order);
    const double floor_level = level_of(floor_err);
    for (const auto& [len2, j] : s.order) {
        const std::int32_t u = s.link[j];
        if (best.valid() &&
            (floor_level > best.level || (floor_level == best.level && len2 >= best.len2)))
            break;
        const std::int32_t x = s.link[prev_of(j, k)], y = s.link[next_of(j, k)];
        // x and y lose an edge; with three they would be left with two triangles on one edge.
        if (fan_[x].size() <= 3 || fan_[y].size() <= 3) continue;
        if (!props_allow(v, s, j)) continue;
        const std::optional<double> err = f.collapse_error(j, tol_);
        if (!err) continue;
        const double level = level_of(*err);
        // The link condition reads u's surroundings: only for a collapse that would win.
        if ((!best.valid() || level < best.level || (level == best.level && len2 < best.len2)) &&
            link_condition(u, x, y, s.link))
            best = {u, level, len2, *err};
    }
    return best;
}

std::array<std::int32_t, 3> Simplifier::collapse(std::int32_t v, const Candidate& c, Scratch& s) {
    ordered_fan(v, s.link, s.tris);
    const std::size_t k = s.link.size();
    const std::size_t j = static_cast<std::size_t>(
        std::find(s.link.begin(), s.link.end(), c.target) - s.link.begin());
    if (j == k) return {-1, -1, -1};
    const std::int32_t u = c.target, x = s.link[prev_of(j, k)], y = s.link[next_of(j, k)];
    const std::int32_t gone[2] = {s.tris[prev_of(j, k)], s.tris[j]};
    std::int32_t urow = -1;
    if (has_props()) urow = prop_[gone[1]][corner(gone[1], u)];
    for (std::int32_t t : gone) {
        tri_alive_[t] = 0;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t w = tri_[t][i];
            if (w == v) continue;
            auto& list = fan_[w];
            list.erase(std::find(list.begin(), list.end(), t));
        }
    }
    for (std::int32_t t : s.tris) {
        if (t == gone[0] || t == gone[1]) continue;
        const int i = corner(t, v);
        tri_[t][i] = u;
        if (has_props()) prop_[t][i] = urow;
        err_[t] = c.err;
        fan_[u].push_back(t);
    }
    fan_[v].clear();
    return {u, x, y};
}

bool Simplifier::run(const Cancel& cancel) {
    const std::size_t nv = fan_.size();
    cand_.assign(nv, {});
    marked_.assign(nv, 1);
    listed_.assign(nv, 0);
    to_judge_.resize(nv);
    for (std::size_t v = 0; v < nv; ++v) to_judge_[v] = static_cast<std::int32_t>(v);
    claim_ = std::make_unique<std::atomic<std::uint64_t>[]>(nv);
    first_mark_ = std::make_unique<std::atomic<std::uint32_t>[]>(nv);
    for (std::size_t v = 0; v < nv; ++v) first_mark_[v].store(kUnmarked, std::memory_order_relaxed);
    constexpr std::uint64_t kFree = ~std::uint64_t{0};
    std::uint64_t round = 0;
    std::vector<std::array<std::int32_t, 3>> moved;
    std::vector<std::vector<std::int32_t>> block_marks;
    while (true) {
        // Judging reads the mesh only: the marked vertices are judged side by side, and those
        // that come to have a collapse join the list of them, block by block.
        kept_.resize(blocks_of(to_judge_.size()));
        if (!parallel_costly_blocks(to_judge_.size(), kGrain, cancel, [&](std::size_t b, std::size_t e) {
                Scratch s;
                std::vector<std::int32_t>& joining = kept_[b / kGrain];
                joining.clear();
                for (std::size_t i = b; i < e; ++i) {
                    const std::int32_t w = to_judge_[i];
                    cand_[w] = fan_[w].empty() ? Candidate{} : evaluate(w, s);
                    marked_[w] = 0;
                    first_mark_[w].store(kUnmarked, std::memory_order_relaxed);
                    if (cand_[w].valid() && !listed_[w]) {
                        listed_[w] = 1;
                        joining.push_back(w);
                    }
                }
            }))
            return false;
        for (const auto& block : kept_) active_.insert(active_.end(), block.begin(), block.end());
        to_judge_.clear();
        // The vertices that still have a collapse, and those of them in the window: filtered
        // block by block (the reads are scattered), the blocks joined in order.
        std::vector<double> block_cheapest(blocks_of(active_.size()), INFINITY);
        keep_blocks(active_, [&](std::int32_t w, std::size_t block) {
            const bool keep = !fan_[w].empty() && cand_[w].valid();
            listed_[w] = keep;
            if (keep) block_cheapest[block] = std::min(block_cheapest[block], cand_[w].level);
            return keep;
        });
        if (active_.empty()) return true;
        const double cheapest = *std::min_element(block_cheapest.begin(), block_cheapest.end());
        // Each vertex in the window claims itself and its link; the least key holds a vertex
        // whatever the order of the claims. Those that hold all their claims are the winners,
        // gathered block by block in the list's order.
        const std::uint64_t epoch = round % kEpochs;
        if (epoch == 0)
            parallel_elements(nv, 1u << 14, [&](std::size_t v) {
                claim_[v].store(kFree, std::memory_order_relaxed);
            });
        ++round;
        const double window = cheapest + kWindow;
        const std::size_t n = active_.size();
        if (!parallel_blocks(n, kGrain, cancel, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) {
                    const std::int32_t v = active_[i];
                    if (!(cand_[v].level <= window)) continue;
                    const std::uint64_t key = claim_key(v, cheapest, epoch);
                    for_link(v, [&](std::int32_t w) {
                        std::uint64_t held = claim_[w].load(std::memory_order_relaxed);
                        while (key < held && !claim_[w].compare_exchange_weak(
                                                 held, key, std::memory_order_relaxed)) {
                        }
                    });
                }
            }))
            return false;
        kept_.resize(blocks_of(n));
        parallel_blocks(n, kGrain, Cancel(), [&](std::size_t b, std::size_t e) {
            std::vector<std::int32_t>& out = kept_[b / kGrain];
            out.clear();
            for (std::size_t i = b; i < e; ++i) {
                const std::int32_t v = active_[i];
                if (!(cand_[v].level <= window)) continue;
                const std::uint64_t key = claim_key(v, cheapest, epoch);
                // Most lose, and most of those lose v itself: the first claim lost settles it.
                auto held = [&](std::int32_t w) {
                    return claim_[w].load(std::memory_order_relaxed) == key;
                };
                if (!held(v)) continue;
                bool all = true;
                for (std::int32_t t : fan_[v])
                    if (!held(tri_[t][(corner(t, v) + 1) % 3])) {
                        all = false;
                        break;
                    }
                if (all) out.push_back(v);
            }
        });
        winners_.clear();
        for (const auto& block : kept_) winners_.insert(winners_.end(), block.begin(), block.end());

        // The winners' fans share no vertex: what one collapse writes, no other reads. What a
        // candidate depends on changed only around u (its fan, its neighbours' link condition
        // with it), and for x and y's neighbours when x or y is down to three triangles; those
        // are gathered block by block once every collapse is done.
        moved.assign(winners_.size(), {-1, -1, -1});
        parallel_costly_blocks(winners_.size(), 64, Cancel(), [&](std::size_t b, std::size_t e) {
            Scratch s;
            for (std::size_t i = b; i < e; ++i)
                moved[i] = collapse(winners_[i], cand_[winners_[i]], s);
        });
        constexpr std::size_t kMarkGrain = 64;
        block_marks.resize((winners_.size() + kMarkGrain - 1) / kMarkGrain);
        parallel_costly_blocks(winners_.size(), kMarkGrain, Cancel(), [&](std::size_t b, std::size_t e) {
            std::vector<std::int32_t>& out = block_marks[b / kMarkGrain];
            out.clear();
            auto around = [&](std::int32_t w) {
                out.push_back(w);
                for_ring(w, [&](std::int32_t r) { out.push_back(r); });
            };
            for (std::size_t i = b; i < e; ++i) {
                out.push_back(winners_[i]);
                const auto [u, x, y] = moved[i];
                if (u < 0) continue;
                around(u);
                if (fan_[x].size() == 3) around(x);
                if (fan_[y].size() == 3) around(y);
            }
        });
        // The marked vertices in the order of their first marks, as one pass over the blocks
        // in order would list them: each vertex goes to the first block that marks it (the
        // least block claims it), and that block keeps its first mark of it.
        if (!parallel_costly_blocks(block_marks.size(), 1, cancel, [&](std::size_t b, std::size_t e) {
                for (; b < e; ++b)
                    for (std::int32_t w : block_marks[b]) {
                        std::uint32_t held = first_mark_[w].load(std::memory_order_relaxed);
                        while (b < held && !first_mark_[w].compare_exchange_weak(
                                               held, static_cast<std::uint32_t>(b),
                                               std::memory_order_relaxed)) {
                        }
                    }
            }))
            return false;
        parallel_costly_blocks(block_marks.size(), 1, Cancel(), [&](std::size_t b, std::size_t e) {
            for (; b < e; ++b) {
                std::vector<std::int32_t>& marks = block_marks[b];
                std::size_t kept = 0;
                for (std::int32_t w : marks)
                    if (first_mark_[w].load(std::memory_order_relaxed) == b && !marked_[w]) {
                        marked_[w] = 1;
                        marks[kept++] = w;
                    }
                marks.resize(kept);
            }
        });
        for (const auto& marks : block_marks)
            to_judge_.insert(to_judge_.end(), marks.begin(), marks.end());
    }
}

std::shared_ptr<MeshData> Simplifier::result() const {
    auto out = std::make_shared<MeshData>();
    std::vector<std::int32_t> index(fan_.size(), -1);
    for (std::size_t v = 0; v < fan_.size(); ++v)
        if (!fan_[v].empty()) {
            index[v] = static_cast<std::int32_t>(out->pos.size());
            out->pos.push_back(in_.pos[v]);
        }
    out->num_prop = in_.num_prop;
    std::vector<std::int32_t> row(has_props() ? in_.prop.size() / in_.extra() : 0, -1);
    for (std::size_t t = 0; t < tri_.size(); ++t) {
        if (!tri_alive_[t]) continue;
        const Tri& tr = tri_[t];
        out->tri.push_back({index[tr[0]], index[tr[1]], index[tr[2]]});
        out->tri_source.push_back(in_.tri_source[t]);
        if (!has_props()) continue;
        Tri p{};
        for (int i = 0; i < 3; ++i) {
            std::int32_t& r = row[prop_[t][i]];
            if (r < 0) {
                const std::size_t extra = in_.extra();
                r = static_cast<std::int32_t>(out->prop.size() / extra);
                out->prop.insert(out->prop.end(), in_.prop.begin() + prop_[t][i] * extra,
                                 in_.prop.begin() + (prop_[t][i] + 1) * extra);
            }
            p[i] = r;
        }
        out->tri_prop.push_back(p);
    }
    out->update_bbox();
    return out;
}

}  // namespace

Evaluated apply_simplify(const MeshPtr& mesh, double tolerance, const Cancel& cancel) {
    if (!mesh || mesh->empty()) return {Status::NoError, mesh};
    if (!in_range(mesh->bbox)) return Evaluated::fail(Status::VertexOutOfBounds);
    Simplifier s(*mesh, tolerance > 0 ? tolerance : 0.0);
    if (!s.run(cancel)) return Evaluated::fail(Status::Cancelled);
    return {Status::NoError, s.result()};
}

}  // namespace detail

Solid Solid::simplify(double tolerance) const {
    auto node = std::make_shared<detail::Node>();
    node->kind = detail::Node::Kind::Simplify;
    node->tolerance = tolerance;
    node->children = {node_};
    return Solid(std::move(node));
}

}  // namespace tl::solid
