// The evaluated form of a solid and the helpers every operation shares.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "vertex_sort.hpp"
#include "tl-solid/status.hpp"
#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

using Tri = std::array<std::int32_t, 3>;

// Indices are 32-bit: a result may hold at most this many triangle corners.
inline constexpr std::int64_t kMaxCorners = std::numeric_limits<std::int32_t>::max();

struct Topology;

// The edge structure a mesh shares with its copies moved without a mirror, whose triangles are
// the same: built by the first Boolean that needs it and kept while one of them lives, so that
// a solid placed many times (holes in a plate, a sphere and its moved copy) is paired once.
// Only meshes copied that way keep one: the results of a chain of Booleans each build theirs,
// from their kept pairing, for the Boolean that reads it, and the chain keeps none of them.
class SharedTopology {
  public:
    SharedTopology() = default;
    // A copy of a mesh starts without: its triangles may be changed.
    SharedTopology(const SharedTopology&) {}
    SharedTopology& operator=(const SharedTopology&) { return *this; }

    // Makes `copy`, a mesh with the same triangles, share this one's edge structure.
    void share_with(SharedTopology& copy) const;
    // The edge structure if a mesh sharing it has kept one, else null.
    std::shared_ptr<const Topology> get() const;
    // Keeps `top` for the meshes that share it (only if this one shares) and returns the one
    // kept: another thread's, if it came first.
    std::shared_ptr<const Topology> keep(std::shared_ptr<const Topology> top) const;

  private:
    struct Cell {
        std::mutex mutex;
        std::shared_ptr<const Topology> top;
    };
    std::shared_ptr<Cell> cell() const;
    mutable std::mutex mutex_;  // held only to read or set cell_
    mutable std::shared_ptr<Cell> cell_;
};

// The twin of every halfedge 3t + i (corner i to corner i + 1 of triangle t) as the Boolean
// that made a mesh paired them: where every vertex pair is used once each way, the next
// Boolean reads the edge structure from it instead of searching for it (12 bytes a triangle).
// That Boolean takes it: the steps of a chain that a cache keeps would each hold it for nothing,
// and a mesh read again (an edit evaluated from a kept step) is searched, with the same result.
// A copy of a mesh starts without, and so does a mesh moved from: its triangles may be changed.
class KeptPairing {
  public:
    KeptPairing() = default;
    KeptPairing(const KeptPairing&) {}
    KeptPairing& operator=(const KeptPairing&) {
        const std::lock_guard lock(mutex_);
        twins_ = {};
        return *this;
    }

    void keep(PoolList<std::int32_t> twins) {
        const std::lock_guard lock(mutex_);
        twins_ = std::move(twins);
    }
    // One twin per halfedge, or none once taken (by whichever reader came first).
    PoolList<std::int32_t> take() const {
        const std::lock_guard lock(mutex_);
        return std::exchange(twins_, {});
    }

  private:
    mutable std::mutex mutex_;
    mutable PoolList<std::int32_t> twins_;
};

// A closed, oriented triangle mesh. Invariants every operation keeps:
// - every edge is used exactly twice, once in each direction;
// - every vertex is used, and its triangles form a single fan (vertices where surfaces only
//   touch are split into one vertex per fan), so pieces are connected through vertices;
// - no triangle repeats a vertex.
// Triangles may be degenerate (zero area) and pieces may overlap.
struct MeshData {
    std::vector<Vec3> pos;
    std::vector<Tri> tri;
    std::vector<std::uint32_t> tri_source;  // one source id per triangle

    // Extra vertex properties, only when num_prop > 3: rows of (num_prop - 3) values, indexed by
    // the corners of tri_prop (one property row per triangle corner, shared between corners).
    std::uint32_t num_prop = 3;
    std::vector<double> prop;
    std::vector<Tri> tri_prop;

    Box bbox;  // all zero when empty
    SharedTopology topology;
    KeptPairing pairing;
    // Vertices where surfaces touch, each sharing its spot with another vertex (one per fan),
    // as the Boolean that made them found them; empty when none are known. The next Boolean
    // joins each with its twins wherever they are, cut or not.
    std::vector<std::int32_t> contacts;

    bool empty() const { return tri.empty(); }
    void update_bbox();
    double volume() const;
    double surface_area() const;
    // One property row of the extra properties (num_prop - 3 values).
    std::size_t extra() const { return num_prop - 3; }
};

using MeshPtr = std::shared_ptr<const MeshData>;

// The outcome of evaluating a solid: a status and, on success, its mesh (null means empty).
struct Evaluated {
    Status status = Status::NoError;
    MeshPtr mesh;
    bool ok() const { return status == Status::NoError; }
    bool has_mesh() const { return mesh && !mesh->empty(); }
    static Evaluated fail(Status s) { return {s, nullptr}; }
};

// A fresh block of source ids (thread-safe).
std::uint32_t reserve_ids(std::uint32_t count);

// Mesh with every triangle given `id`.
std::shared_ptr<MeshData> with_source(const MeshData& mesh, std::uint32_t id);

// Appends `from` to `into` (vertices renumbered), keeping the property layout of `into`; extra
// properties are kept only when both meshes have the same count.
void append_mesh(MeshData& into, const MeshData& from);

// The most triangles a construction (primitive, extrusion, revolution) may make, and the
// most points a cross section may be given by a count: requests beyond it are refused with
// `ResultTooLarge` before anything is allocated (a mesh of this size takes about 2 GB).
inline constexpr std::int64_t kTriangleBudget = std::int64_t{1} << 26;

inline bool within_budget(std::int64_t triangles) {
    return triangles >= 0 && triangles <= kTriangleBudget;
}

// The range of magnitudes the geometric operations are correct for: coordinates up to
// kMaxCoordinate in magnitude, and operands reaching at least kMinCoordinate from the origin
// (their tolerance is 1e-12 of that). Outside it the operation answers `VertexOutOfBounds`:
// the products its predicates form would leave the range of doubles.
inline constexpr double kMaxCoordinate = 1e30;
inline constexpr double kMinCoordinate = 1e-30;

// The largest coordinate magnitude of `b`.
inline double magnitude(const Box& b) {
    return std::max({std::abs(b.min.x), std::abs(b.min.y), std::abs(b.min.z), std::abs(b.max.x),
                     std::abs(b.max.y), std::abs(b.max.z)});
}

// Whether a non-empty mesh with box `b` lies within the range above (NaN is outside).
inline bool in_range(const Box& b) {
    const double m = magnitude(b);
    return m <= kMaxCoordinate && m >= kMinCoordinate;
}

// The tolerance of an operation on operands reaching `magnitude` from the origin.
inline double tolerance_for(double magnitude) {
    return magnitude * 1e-12;
}

// The index range results are checked against: kMaxCorners, lowered only by tests that need
// a result "too large" without allocating gigabytes.
inline std::atomic<std::int64_t> corner_limit{kMaxCorners};

// Whether 3 * triangles corners fit the index range.
inline bool fits(std::int64_t triangles, std::int64_t vertices) {
    const std::int64_t limit = corner_limit.load(std::memory_order_relaxed);
    return triangles >= 0 && vertices >= 0 && triangles <= limit / 3 && vertices <= limit;
}

}  // namespace tl::solid::detail
