// The geometric side of one edge collapse of the simplifier: whether moving a vertex onto one
// of its neighbours keeps the surface within the tolerance, unflipped and free of new slivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

// No collapse makes a triangle whose smallest angle is below this, unless the triangles it
// replaces already had a smaller one (then it may not get worse than their worst).
inline constexpr double kMinAngleDegrees = 3;

// The sine of the triangle's smallest angle: 0 for a degenerate triangle, √3/2 at best.
double triangle_quality(Vec3 a, Vec3 b, Vec3 c);

// The triangles around one vertex `v`: its link a[0..k) in counter-clockwise order seen from
// outside, triangle i being (v, a[i], a[(i + 1) % k]). Fill the first five members, call
// `prepare`, then ask about each neighbour.
class Fan {
  public:
    Vec3 v;
    std::vector<Vec3> a;
    std::vector<std::uint32_t> id;  // source id of triangle i
    std::vector<double> err;        // error bound of triangle i
    double quality = 1;             // the smallest triangle_quality among them

    // Works out what every target shares: where the source id changes, whether the fan is
    // flat or creased exactly, and its projection onto its mean plane.
    void prepare();

    // Moving v onto a[j], triangle i becomes (a[j], a[i], a[i + 1]) and the two triangles on
    // the edge (v, a[j]) vanish. The answer is the error bound of the new triangles: a bound on
    // how far any point of them lies from the surface the mesh started as, and the other way
    // round. It is the fan's largest bound when the new triangles cover exactly the surface of
    // the old ones (decided exactly); else, over the old triangles, the largest sum of a
    // triangle's bound and the gap between the new and the old surface above it, or the fan's
    // largest bound plus the length of the edge when that is less. None when the collapse is
    // refused: a triangle would flip or become a sliver, v sits on a source-id boundary that
    // would leave its line, or the bound would exceed `tolerance` (only exact collapses pass
    // at 0).
    std::optional<double> collapse_error(std::size_t j, double tolerance) const;

    // Whether no neighbour can pass at `tolerance`, decided in O(k) from what every target
    // shares (source ids, the exact pieces, v's height over the fan's mean plane). Apexes and
    // corners of high valence are thus refused without trying each neighbour.
    bool hopeless(double tolerance) const;

    // The neighbours worth trying, nearest first, as (squared length, index): the two spokes
    // of a source-id boundary when there is one; else the kMaxTargets nearest and the spokes
    // where the surface bends. O(k), so that a vertex of valence k costs O(k) per look rather
    // than O(k²).
    void targets(std::vector<std::pair<double, std::size_t>>& out) const;

    static constexpr std::size_t kMaxTargets = 12;
    // Fans above this valence are judged by the exact test and the plain bound only: the
    // measured bound compares every old spoke with every new diagonal, O(k²).
    static constexpr std::size_t kMaxMeasured = 48;

  private:
    // Spokes (v, a[s]): up to two remembered, `count` of them in all.
    struct Spokes {
        int count = 0;
        std::size_t s[2] = {0, 0};
        void add(std::size_t spoke);
        bool has(std::size_t spoke) const;
    };
    // A run of triangles [first, first + count) in one plane, seen along `axis`.
    struct Arc {
        std::size_t first = 0, count = 0;
        int axis = 2;
        double turn = 0;  // the sign of their orientation seen along the axis
    };

    void prepare_exact();
    void prepare_projection() const;
    // Whether the old fan is a height field over its mean plane (p_ and h_ then hold it).
    bool graph() const;
    bool exact(std::size_t j) const;
    // The bound for a measured collapse, `moved` being how far an id boundary moves.
    // None when it exceeds `tolerance` for certain.
    std::optional<double> projected_bound(std::size_t j, double moved, double tolerance) const;

    Spokes ids_;    // where the source id changes
    Spokes split_;  // where the id changes or the surface bends, when it is one or two planes
    bool flat_ = false;
    Arc arcs_[2];
    int num_arcs_ = 0;
    // The projection onto the plane of the mean normal; valid when the old fan is a height
    // field there.
    mutable bool projected_ = false;
    mutable bool graph_ = false;
    mutable std::vector<Vec2> p_;
    mutable std::vector<double> h_;
    double max_err_ = 0;
    mutable std::vector<double> spoke_gap_;
};

}  // namespace tl::solid::detail
