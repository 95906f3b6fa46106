// Ears cut by quality. Every corner that turns left (or not at all) is a candidate ear, kept in
// a priority queue by cost; the cheapest is cut, and only its two neighbours are judged again.
// An ear's cost starts from its corner angle (the dot product of its two edge directions less
// one: sharp corners go first, folds at once), and every other corner near it raises the cost:
// by its signed distance to the ear's sides when it lies inside the ear or close to it (so a
// positive cost means the ear is not valid), otherwise by a Delaunay-style term that grows as
// the corner nears the middle of the open side. An ear whose open side would pass near another
// corner thus waits until that corner has joined a better triangle; between two rings of one
// outline the cheap ears are the ones that span one facet of each, and the band comes out as a
// strip.
//
// Degenerate input degrades instead of failing, as the cost orders it: short edges and folds
// are cut first, then valid ears, then ears with corners on their sides; when no corner turns
// left at all the most convex one is cut. Nothing is ever added or dropped: a ring of m corners
// after its keyholes gives exactly m - 2 triangles.
#include "ear_clipper.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tl::solid::detail {

namespace {

double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

Vec2 unit(Vec2 v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y);
    return len > 0 ? v * (1 / len) : Vec2{};
}

// Below this many corners the near-corner search walks the ring: a tree costs more to build.
constexpr std::size_t kTreeCorners = 64;

}  // namespace

int EarClipper::new_node(std::uint32_t idx) {
    nodes_.push_back({idx, points_[idx]});
    return static_cast<int>(nodes_.size()) - 1;
}

// Counts `cost` units of work and looks at the context once enough have gathered: a look is
// cheap, but the clipping's steps are cheaper still. True once it has fired.
bool EarClipper::worked(std::size_t cost) {
    constexpr std::size_t kWorkPerLook = 1u << 14;
    work_ += cost;
    if (work_ >= kWorkPerLook) {
        work_ = 0;
        stopped_ = stopped_ || cancel_();
    }
    return stopped_;
}

int EarClipper::add_ring(const std::vector<std::uint32_t>& indices) {
    int first = -1, last = -1;
    for (const std::uint32_t idx : indices) {
        const int n = new_node(idx);
        if (first < 0) {
            first = n;
        } else {
            nodes_[last].next = n;
            nodes_[n].prev = last;
        }
        last = n;
        if (worked(1)) break;
    }
    nodes_[last].next = first;
    nodes_[first].prev = last;
    return first;
}

// Twice the signed area of (a, b, c), zero when the turn at b deviates less than eps.
double EarClipper::turn(Vec2 a, Vec2 b, Vec2 c) const {
    const double t = cross(b - a, c - b);
    const Vec2 u = b - a, v = c - b;
    const double scale = std::sqrt(dot(u, u)) + std::sqrt(dot(v, v));
    return std::abs(t) <= eps_ * scale ? 0.0 : t;
}

// Whether p lies on or in the counter-clockwise triangle (a, b, c) grown by eps.
bool EarClipper::in_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p) const {
    auto side = [&](Vec2 u, Vec2 v) {
        return cross(v - u, p - u) >= -eps_ * std::hypot(v.x - u.x, v.y - u.y);
    };
    return side(a, b) && side(b, c) && side(c, a);
}

// Whether the segment from corner n towards p leaves n into the polygon's inside.
bool EarClipper::locally_inside(int n, Vec2 p) const {
    // The inside lies to the left of the ring: at a convex corner it is the wedge turning
    // counter-clockwise from the outgoing edge to the incoming one; at a reflex corner it is
    // everything outside the opposite (convex) wedge.
    const Vec2 a = at(nodes_[n].prev), b = at(n), c = at(nodes_[n].next);
    const Vec2 d = p - b;
    if (cross(b - a, c - b) < 0) return cross(a - b, d) <= 0 || cross(d, c - b) <= 0;
    return cross(c - b, d) >= 0 && cross(d, a - b) >= 0;
}

