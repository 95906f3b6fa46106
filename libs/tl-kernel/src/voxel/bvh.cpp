// A box hierarchy over triangles and exact intersection and ray tests built only on the
// orientation predicates, so touching, coplanar and coincident geometry always gets one
// definite, consistent answer.

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "tl-kernel/voxel.hpp"
#include "tl-parallel/loops.hpp"
#include "tl-solid/predicates.hpp"

namespace tl::kernel {
namespace {

using Point = std::array<double, 3>;

// Builds a binary tree of bounding boxes over a mesh's triangles and uses it to count crossings of
// a ray and to find the labels of intersecting triangles. The constructor numbers the triangles,
// and build_at reorders those numbers so that each leaf owns a contiguous range of them. Nodes lie
// in one array in pre-order, and the queries walk it with an explicit stack from node 0, skipping
// boxes that cannot matter. Leaf triangles then go through the tests at the end, which work with
// the signs of orientation predicates.
int sign_of(double value) {
    return value > 0 ? 1 : value < 0 ? -1 : 0;
}  // NaN gives 0

solid::Vec3 vec(const Point& p) {
    return {p[0], p[1], p[2]};
}

int orient3(const Point& a, const Point& b, const Point& c, const Point& d) {
    return sign_of(solid::orient3d(vec(a), vec(b), vec(c), vec(d)));
}
int orient2(solid::Vec2 a, solid::Vec2 b, solid::Vec2 c) {
    return sign_of(solid::orient2d(a, b, c));
}

// Zero means p lies in the triangle's plane; a triangle without area gives zero for every p.
int plane_side(const Corners& t, const Point& p) {
    return orient3(t[0], t[1], t[2], p);
}

// Tells on which side the line through p and q passes edge i. Equal signs for all three edges mean
// the line goes through the triangle's inside.
int line_edge_side(const Point& p, const Point& q, const Corners& t, int i) {
    return orient3(p, q, t[i], t[(i + 1) % 3]);
}

// The axis of the largest magnitude, ties going to the later axis.
int dominant_axis(const Point& n) {
    // For (2, -2, 1) this ends at axis 1, because >= lets the later equal magnitude win.
    int h = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(n[a]) >= std::fabs(n[h])) h = a;
    return h;
}

Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Point minus(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Keeps the other two axes in cyclic order, so h = 1 gives (z, x). That way the projected winding
// follows the sign of the normal's component h.
solid::Vec2 drop_axis(const Point& p, int h) {
    return {p[(h + 1) % 3], p[(h + 2) % 3]};
}

// Callers first establish that p is collinear with a and b; being in their rectangle then puts it
// on the closed segment.
bool in_rectangle(solid::Vec2 p, solid::Vec2 a, solid::Vec2 b) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Whether p lies in the closed projected triangle (no two corner signs opposite, not all 0).
bool inside_projected(const std::array<solid::Vec2, 3>& t, solid::Vec2 p) {
    bool positive = false, negative = false, nonzero = false;
    for (int i = 0; i < 3; ++i) {
        const int s = orient2(t[i], t[(i + 1) % 3], p);
        positive = positive || s > 0;
        negative = negative || s < 0;
        nonzero = nonzero || s != 0;
    }
    // Three zeros arise only for a triangle projected to a line or point, which counts as
    // containing nothing.
    return nonzero && !(positive && negative);
}

// Strict comparisons make boxes that merely touch count as overlapping, so contact reaches the
// exact tests.
bool boxes_overlap(const BvhNode& node, const solid::Box& box) {
    return !(node.min_x > box.max.x || box.min.x > node.max_x || node.min_y > box.max.y ||
             box.min.y > node.max_y || node.min_z > box.max.z || box.min.z > node.max_z);
}

solid::Box box_of(const Corners& c) {
    solid::Box box{{c[0][0], c[0][1], c[0][2]}, {c[0][0], c[0][1], c[0][2]}};
    for (int k = 1; k < 3; ++k) {
        box.min = {std::fmin(box.min.x, c[k][0]), std::fmin(box.min.y, c[k][1]),
                   std::fmin(box.min.z, c[k][2])};
        box.max = {std::fmax(box.max.x, c[k][0]), std::fmax(box.max.y, c[k][1]),
                   std::fmax(box.max.z, c[k][2])};
    }
    return box;
}

double lower(const solid::Box& b, int axis) {
    return axis == 0 ? b.min.x : axis == 1 ? b.min.y : b.min.z;
}
double upper(const solid::Box& b, int axis) {
    return axis == 0 ? b.max.x : axis == 1 ? b.max.y : b.max.z;
}

// The sign of Q against the directed projected edge P→R, a zero broken as if Q moved by an
// infinitesimal step in +y and an infinitely smaller one in +z.
bool edge_positive(solid::Vec2 p, solid::Vec2 r, solid::Vec2 q) {
    const int s = orient2(p, r, q);
    if (s != 0) return s > 0;
    // In ray_crossings the x and y of a Vec2 are the mesh's y and z. For p = (0, 2), r = (0, 0), q
    // = (0, 1) the result is true, and for the reversed edge false; so a ray through an edge
    // shared by two triangles is assigned consistently.
    if (p.y != r.y) return p.y > r.y;
    return r.x > p.x;
}

}  // namespace

std::vector<solid::Box> triangle_boxes(const RawMesh& mesh) {
    std::vector<solid::Box> boxes(mesh.triangles.size());
    parallel::parallel_elements(
        boxes.size(), 4096, [&](std::size_t i) { boxes[i] = box_of(triangle_corners(mesh, i)); });
    return boxes;
}

// The tree keeps the mesh's address and boxes computed once, so the mesh must outlive it and keep
// its geometry. `items_` starts as 0, 1, 2 and so on, and is permuted by the build.
TriangleBvh::TriangleBvh(const RawMesh& mesh) : mesh_(&mesh) {
    const std::vector<solid::Box> boxes = triangle_boxes(mesh);
    items_.resize(boxes.size());
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i] = static_cast<std::uint32_t>(i);
    build_node(boxes, items_, 0, nodes_);
}

