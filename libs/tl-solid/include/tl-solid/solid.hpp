// The solid: a closed, oriented triangle mesh with source ids on its triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tl-solid/context.hpp"
#include "tl-solid/cross_section.hpp"
#include "tl-solid/mesh.hpp"
#include "tl-solid/status.hpp"
#include "tl-solid/vec.hpp"

namespace tl::solid {

namespace detail {
struct Node;
}

enum class OpType { Add, Subtract, Intersect };

// A cheap, copyable handle to an immutable solid. Transforms and Booleans are deferred: they
// record what to do and return at once. The work runs when the status, the mesh or a measure
// of the solid (or of a solid made from it) is asked, exactly once however many threads ask
// at the same time; every later question reads the stored result.
//
// A solid that failed is empty and says why in `status()`; operations on it give solids that
// carry the same status, so one check at the end finds the first fault.
//
// Every triangle carries a source id: the id of the input solid it came from. Constructors
// and mesh imports without run ids give all their triangles one fresh id; transforms,
// Booleans, compose and decompose keep the ids triangle by triangle.
//
// Range of magnitudes. Booleans, trims, hulls and simplify are correct for operands whose
// largest coordinate magnitude m lies in [1e-30, 1e30]; an operand outside (or with a NaN
// coordinate) gives `VertexOutOfBounds`, never an empty result with `NoError`. Their
// tolerance is relative: 1e-12 · m of the larger operand (points closer than that merge,
// features thinner than that may vanish). A model at most 20,000 mm from the origin thus
// resolves features down to 2e-8 mm.
//
// Budget. A construction (primitive, extrusion, revolution) that would make more than
// 67,108,864 triangles answers `ResultTooLarge` before it allocates anything; results of
// Booleans and compose are bounded by the 32-bit index range instead. No status is dropped:
// a solid made from a failed one carries its status.
//
// Graphs. Evaluation and destruction use no recursion proportional to the graph's depth: a
// chain of 100,000 operations evaluates and frees like a short one.
class Solid {
  public:
    // ---- construction -----------------------------------------------------------------------

    // The empty solid.
    Solid();
    static Solid empty() { return Solid(); }
    // The same solid (handles are shared; this is a copy of the handle).
    Solid clone() const { return *this; }

    // A solid from a mesh record, checked as a closed oriented 2-manifold; the status names the
    // first fault (lengths, indices, non-finite positions, then manifoldness). Triangles that
    // repeat a vertex are dropped; vertices shared by surfaces that only touch there are split.
    // Runs with source ids keep them; without `run_source_id` all triangles get one fresh id.
    // Runs now, under `context` when given. Cost: O(n log n).
    static Solid from_mesh(const Mesh64& mesh, std::optional<ExecutionContext> context = {});

    // An axis-aligned box of `size`, from the origin or centred on it. 12 triangles, 8 vertices.
    // A negative, non-finite or all-zero size is `InvalidConstruction`.
    static Solid cube(Vec3 size = {1, 1, 1}, bool center = false);
    // A frustum along +Z from `radius_low` at z = 0 to `radius_high` at z = height (a negative
    // `radius_high` means `radius_low`); a zero radius is an apex. n segments (below 3: the
    // default for the radius) give 4n - 4 triangles, 2n - 2 for a cone. Centred on z when asked.
    // Non-finite or negative sizes are `InvalidConstruction`; more segments than the budget
    // allows, `ResultTooLarge`.
    static Solid cylinder(double height, double radius_low, double radius_high = -1,
                          int circular_segments = 0, bool center = false);
    // A sphere about the origin from an octahedron subdivided into 8·⌈n/4⌉² triangles (n
    // segments, below 1: the default for the radius); its vertices lie on the three axis planes
    // exactly where the octahedron's edges run. Over the budget: `ResultTooLarge`.
    static Solid sphere(double radius, int circular_segments = 0);
    // The region pulled up along +Z to `height` in `n_divisions + 1` layers, turned by
    // `twist_degrees` counter-clockwise and scaled by `scale_top` at the top (both changing
    // linearly); a `scale_top` of (0, 0) ends every ring in an apex at the origin's axis. A
    // point that is not finite is `NonFiniteVertex`; a section that failed gives its status.
    static Solid extrude(const Polygons& polygons, double height, int n_divisions = 0,
                         double twist_degrees = 0, Vec2 scale_top = {1, 1});
    static Solid extrude(const CrossSection& section, double height, int n_divisions = 0,
                         double twist_degrees = 0, Vec2 scale_top = {1, 1});
    // The part of the region with x >= 0 turned a full turn about its Y axis, which becomes +Z,
    // in `circular_segments` steps (below 3: the default for the largest radius). Points on the
    // axis stay single vertices.
    static Solid revolve(const CrossSection& section, int circular_segments = 0);
    // The convex hull of the finite points, exact in its decisions (coplanar points are fine).
    // Fewer than four points, or points that span no volume, give the empty solid. Cost:
    // O(n log n) expected.
    static Solid hull(std::span<const Vec3> points);
    // The convex hull of this solid's vertices.
    Solid hull() const;

    // The solids side by side as one solid, without a Boolean: overlaps stay overlaps.
    static Solid compose(std::span<const Solid> solids);
    // The connected pieces, each a closed surface of its own; an enclosed cavity is a piece of
    // negative volume. Pieces come in the order of their first triangle.
    std::vector<Solid> decompose() const;