int EarClipper::keyhole(int outer, int hole) {
    int h = hole;
    for (int n = nodes_[hole].next; n != hole; n = nodes_[n].next) {
        ++work_;
        const Vec2 p = at(n), q = at(h);
        if (p.x > q.x || (p.x == q.x && p.y > q.y)) h = n;
    }
    int target = ray_target(h, outer);
    if (target < 0) target = nearest(h, outer);
    if (use_rows_) {
        // The hole's edges keep their ends through the split (its last edge then ends at the
        // copy of h); the target's edge now runs to h, and the split's two copies come last.
        int n = h;
        do {
            add_to_rows(n);
            n = nodes_[n].next;
        } while (n != h);
        split(target, h);
        const int copies = static_cast<int>(nodes_.size()) - 2;
        add_to_rows(target);
        add_to_rows(copies);
        add_to_rows(copies + 1);
    } else {
        split(target, h);
    }
    worked(0);
    return outer;
}

void EarClipper::expect_holes(int outer, std::size_t holes, std::size_t corners) {
    // Below this many holes the walks of the ring cost less than building the rows.
    constexpr std::size_t kRowHoles = 32;
    use_rows_ = holes >= kRowHoles;
    if (!use_rows_) return;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    int n = outer;
    do {
        lo = std::min(lo, at(n).y);
        hi = std::max(hi, at(n).y);
        n = nodes_[n].next;
    } while (n != outer);
    // About sixteen corners to a row.
    const std::size_t count = std::clamp<std::size_t>(corners / 16, 1, 4096);
    for (auto& r : rows_) r.clear();
    rows_.resize(count);
    row_y0_ = lo;
    row_scale_ = hi > lo ? static_cast<double>(count) / (hi - lo) : 0.0;
    do {
        add_to_rows(n);
        n = nodes_[n].next;
    } while (n != outer);
}

int EarClipper::row(double y) const {
    const double r = (y - row_y0_) * row_scale_;
    if (!(r > 0)) return 0;
    const int last = static_cast<int>(rows_.size()) - 1;
    return r >= last ? last : static_cast<int>(r);
}

// Lists node n in the rows its edge reaches. A node listed before keeps its rows: they and the
// new ones all hold its own point's row, so each row lists it at most once.
void EarClipper::add_to_rows(int n) {
    if (row_span_.size() < nodes_.size()) row_span_.resize(nodes_.capacity(), {0, -1});
    const double y0 = at(n).y, y1 = at(nodes_[n].next).y;
    const int lo = row(std::min(y0, y1)), hi = row(std::max(y0, y1));
    auto& [was_lo, was_hi] = row_span_[n];
    if (was_lo > was_hi) {
        was_lo = hi + 1;
        was_hi = hi;
    }
    for (int r = lo; r < was_lo; ++r) rows_[r].push_back(n);
    for (int r = was_hi + 1; r <= hi; ++r) rows_[r].push_back(n);
    was_lo = std::min(was_lo, lo);
    was_hi = std::max(was_hi, hi);
}

// The end of the edge from n that a keyhole along the ray at height y goes to: the right-hand
// one, and of an upright edge the one nearer the ray, the shorter keyhole turning least from
// the ray. The farther end would make the nearer one a corner of its own beside the keyhole,
// cut early as a cheap ear of its own and leaving a sliver where its edge meets the outline.
int EarClipper::crossed_end(int n, double y) const {
    const int next = nodes_[n].next;
    const Vec2 p = at(n), q = at(next);
    if (p.x != q.x) return p.x > q.x ? n : next;
    return std::abs(p.y - y) < std::abs(q.y - y) ? n : next;
}

