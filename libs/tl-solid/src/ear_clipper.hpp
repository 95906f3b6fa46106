// The ear clipper behind `triangulate_rings`: one polygon at a time, held as a circular list
// of corners, holes joined to their outer ring through keyholes, ears cut cheapest first.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vertex_sort.hpp"
#include "point_tree.hpp"
#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

class EarClipper {
  public:
    EarClipper(const std::vector<Vec2>& points, double eps, const Cancel& cancel,
               std::vector<Triangle>& out)
        : points_(points), eps_(eps), cancel_(cancel), out_(out) {}

    // Whether the context fired at one of the looks; the clipping then stops where it is.
    bool stopped() const { return stopped_; }

    // Room for n nodes: growing, the list of a ring of 100,000 corners would copy and touch
    // megabytes in one step.
    void reserve(std::size_t n) { nodes_.reserve(n); }

    // A ring of global point indices, as a list; returns its first node. When the context
    // fires on the way, the ring is closed short (the clipping then stops at its first step).
    int add_ring(const std::vector<std::uint32_t>& indices);

    // Joins the hole ring starting at `hole` to the ring of `outer` through a keyhole from the
    // hole's right-most corner; returns a node of the merged ring. Holes must come in order of
    // their right-most corner, right to left, so that a keyhole never crosses a hole still
    // to come. Costs a walk of both rings, or after `expect_holes` mostly of the hole's.
    int keyhole(int outer, int hole);

    // Called before the keyholes of `holes` holes of `corners` corners in all into the ring of
    // `outer`: with many holes, each keyhole's search goes through rows of the ring's edges by
    // height rather than walking the whole ring, which grows with every hole joined.
    void expect_holes(int outer, std::size_t holes, std::size_t corners);

    // Cuts the ring through `start` into triangles, appended to the output.
    void clip(int start);

  private:
    struct Node {
        std::uint32_t idx;
        Vec2 p;
        int prev = -1, next = -1;
        std::uint32_t version = 0;  // bumped whenever the corner's ear is judged again
        bool removed = false;
    };
    struct Ear {
        double cost;
        double open2;  // the squared length of the side the ear leaves open
        int node;
        std::uint32_t version;
        // The queue's top is the cheapest ear. Of equals (symmetric outlines tie often), the
        // one leaving the shorter side: of a tied quad's two diagonals it takes the shorter,
        // the one of better triangles. Then the lowest node.
        bool operator<(const Ear& o) const {
            if (cost != o.cost) return cost > o.cost;
            if (open2 != o.open2) return open2 > o.open2;
            return node > o.node;
        }
    };

    int new_node(std::uint32_t idx);
    Vec2 at(int n) const { return nodes_[n].p; }
    bool worked(std::size_t cost);

    double turn(Vec2 a, Vec2 b, Vec2 c) const;
    bool in_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p) const;
    bool locally_inside(int n, Vec2 p) const;

    int ray_target(int h, int outer);
    int crossed_end(int n, double y) const;
    bool ray_target_rows(int h, int outer, int& target);
    int row(double y) const;
    void add_to_rows(int n);
    int nearest(int h, int outer);
    void split(int a, int b);

    bool strictly_convex(int start);
    void zigzag(int start, int count);
    void judge(int n);
    // The cost of the ear at corner v, whose turn (`turn` of its corners) is `turned`.
    double ear_cost(int v, double turned);
    double side(int q, Vec2 origin, Vec2 dir) const;
    int most_convex(int from);
    void emit(int a, int b, int c);
    void remove(int n);

    const std::vector<Vec2>& points_;
    double eps_;
    const Cancel& cancel_;
    std::vector<Triangle>& out_;
    std::size_t work_ = 0;
    bool stopped_ = false;
    std::vector<Node> nodes_;
    // A heap by `Ear`'s order, kept from polygon to polygon so its room is allocated once.
    std::vector<Ear> ears_;
    // Every corner of the ring being clipped; above a few dozen through the tree.
    std::vector<int> ring_;
    PointTree tree_;
    // The corners an ear's search found in the circle on its open side, with their squared
    // distances from its middle.
    std::vector<std::pair<int, double>> others_;
    bool use_tree_ = false;
    // Row r lists every node of the merged ring whose edge to its next corner reaches into the
    // band of heights [row_y0_ + r / row_scale_, row_y0_ + (r + 1) / row_scale_), the first and
    // last rows also everything below and above; a node's point is in the row of its own height.
    std::vector<std::vector<int>> rows_;
    // The first and last row listing each node (by node index), empty for nodes not listed.
    std::vector<std::pair<int, int>> row_span_;
    double row_y0_ = 0, row_scale_ = 0;
    bool use_rows_ = false;
};

}  // namespace tl::solid::detail