    // ---- transforms (deferred; consecutive transforms fold into one matrix) -----------------

    // The solid mapped by `m`; a negative determinant reverses the winding so that the solid
    // stays outward.
    Solid transform(const Mat3x4& m) const;
    Solid translate(Vec3 v) const;
    // Rotation by Euler angles in degrees: about X, then Y, then Z. Exact at multiples of 90.
    Solid rotate(double x_degrees, double y_degrees = 0, double z_degrees = 0) const;
    Solid scale(Vec3 factors) const;

    // The part on the side the plane's normal points into: {p : dot(p, n̂) >= offset}, n̂ the
    // normalized `normal`. The cut is closed with flat caps. Runs now.
    Solid trim_by_plane(Vec3 normal, double origin_offset) const;

    // ---- Booleans (deferred) ----------------------------------------------------------------
    //
    // Union, difference and intersection of closed solids always give a closed solid, whatever
    // the coincidences: solids sharing a face unite into one body, solids sharing only an edge
    // or a vertex stay apart, a cut that only touches leaves the solid's shape as it was, and
    // the same solid twice gives itself (union, intersection) or nothing (difference). Every
    // result triangle keeps the source id of the input triangle it lies in. Results do not
    // depend on the thread count and stop early, with `Cancelled`, under a cancelled context.
    //
    // Pending Booleans of the same kind run as one batch when evaluated: a chain of unions is
    // one union of all operands (operands whose boxes are apart are composed without a
    // Boolean), and a chain of differences is the first solid minus the union of the rest.
    // Cost: O(n log n + k) for n triangles and k crossings of the two surfaces.

    Solid boolean(const Solid& other, OpType op) const;
    // The first solid combined with every other by `op`, as one operation.
    static Solid batch_boolean(std::span<const Solid> solids, OpType op);
    Solid operator+(const Solid& other) const { return boolean(other, OpType::Add); }
    Solid operator-(const Solid& other) const { return boolean(other, OpType::Subtract); }
    Solid operator^(const Solid& other) const { return boolean(other, OpType::Intersect); }

    // ---- simplification (deferred) ---------------------------------------------------------

    // Fewer triangles for the same shape: vertices are removed by edge collapses while the
    // surface stays closed and manifold and within `tolerance` of the original, both ways (the
    // remaining vertices are original ones). Collapses that would flip a triangle or make a
    // sliver (smallest angle below 3 degrees, unless the triangles replaced were already worse)
    // are refused. Triangles keep their source ids, and a boundary between two ids only
    // straightens along its own line. A tolerance of 0 (or below, or NaN) removes only vertices
    // that change nothing: inside flat regions and along straight creases. The result does not
    // depend on the thread count; it runs under the solid's context. Cost: O(n log n).
    Solid simplify(double tolerance) const;

    // ---- execution --------------------------------------------------------------------------

    // This handle with `context` attached: the pending work it runs (its own and that of the
    // solids it was made from) and the immediate operations called on it run under the context
    // and stop early, with `Cancelled`, once it is cancelled. Solids made from this handle do
    // not inherit the context. A cancelled evaluation is not stored, so other handles of the
    // same solid can still evaluate it under a live context; finished results stay readable.
    Solid with_context(ExecutionContext context) const;

    // ---- information (each runs the pending work) -------------------------------------------

    Status status() const;
    bool is_empty() const;
    std::size_t num_vert() const;
    std::size_t num_tri() const;
    // Properties per vertex (3 unless the mesh it came from had more).
    std::size_t num_prop() const;
    // None for the empty solid.
    std::optional<Box> bounding_box() const;
    double volume() const;
    double surface_area() const;
    // The mesh: property rows, corners, merge lists for vertices split only by their extra
    // properties, and the triangles grouped into runs by ascending source id with one end entry.
    Mesh64 to_mesh() const;
    // The corners of every triangle, three positions a triangle, in the engine's own order: the
    // geometry alone, for measurements, without the sorting into runs that `to_mesh` does.
    std::vector<Vec3> triangle_corners() const;
    // The same for the triangles from `first` on, as many as `out` holds three corners for
    // (fewer where the solid ends): a block at a time, so that a pass over a large solid on
    // several threads reads its corners without a copy of them all. Returns the triangles written.
    std::size_t triangle_corners(std::size_t first, std::span<Vec3> out) const;

    // ---- source ids -------------------------------------------------------------------------

    // Reserves `count` consecutive fresh source ids and returns the first.
    static std::uint32_t reserve_source_ids(std::uint32_t count);
    // A copy whose triangles all carry one fresh source id: a new input solid.
    Solid as_new_source() const;
    // The same under `id`, taken earlier from `reserve_source_ids`: the id's place among the
    // ids is fixed when it is reserved, the copy may be made later and on any thread.
    Solid as_source(std::uint32_t id) const;
    // The source id shared by every triangle, or -1 when the solid is empty or mixes sources.
    std::int64_t source_id() const;

    // For the engine's own parts.
    explicit Solid(std::shared_ptr<const detail::Node> node,
                   std::optional<ExecutionContext> context = {});
    const std::shared_ptr<const detail::Node>& node() const { return node_; }
    const std::optional<ExecutionContext>& context() const { return context_; }

  private:
    std::shared_ptr<const detail::Node> node_;
    std::optional<ExecutionContext> context_;
};

}  // namespace tl::solid