// The outer corner that hole corner h sees: cast a ray from h towards +x and take the nearest
// edge it crosses (one running upwards, with the inside on its left). Its right-hand end is
// visible unless corners lie in the triangle between h, the crossing and that end; then the
// one of those closest in angle to the ray is.
int EarClipper::ray_target(int h, int outer) {
    if (int target; use_rows_ && ray_target_rows(h, outer, target)) return target;
    const Vec2 hp = at(h);
    double hit = std::numeric_limits<double>::infinity();
    int m = -1;
    int n = outer;
    do {
        ++work_;
        const Vec2 p = at(n), q = at(nodes_[n].next);
        if (p.y <= hp.y && hp.y <= q.y && p.y != q.y) {
            const double x = p.x + (hp.y - p.y) * (q.x - p.x) / (q.y - p.y);
            if (x >= hp.x && x < hit) {
                hit = x;
                m = crossed_end(n, hp.y);
                if (x == hp.x) return m;
            }
        }
        n = nodes_[n].next;
    } while (n != outer);
    if (m < 0) return -1;
    const Vec2 mp = at(m), cross_at{hit, hp.y};
    const int stop = m;
    double best_tan = std::numeric_limits<double>::infinity();
    n = m;
    do {
        ++work_;
        const Vec2 p = at(n);
        if (hp.x <= p.x && p.x <= mp.x && hp.x != p.x &&
            (in_triangle(hp, cross_at, mp, p) || in_triangle(hp, mp, cross_at, p))) {
            const double tan = std::abs(hp.y - p.y) / (p.x - hp.x);
            if (locally_inside(n, hp) && (tan < best_tan || (tan == best_tan && p.x < at(m).x))) {
                m = n;
                best_tan = tan;
            }
        }
        n = nodes_[n].next;
    } while (n != stop);
    return m;
}

// `ray_target` through the rows: only the edges listed in the ray's row can cross it, and only
// corners listed in the rows of the triangle's heights can lie in it. The walk takes the first
// of equals in ring order, which the rows do not keep: two edges crossing the ray at the corner
// they share are put in that order here, other equals give up (false) and the walk decides.
bool EarClipper::ray_target_rows(int h, int outer, int& target) {
    const Vec2 hp = at(h);
    double hit = std::numeric_limits<double>::infinity();
    // The nearest edge crossed (by its first node) and, when another crosses at the same
    // point, that one; a third gives up.
    int edge = -1, other = -1;
    for (const int n : rows_[row(hp.y)]) {
        ++work_;
        const Vec2 p = at(n), q = at(nodes_[n].next);
        if (p.y <= hp.y && hp.y <= q.y && p.y != q.y) {
            const double x = p.x + (hp.y - p.y) * (q.x - p.x) / (q.y - p.y);
            if (x < hp.x || x > hit) continue;
            if (x < hit) {
                hit = x;
                edge = n;
                other = -1;
            } else if (other < 0) {
                other = n;
            } else {
                return false;
            }
        }
    }
    if (other >= 0) {
        // Usually the ray passes through a corner whose two edges both run upwards: the walk
        // from `outer` meets the edge into it first, unless it starts at that corner.
        if (nodes_[other].next == edge && edge != outer) {
            edge = other;
        } else if (!(nodes_[edge].next == other && other != outer)) {
            return false;
        }
    }
    int m = -1;
    if (edge >= 0) m = crossed_end(edge, hp.y);
    target = m;
    if (m < 0 || hit == hp.x) return true;
    const Vec2 mp = at(m), cross_at{hit, hp.y};
    const double dx = mp.x - hp.x;
    if (!(dx > 0)) return true;
    // A corner passing `in_triangle` lies within eps of the triangle's sides; off the side from
    // h to m that is within eps * |m - h| / dx in height over the corners' span of x. Twice
    // that and a little more for rounding.
    const double len = std::hypot(mp.x - hp.x, mp.y - hp.y);
    const double slack =
        2 * eps_ * (1 + len / dx) + 1e-9 * (len + std::abs(hp.y) + std::abs(mp.y));
    const int first = row(std::min(hp.y, mp.y) - slack), last = row(std::max(hp.y, mp.y) + slack);
    double best_tan = std::numeric_limits<double>::infinity(), best_x = 0;
    bool tied = false;
    for (int r = first; r <= last; ++r) {
        for (const int n : rows_[r]) {
            ++work_;
            const Vec2 p = at(n);
            if (row(p.y) != r) continue;
            if (hp.x <= p.x && p.x <= mp.x && hp.x != p.x &&
                (in_triangle(hp, cross_at, mp, p) || in_triangle(hp, mp, cross_at, p))) {
                const double tan = std::abs(hp.y - p.y) / (p.x - hp.x);
                if (!locally_inside(n, hp)) continue;
                if (tan < best_tan || (tan == best_tan && p.x < best_x)) {
                    target = n;
                    best_tan = tan;
                    best_x = p.x;
                    tied = false;
                } else if (tan == best_tan && p.x == best_x) {
                    tied = true;
                }
            }
        }
    }
    return !tied;
}

