// The decisions of a Boolean between meshes P and Q, made topologically consistent by symbolic
// perturbation (Smith and Dodgson's scheme): P's vertices are moved by an infinitesimal amount
// along `dir` (outward for a union, inward otherwise), Q stays put, and every higher decision
// is composed from lower ones along the axes:
//
//   X    vertex of P before vertex of Q along x;
//   s01  the +y ray from a vertex of P crosses an edge of Q in the xy projection (signed by
//        the edge's x direction); t10 / s10 likewise an edge of P below / above a vertex of Q;
//   s11  signed crossings of an edge of P with an edge of Q in projection, and z11 whether
//        the P edge passes below there;
//   s02  the +z ray from a vertex of P leaves through a triangle of Q (signed by the
//        triangle's facing); s20 the same for a vertex of Q and a triangle of P;
//   x12  signed crossings of an edge of P through a triangle of Q (+1 entering Q), and x21
//        of an edge of Q through a triangle of P.
//
// Each is a pure function of the elements it relates, evaluated the same way wherever it is
// needed, so the identities the result's closedness rests on hold exactly whatever the
// rounding: the x12 of an edge summed over a closed Q is the change of s02 winding along it,
// and on every pair of triangles the x12 of one's edges balance the x21 of the other's.
// Signs of orientations use the exact predicates; exact ties are broken by the
// perturbation's first-order term and, when that vanishes too, by a fixed rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boolean_topology.hpp"

namespace tl::solid::detail {

class Shadows {
  public:
    Shadows(const MeshData& p, const Topology& p_top, const std::vector<Vec3>& p_dir,
            const MeshData& q, const Topology& q_top)
        : p_(p), q_(q), pt_(p_top), qt_(q_top), dir_(p_dir) {}

    // Winding contribution of Q triangle t to the +z ray from P vertex p.
    int s02(std::int32_t p, std::int32_t t) const;
    // Winding contribution of P triangle s to the +z ray from Q vertex q.
    int s20(std::int32_t q, std::int32_t s) const;
    // The decisions of one edge against the other mesh's vertices and sides, kept while the
    // triangles about that edge are looked at: a corner is shared by some six of them and a
    // side by two, so most are asked again. A small table indexed by the element's low bits,
    // so that an edge meeting thousands of triangles costs no more per look. One per thread.
    class Memo {
      public:
        Memo() = default;

      private:
        friend class Shadows;
        struct Slot {
            std::int32_t id = -1;
            std::uint32_t edge = 0;  // the edge the answers are for, plus one
            std::uint8_t known = 0, value = 0;
        };
        static constexpr std::size_t kSlots = 64;
        // The answer `bit` of element `id` to the present edge, asked of `decide` once.
        template <class Decide>
        bool get(Slot (&table)[kSlots], std::int32_t id, int bit, Decide&& decide) {
            Slot& s = table[static_cast<std::uint32_t>(id) % kSlots];
            if (s.id != id || s.edge != edge_) s = {id, edge_, 0, 0};
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            if (!(s.known & mask)) {
                s.known |= mask;
                if (decide()) s.value |= mask;
            }
            return s.value & mask;
        }
        void start(std::int32_t edge) { edge_ = static_cast<std::uint32_t>(edge) + 1; }

        std::uint32_t edge_ = 0;
        Slot vert_[kSlots];
        Slot side_[kSlots];
    };

    // Signed crossings of P edge f (lower -> higher vertex) through Q triangle t.
    int x12(std::int32_t f, std::int32_t t, Memo& memo) const;
    // Signed crossings of Q edge e (lower -> higher vertex) through P triangle s.
    int x21(std::int32_t e, std::int32_t s, Memo& memo) const;

  private:
    bool x_less(std::int32_t p, std::int32_t q) const;
    int q_edge_span(std::int32_t p, std::int32_t e) const;
    int p_edge_span(std::int32_t f, std::int32_t q) const;
    bool p_below_q_edge(std::int32_t p, std::int32_t e) const;
    bool p_edge_below_q(std::int32_t f, std::int32_t q) const;
    bool p_edge_below_q_edge(std::int32_t f, std::int32_t e) const;
    bool p_below_q_tri(std::int32_t p, std::int32_t t) const;
    bool q_below_p_tri(std::int32_t q, std::int32_t s) const;
    int s01(std::int32_t p, std::int32_t e) const;
    int s10(std::int32_t q, std::int32_t f) const;

    const MeshData& p_;
    const MeshData& q_;
    const Topology& pt_;
    const Topology& qt_;
    const std::vector<Vec3>& dir_;
};

}  // namespace tl::solid::detail
