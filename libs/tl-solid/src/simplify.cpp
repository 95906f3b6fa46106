// Simplification by half-edge collapses: a vertex moves onto one of its neighbours, so the
// result keeps a subset of the vertices and every triangle keeps its source id. Collapses run
// cheapest first (by error bound, in steps of 1/256 of the tolerance, then by edge length),
// one at a time, which makes the result independent of the thread count. Each vertex keeps
// its best collapse; a collapse marks the vertices whose candidates it may have changed, and
// those are judged again when they come up (or, if they had none, once the queue runs dry).
// Judging reads the mesh only, so the vertices waiting to be judged again at the step the
// queue has reached are judged side by side ahead of time; a judgement is used when its vertex
// comes up unmarked since, when it equals what judging then would give.
// The topology is checked here (link condition, no vertex left with only two triangles,
// matching property rows); the geometry in simplify_fan.
#include <algorithm>
#include <cmath>
#include <queue>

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

struct Entry {
    double level, len2;
    std::int32_t v;
    std::uint32_t stamp;
    // The queue's top is the smallest: by level, then length, then vertex.
    bool operator<(const Entry& o) const {
        if (level != o.level) return level > o.level;
        if (len2 != o.len2) return len2 > o.len2;
        return v > o.v;
    }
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
        for (std::size_t t = 0; t < tri_.size(); ++t)
            for (int i = 0; i < 3; ++i) fan_[tri_[t][i]].push_back(static_cast<std::int32_t>(t));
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
    void collapse(std::int32_t v, const Candidate& c);
    void mark(std::int32_t w);
    void mark_around(std::int32_t w);
    void push(std::int32_t v);
    // Whether v's candidate would be the next off the queue.
    bool comes_first(std::int32_t v) const;
    // Judges the marked queued vertices up to the step the queue is at, several at once.
    bool judge_ahead(const Cancel& cancel);
    // The candidate of v now: judged ahead when nothing marked v since, else judged here.
    Candidate judged(std::int32_t v);

    const MeshData& in_;
    double tol_;
    std::vector<Tri> tri_, prop_;
    std::vector<double> err_;
    std::vector<char> tri_alive_;
    std::vector<std::vector<std::int32_t>> fan_;  // the live triangles around each vertex