int EarClipper::nearest(int h, int outer) {
    const Vec2 hp = at(h);
    int best = outer;
    double best_d = std::numeric_limits<double>::infinity();
    int n = outer;
    do {
        ++work_;
        const Vec2 d = at(n) - hp;
        const double dd = dot(d, d);
        if (dd < best_d) {
            best_d = dd;
            best = n;
        }
        n = nodes_[n].next;
    } while (n != outer);
    return best;
}

// Joins corner a of one ring with corner b of another through a doubled edge a-b.
void EarClipper::split(int a, int b) {
    const int a2 = new_node(nodes_[a].idx), b2 = new_node(nodes_[b].idx);
    const int an = nodes_[a].next, bp = nodes_[b].prev;
    nodes_[a].next = b;
    nodes_[b].prev = a;
    nodes_[a2].next = an;
    nodes_[an].prev = a2;
    nodes_[b2].next = a2;
    nodes_[a2].prev = b2;
    nodes_[bp].next = b2;
    nodes_[b2].prev = bp;
}

// Whether every corner of the ring turns left and the ring goes round once: with only left
// turns, the direction of travel points up and down in two runs exactly when it does.
bool EarClipper::strictly_convex(int start) {
    int first = 0, last = 0, changes = 0;
    int n = start;
    do {
        const int p = nodes_[n].prev, q = nodes_[n].next;
        if (!(turn(at(p), at(n), at(q)) > 0)) return false;
        const double dy = at(q).y - at(n).y;
        const int sign = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        if (sign != 0) {
            if (last != 0 && sign != last) ++changes;
            if (first == 0) first = sign;
            last = sign;
        }
        n = q;
    } while (n != start);
    if (first != last) ++changes;
    return changes == 2;
}

// A convex polygon cut alternately from both ends, so that no corner collects a fan.
void EarClipper::zigzag(int start, int count) {
    ring_.clear();
    int n = start;
    for (int i = 0; i < count; ++i, n = nodes_[n].next) ring_.push_back(n);
    std::size_t a = 0, b = ring_.size() - 1;
    for (bool front = true; b - a >= 2; front = !front) {
        if (front) {
            emit(ring_[a], ring_[a + 1], ring_[b]);
            ++a;
        } else {
            emit(ring_[a], ring_[b - 1], ring_[b]);
            --b;
        }
    }
}

void EarClipper::clip(int start) {
    std::size_t count = 1;
    for (int n = nodes_[start].next; n != start; n = nodes_[n].next) ++count;
    if (count < 3) return;
    if (worked(2 * count)) return;
    if (count == 3) {
        emit(start, nodes_[start].next, nodes_[nodes_[start].next].next);
        return;
    }
    if (strictly_convex(start)) {
        zigzag(start, static_cast<int>(count));
        return;
    }
    ring_.clear();
    int n = start;
    for (std::size_t i = 0; i < count; ++i, n = nodes_[n].next) ring_.push_back(n);
    use_tree_ = count > kTreeCorners;
    if (use_tree_) {
        tree_.build(ring_, [&](int id) { return at(id); });
        // The tree's median splits cost some log n passes over the corners.
        if (worked(count * static_cast<std::size_t>(std::log2(double(count))))) return;
    }
    ears_.clear();
    for (const int c : ring_) {
        judge(c);
        if (worked(1)) return;
    }

    int live = start;
    for (std::size_t left = count; left > 3; --left) {
        if (worked(1)) return;
        int ear = -1;
        while (!ears_.empty()) {
            std::pop_heap(ears_.begin(), ears_.end());
            const Ear top = ears_.back();
            ears_.pop_back();
            if (!nodes_[top.node].removed && nodes_[top.node].version == top.version) {
                ear = top.node;
                break;
            }
        }
        if (ear < 0) ear = most_convex(live);
        const int prev = nodes_[ear].prev, next = nodes_[ear].next;
        emit(prev, ear, next);
        remove(ear);
        if (use_tree_) tree_.remove(ear);
        live = next;
        judge(prev);
        judge(next);
    }
    emit(nodes_[live].prev, live, nodes_[live].next);
}