namespace {

// The nodes of the subtree over m items: its shape follows from m alone.
std::size_t subtree_nodes(std::uint32_t m) {
    // For m = 20 both halves hold 10 items and need 3 nodes, so the total is 7. Even m = 0 takes
    // one node.
    return m <= 8 ? 1 : 1 + subtree_nodes(m / 2) + subtree_nodes(m - m / 2);
}

// The node over `items` at nodes[index] and its subtree after it, in pre-order. Each subtree's
// place is known before it is built, so large halves are built side by side.
void build_at(std::span<const solid::Box> boxes, std::span<std::uint32_t> items, std::uint32_t start,
              std::span<BvhNode> nodes, std::size_t index) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An inverted box is the neutral start for the minima and maxima. With no items it stays
    // inverted, which makes both queries stop at the root.
    solid::Box box{{inf, inf, inf}, {-inf, -inf, -inf}};
    std::array<double, 3> centre_min{inf, inf, inf}, centre_max{-inf, -inf, -inf};
    for (std::uint32_t item : items) {
        const solid::Box& b = boxes[item];
        box.min = {std::fmin(box.min.x, b.min.x), std::fmin(box.min.y, b.min.y),
                   std::fmin(box.min.z, b.min.z)};
        box.max = {std::fmax(box.max.x, b.max.x), std::fmax(box.max.y, b.max.y),
                   std::fmax(box.max.z, b.max.z)};
        for (int a = 0; a < 3; ++a) {
            const double centre = (lower(b, a) + upper(b, a)) * 0.5;
            centre_min[a] = std::fmin(centre_min[a], centre);
            centre_max[a] = std::fmax(centre_max[a], centre);
        }
    }
    const auto m = static_cast<std::uint32_t>(items.size());
    // Written as a leaf: `first` is the start of its range in the item list and `count` the
    // length. Larger nodes have both fields replaced at the end.
    nodes[index] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, start, m};
    if (m <= 8) return;
    int axis = 0;
    // Splits along the axis on which the box centres spread widest, ties going to the later axis.
    for (int a = 1; a < 3; ++a)
        if (std::strong_order(centre_max[a] - centre_min[a], centre_max[axis] - centre_min[axis]) >=
            0)
            axis = a;
    const std::uint32_t h = m / 2;
    std::nth_element(
        items.begin(), items.begin() + h, items.end(), [&](std::uint32_t l, std::uint32_t r) {
            // Low plus high is twice the centre, which orders the boxes just as well. strong_order
            // also places NaN, so the comparison stays a valid ordering for nth_element.
            return std::strong_order(lower(boxes[l], axis) + upper(boxes[l], axis),
                                     lower(boxes[r], axis) + upper(boxes[r], axis)) < 0;
        });
    // The left subtree follows its parent directly and the right one follows the left: for 20
    // items at index 0 the children are at 1 and 4.
    const auto right = static_cast<std::uint32_t>(index + 1 + subtree_nodes(h));
    const auto left_half = [&] { build_at(boxes, items.subspan(0, h), start, nodes, index + 1); };
    const auto right_half = [&] { build_at(boxes, items.subspan(h), start + h, nodes, right); };
    // The halves touch separate ranges of items and nodes, so they can run at the same time;
    // smaller ones are built in turn.
    if (m >= 32768) {
        parallel::parallel_invoke(left_half, right_half);
    } else {
        left_half();
        right_half();
    }
    // A count of 0 marks an inner node, whose `first` is now the right child. The left child is
    // not stored, being the next node.
    nodes[index].first = right;
    nodes[index].count = 0;
}

}  // namespace