    std::vector<Candidate> cand_;
    std::vector<std::uint32_t> stamp_;
    std::vector<char> queued_, dirty_, pending_flag_;
    std::vector<std::int32_t> pending_;
    std::priority_queue<Entry> queue_;
    // Per vertex: the judgement made ahead, valid until the vertex is marked again.
    std::vector<char> ahead_valid_, ahead_listed_;
    std::vector<Candidate> ahead_;
    // The vertices to judge ahead, by the step of the candidate they wait in the queue with.
    // The queue takes the steps mostly in rising order: those at or below the step it is at
    // come up soon, and those above are likely to be marked again before they do. The ones up
    // to `near_step_` number `near_`.
    static constexpr std::size_t kSteps = 260;
    static std::size_t step_of(double level) {
        return level < double(kSteps - 1) ? static_cast<std::size_t>(level) : kSteps - 1;
    }
    // Makes the step of `level` the one the queue is at.
    void look_near(double level);
    std::vector<std::vector<std::int32_t>> to_judge_ =
        std::vector<std::vector<std::int32_t>>(kSteps);
    std::size_t near_step_ = 0, near_ = 0;
    std::vector<std::int32_t> batch_;
    Scratch scratch_;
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
    std::vector<std::pair<std::int32_t, std::int32_t>> by_first;
    if (k > kScan) {
        by_first.reserve(k);
        for (std::int32_t o : f) by_first.push_back({after(o, 1), o});
        std::sort(by_first.begin(), by_first.end());
    }
    auto following = [&](std::int32_t b) {
        if (k <= kScan) {
            for (std::int32_t o : f)
                if (after(o, 1) == b) return o;
            return -1;
        }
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
    for (std::size_t i = 0; i < k; ++i)
        f.quality = std::min(f.quality, triangle_quality(f.v, f.a[i], f.a[next_of(i, k)]));
    f.prepare();
    if (f.hopeless(tol_)) return best;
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

void Simplifier::mark(std::int32_t w) {
    dirty_[w] = 1;
    ahead_valid_[w] = 0;
    if (queued_[w] && !ahead_listed_[w]) {
        ahead_listed_[w] = 1;
        const std::size_t step = step_of(cand_[w].level);
        to_judge_[step].push_back(w);
        near_ += step <= near_step_;
    }
    if (!queued_[w] && !pending_flag_[w]) {
        pending_flag_[w] = 1;
        pending_.push_back(w);
    }
}

void Simplifier::mark_around(std::int32_t w) {
    mark(w);
    for (std::int32_t t : fan_[w])
        for (int i = 0; i < 3; ++i) mark(tri_[t][i]);
}

void Simplifier::collapse(std::int32_t v, const Candidate& c) {
    Scratch& s = scratch_;
    ordered_fan(v, s.link, s.tris);
    const std::size_t k = s.link.size();
    const std::size_t j = static_cast<std::size_t>(
        std::find(s.link.begin(), s.link.end(), c.target) - s.link.begin());
    if (j == k) return;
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
    // What a candidate depends on changed only around u (its fan, its neighbours' link
    // condition with it), and for x and y's neighbours when x or y is down to three triangles.
    mark_around(u);
    if (fan_[x].size() == 3) mark_around(x);
    if (fan_[y].size() == 3) mark_around(y);
}

void Simplifier::push(std::int32_t v) {
    queued_[v] = cand_[v].valid();
    if (queued_[v]) queue_.push({cand_[v].level, cand_[v].len2, v, ++stamp_[v]});
}

bool Simplifier::comes_first(std::int32_t v) const {
    const Candidate& c = cand_[v];
    return c.valid() && (queue_.empty() || queue_.top() < Entry{c.level, c.len2, v, 0});
}

void Simplifier::look_near(double level) {
    const std::size_t step = step_of(level);
    if (step == near_step_) return;
    near_step_ = step;
    near_ = 0;
    for (std::size_t k = 0; k <= step; ++k) near_ += to_judge_[k].size();
}

bool Simplifier::judge_ahead(const Cancel& cancel) {
    batch_.clear();
    for (std::size_t k = 0; k <= near_step_; ++k) {
        for (std::int32_t w : to_judge_[k]) {
            ahead_listed_[w] = 0;
            if (queued_[w] && dirty_[w] && !fan_[w].empty()) batch_.push_back(w);
        }
        to_judge_[k].clear();
    }
    near_ = 0;
    const bool done =
        parallel_costly_blocks(batch_.size(), 64, cancel, [&](std::size_t b, std::size_t e) {
            Scratch s;
            for (std::size_t i = b; i < e; ++i) ahead_[batch_[i]] = evaluate(batch_[i], s);
        });
    for (std::int32_t w : batch_) ahead_valid_[w] = 1;
    return done;
}

Candidate Simplifier::judged(std::int32_t v) {
    if (ahead_valid_[v]) {
        ahead_valid_[v] = 0;
        return ahead_[v];
    }
    return evaluate(v, scratch_);
}

bool Simplifier::run(const Cancel& cancel) {
    const std::size_t nv = fan_.size();
    constexpr std::size_t ahead_batch = 512;
    ahead_valid_.assign(nv, 0);
    ahead_listed_.assign(nv, 0);
    ahead_.assign(nv, {});
    cand_.assign(nv, {});
    stamp_.assign(nv, 0);
    queued_.assign(nv, 0);
    dirty_.assign(nv, 0);
    pending_flag_.assign(nv, 0);
    if (!parallel_blocks(nv, 1024, cancel, [&](std::size_t b, std::size_t e) {
            Scratch s;
            for (std::size_t v = b; v < e; ++v)
                cand_[v] = evaluate(static_cast<std::int32_t>(v), s);
        }))
        return false;
    for (std::size_t v = 0; v < nv; ++v) push(static_cast<std::int32_t>(v));

    std::size_t steps = 0;
    while (true) {
        while (!queue_.empty()) {
            if ((++steps & 1023) == 0 && cancel()) return false;
            const Entry e = queue_.top();
            queue_.pop();
            if (e.stamp != stamp_[e.v] || fan_[e.v].empty()) continue;
            if (dirty_[e.v]) {
                look_near(e.level);
                if (!ahead_valid_[e.v] && near_ >= ahead_batch && !judge_ahead(cancel))
                    return false;
                dirty_[e.v] = 0;
                cand_[e.v] = judged(e.v);
                // Still first, it would come straight back off the queue: taken at once.
                if (!comes_first(e.v)) {
                    push(e.v);
                    continue;
                }
                ++stamp_[e.v];
            }
            queued_[e.v] = 0;
            collapse(e.v, cand_[e.v]);
        }
        // Vertices that had no collapse when their surroundings changed get another look; the
        // looks change nothing they read, so they are taken side by side.
        std::sort(pending_.begin(), pending_.end());
        for (std::int32_t w : pending_) pending_flag_[w] = 0;
        std::erase_if(pending_, [&](std::int32_t w) { return queued_[w] || fan_[w].empty(); });
        if (!parallel_costly_blocks(pending_.size(), 64, cancel, [&](std::size_t b, std::size_t e) {
                Scratch s;
                for (std::size_t i = b; i < e; ++i) cand_[pending_[i]] = evaluate(pending_[i], s);
            }))
            return false;
        bool any = false;
        for (std::int32_t w : pending_) {
            dirty_[w] = 0;
            ahead_valid_[w] = 0;
            push(w);
            any = any || queued_[w];
        }
        pending_.clear();
        if (!any) return true;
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