// Puts corner n in the queue at its ear's present cost, or leaves it out when it turns right.
void EarClipper::judge(int n) {
    Node& node = nodes_[n];
    ++node.version;
    const Vec2 a = at(node.prev), b = node.p, c = at(node.next);
    double cost;
    if (dot(c - b, c - b) < eps_ * eps_) {
        cost = -std::numeric_limits<double>::infinity();
    } else if (const double t = turn(a, b, c); t >= 0) {
        cost = ear_cost(n, t);
    } else {
        return;
    }
    const Vec2 open = a - c;
    ears_.push_back({cost, dot(open, open), n, node.version});
    std::push_heap(ears_.begin(), ears_.end());
}

double EarClipper::ear_cost(int v, double turned) {
    const Node& ear = nodes_[v];
    const int l = ear.prev, r = ear.next;
    const Vec2 a = at(l), b = ear.p, c = at(r);
    const Vec2 in = unit(b - a), out = unit(c - b);
    double cost = dot(in, out) - 1 - eps_;
    const Vec2 open = a - c;
    const double open2 = dot(open, open);
    // A fold or a straight run: its flat triangle leaves the outline as it is.
    if (turned == 0 || !(open2 > 0)) return cost;
    const Vec2 mid = (a + c) * 0.5, open_dir = open * (1 / std::sqrt(open2));
    const double scale = 4 / open2;
    const std::uint32_t il = nodes_[l].idx, iv = ear.idx, ir = nodes_[r].idx;
    // Copies of the ear's own corners (the two sides of a keyhole) are not in its way.
    auto other = [&](const Node& corner) {
        return !corner.removed && corner.idx != iv && corner.idx != il && corner.idx != ir;
    };
    auto distance = [&](int q) {
        return std::min({side(q, b, in), side(q, b, out), cross(open_dir, at(q) - c)});
    };
    auto delaunay = [&](Vec2 p) {
        const Vec2 off = p - mid;
        return -eps_ - scale * dot(off, off);
    };
    // Corners in the ear or close to it: any farther than twice the tolerance beyond one of
    // its sides is at least that far from the ear, and is one of the others below.
    const double grow = 2 * eps_;
    const Rect ear_box{{std::min({a.x, b.x, c.x}) - grow, std::min({a.y, b.y, c.y}) - grow},
                       {std::max({a.x, b.x, c.x}) + grow, std::max({a.y, b.y, c.y}) + grow}};
    struct Line {
        Vec2 o, d;
        double limit;
    };
    auto line = [&](Vec2 u, Vec2 w) {
        const Vec2 d = w - u;
        return Line{u, d, -grow * std::sqrt(dot(d, d))};
    };
    const Line lines[3] = {line(a, b), line(b, c), line(c, a)};
    auto near = [&](Vec2 p) {
        if (p.x < ear_box.min.x || p.x > ear_box.max.x || p.y < ear_box.min.y ||
            p.y > ear_box.max.y)
            return false;
        for (const Line& l : lines)
            if (cross(l.d, p - l.o) < l.limit) return false;
        return true;
    };
    // Of the others, only the one nearest to the middle of the open side can raise the cost,
    // and only from within the circle there and as near as the cost allows; the cost only
    // grows, so the circle the angle alone allows bounds the search.
    const double reach0 = (-cost - eps_) / scale;
    const double half_open = std::sqrt(open2) / 2;
    const double r0 = reach0 > 0 ? std::min(std::sqrt(reach0), half_open) : 0;
    auto near_one = [&](int q) {
        const Node& corner = nodes_[q];
        if (!other(corner) || !near(corner.p)) return false;
        const double d = distance(q);
        cost = std::max(cost, d < -eps_ ? delaunay(corner.p) : d);
        return true;
    };
    // Of equally near others any one will do: the Delaunay term depends on the distance alone.
    int best = -1;
    if (use_tree_) {
        // The near ones from the ear's box; then the nearest other in the circle, from the
        // tree, nearest first: an ear with a long open side has a great many corners in its
        // circle, and only the nearest counts.
        work_ += tree_.query_box(ear_box, [&](int q) { near_one(q); });
        const double reach2 = (-cost - eps_) / scale;
        if (reach2 > 0) {
            const double radius = std::min(std::sqrt(reach2), half_open);
            best = tree_.nearest(
                mid, radius * radius,
                [&](int q) { return other(nodes_[q]) && !near(at(q)) && distance(q) < -eps_; },
                work_);
        }
    } else {
        // One look at the ring for the corners in the box of both: those near the ear count
        // at once, the others in the circle wait until the cost of the near ones is known.
        const Rect box{{std::min(ear_box.min.x, mid.x - r0), std::min(ear_box.min.y, mid.y - r0)},
                       {std::max(ear_box.max.x, mid.x + r0), std::max(ear_box.max.y, mid.y + r0)}};
        others_.clear();
        work_ += ring_.size();
        for (const int q : ring_) {
            const Vec2 p = at(q);
            if (!(p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y))
                continue;
            if (near_one(q) || !other(nodes_[q]) || !(r0 > 0)) continue;
            const double dx = p.x - mid.x, dy = p.y - mid.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < r0 * r0) others_.push_back({q, d2});
        }
        const double reach2 = (-cost - eps_) / scale;
        if (reach2 > 0 && !others_.empty()) {
            const double radius = std::min(std::sqrt(reach2), half_open);
            double best2 = radius * radius;
            for (const auto& [q, d2] : others_)
                if (d2 < best2 && distance(q) < -eps_) {
                    best2 = d2;
                    best = q;
                }
        }
    }
    if (best >= 0) cost = std::max(cost, delaunay(at(best)));
    return cost;
}