void TriangleBvh::build_node(std::span<const solid::Box> boxes, std::span<std::uint32_t> items,
                             std::uint32_t start, std::vector<BvhNode>& nodes) {
    const std::size_t index = nodes.size();
    // Sized in full before the build, because parallel branches write through a span that a
    // reallocation would invalidate.
    nodes.resize(index + subtree_nodes(static_cast<std::uint32_t>(items.size())));
    build_at(boxes, items, start, nodes, index);
}

// Counts the triangles of other labels that a ray from the point towards +x passes through.
std::size_t TriangleBvh::ray_crossings(std::array<double, 3> point,
                                       std::span<const std::uint32_t> labels,
                                       std::uint32_t label) const {
    if (nodes_.empty()) return 0;
    const solid::Vec2 q{point[1], point[2]};
    std::size_t crossings = 0;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const BvhNode& node = nodes_[stack.back()];
        stack.pop_back();
        // The box must reach as far as the point in x and contain it in y and z; a NaN coordinate
        // fails the test and prunes the node.
        if (!(node.max_x >= point[0] && node.min_y <= point[1] && point[1] <= node.max_y &&
              node.min_z <= point[2] && point[2] <= node.max_z))
            continue;
        if (node.count == 0) {
            stack.push_back(node.first);
            stack.push_back(static_cast<std::uint32_t>(&node - nodes_.data()) + 1);
            continue;
        }
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            const std::uint32_t t = items_[k];
            if (labels[t] == label) continue;
            const Corners c = triangle_corners(*mesh_, t);
            const solid::Vec2 a{c[0][1], c[0][2]}, b{c[1][1], c[1][2]}, e{c[2][1], c[2][2]};
            const int d0 = orient2(a, b, e);
            // The triangle is edge-on to the ray and has no projected area to hit.
            if (d0 == 0) continue;
            const bool want = d0 > 0;
            // The ray's projection is inside when all three edges give the sign of the triangle's
            // own winding.
            if (edge_positive(b, e, q) != want || edge_positive(e, a, q) != want ||
                edge_positive(a, b, q) != want)
                continue;
            const int o = orient3(c[0], c[1], c[2], point);
            // Matching signs put the triangle ahead of the point in +x. A point exactly in the
            // plane is not counted.
            if (o != 0 && (o > 0) == want) ++crossings;
        }
    }
    return crossings;
}

// Tests triangle t against those with a higher index and returns label pairs, smaller label first.
// Pairs of one label with itself are reported too.
std::vector<std::pair<std::uint32_t, std::uint32_t>> TriangleBvh::intersecting_label_pairs(
    const PairQueryContext& context, std::uint32_t t) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    if (t >= context.skip.size() || context.skip[t]) return pairs;
    // The token is asked only at every 4096th triangle, and cancelling returns the same empty list
    // as finding nothing.
    if (t % 4096 == 0 && !context.token.check()) return pairs;
    const TriangleBvh& bvh = context.bvh;
    const Corners corners = triangle_corners(bvh.mesh(), t);
    const solid::Box query = box_of(corners);
    const std::uint32_t own = context.labels[t];
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty() && !bvh.nodes_.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        const BvhNode& node = bvh.nodes_[index];
        if (!boxes_overlap(node, query)) continue;
        if (node.count == 0) {
            stack.push_back(node.first);
            stack.push_back(index + 1);
            continue;
        }
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            const std::uint32_t u = bvh.items_[k];
            // The lower index does the testing, so a pair of triangles is examined once and none
            // meets itself.
            if (u <= t || context.skip[u]) continue;
            const std::uint32_t other = context.labels[u];
            const std::pair pair{std::min(own, other), std::max(own, other)};
            // Saves the exact test when it could only repeat the last pair. Duplicates further
            // apart remain, as in (1, 2), (1, 3), (1, 2).
            if (own != other && !pairs.empty() && pairs.back() == pair) continue;
            if (triangles_intersect(corners, triangle_corners(bvh.mesh(), u)))
                pairs.push_back(pair);
        }
    }
    return pairs;
}