// The signed distance of corner q from the line through `origin` along `dir`, positive on its
// left. A corner on the line counts on the side its ring goes on to (or came from), so that
// corners touching an ear's side are told apart by where their edges run.
double EarClipper::side(int q, Vec2 origin, Vec2 dir) const {
    const Node& corner = nodes_[q];
    const double d = cross(dir, corner.p - origin);
    if (std::abs(d) < eps_) {
        const double next = cross(dir, at(corner.next) - origin);
        if (std::abs(next) > eps_) return next;
        const double prev = cross(dir, at(corner.prev) - origin);
        if (std::abs(prev) > eps_) return prev;
    }
    return d;
}

// The corner with the largest turn, scanning the whole ring from `from`.
int EarClipper::most_convex(int from) {
    int best = from;
    double best_turn = -std::numeric_limits<double>::infinity();
    int n = from;
    do {
        ++work_;
        const double t = cross(at(n) - at(nodes_[n].prev), at(nodes_[n].next) - at(n));
        if (t > best_turn) {
            best_turn = t;
            best = n;
        }
        n = nodes_[n].next;
    } while (n != from);
    return best;
}

void EarClipper::emit(int a, int b, int c) {
    out_.push_back({nodes_[a].idx, nodes_[b].idx, nodes_[c].idx});
}

void EarClipper::remove(int n) {
    Node& node = nodes_[n];
    nodes_[node.prev].next = node.next;
    nodes_[node.next].prev = node.prev;
    node.removed = true;
}

}  // namespace tl::solid::detail