// Expects both in one plane and takes the projection axis from b, so a may be a mere segment with
// a repeated corner.
bool coplanar_triangles_overlap(const Corners& a, const Corners& b) {
    const int h = dominant_axis(cross(minus(b[1], b[0]), minus(b[2], b[0])));
    std::array<solid::Vec2, 3> pa{}, pb{};
    for (int i = 0; i < 3; ++i) {
        pa[i] = drop_axis(a[i], h);
        pb[i] = drop_axis(b[i], h);
    }
    for (int i = 0; i < 3; ++i) {
        const solid::Vec2 f = pa[i], g = pa[(i + 1) % 3];
        for (int j = 0; j < 3; ++j) {
            const solid::Vec2 u = pb[j], s = pb[(j + 1) % 3];
            const int y1 = orient2(f, g, u), y2 = orient2(f, g, s);
            const int y3 = orient2(u, s, f), y4 = orient2(u, s, g);
            // Each edge has its ends strictly on opposite sides of the other, so they cross at an
            // inner point.
            if (y1 * y2 < 0 && y3 * y4 < 0) return true;
            // Otherwise edges can still touch: an end with sign 0 is collinear with the other edge
            // and is checked against its extent.
            if ((y1 == 0 && in_rectangle(u, f, g)) || (y2 == 0 && in_rectangle(s, f, g)) ||
                (y3 == 0 && in_rectangle(f, u, s)) || (y4 == 0 && in_rectangle(g, u, s)))
                return true;
        }
    }
    // With no edges meeting, the triangles are either apart or one holds the other whole, so one
    // corner of each decides.
    return inside_projected(pb, pa[0]) || inside_projected(pa, pb[0]);
}

bool segment_hits_triangle(const Point& p, const Point& q, const Corners& t) {
    const int op = plane_side(t, p), oq = plane_side(t, q);
    // Both ends strictly on one side of the plane cannot reach the triangle.
    if (op != 0 && op == oq) return false;
    if (op == 0 && oq == 0) return coplanar_triangles_overlap({p, q, q}, t);
    bool positive = false, negative = false;
    for (int i = 0; i < 3; ++i) {
        const int c = line_edge_side(p, q, t, i);
        positive = positive || c > 0;
        negative = negative || c < 0;
    }
    // Signs 1, 0, 1 are a hit on the boundary, while 1, -1, 0 is a miss.
    return !(positive && negative);
}

// Corners match by equal coordinates, not by index. What neighbours share anyway, a corner or an
// edge, does not count as an intersection; contact beyond it does.
bool triangles_intersect(const Corners& a, const Corners& b) {
    std::vector<std::pair<int, int>> shared;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (a[i] == b[j]) shared.emplace_back(i, j);
    if (shared.empty()) {
        std::array<int, 3> sb{}, sa{};
        for (int k = 0; k < 3; ++k) {
            sb[k] = plane_side(a, b[k]);
            sa[k] = plane_side(b, a[k]);
        }
        const auto one_side = [](const std::array<int, 3>& s) {
            return (s[0] == 1 && s[1] == 1 && s[2] == 1) ||
                   (s[0] == -1 && s[1] == -1 && s[2] == -1);
        };
        if (one_side(sb) || one_side(sa)) return false;
        if (sb[0] == 0 && sb[1] == 0 && sb[2] == 0) return coplanar_triangles_overlap(a, b);
        // Triangles that meet outside a common plane have an edge of one reaching the other, so
        // three edges from each side suffice.
        for (int k = 0; k < 3; ++k)
            if (segment_hits_triangle(a[k], a[(k + 1) % 3], b)) return true;
        for (int k = 0; k < 3; ++k)
            if (segment_hits_triangle(b[k], b[(k + 1) % 3], a)) return true;
        return false;
    }
    if (shared.size() == 1) {
        const auto [i, j] = shared[0];
        // Further contact must involve an edge opposite the shared corner; the edges at that
        // corner would always report a hit.
        return segment_hits_triangle(a[(i + 1) % 3], a[(i + 2) % 3], b) ||
               segment_hits_triangle(b[(j + 1) % 3], b[(j + 2) % 3], a);
    }
    if (shared.size() == 2) {
        const auto [i0, j0] = shared[0];
        const auto [i1, j1] = shared[1];
        // Corner numbers add up to 3, so sharing 0 and 2 leaves 1.
        const Point& a3 = a[3 - i0 - i1];
        const Point& b3 = b[3 - j0 - j1];
        // Triangles in different planes hinged on a common edge meet nowhere else.
        if (orient3(a[i0], a[i1], a3, b3) != 0) return false;
        const int h = dominant_axis(cross(minus(a[i1], a[i0]), minus(a3, a[i0])));
        const solid::Vec2 p0 = drop_axis(a[i0], h), p1 = drop_axis(a[i1], h);
        // In one plane they overlap exactly when both third corners lie on the same side of the
        // shared edge, like a sheet folded flat.
        return orient2(p0, p1, drop_axis(a3, h)) == orient2(p0, p1, drop_axis(b3, h));
    }
    // Reached when three or more corner pairs match, as for one triangle given twice in either
    // winding.
    return true;
}

}  // namespace tl::kernel
