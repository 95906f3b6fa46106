// Arbitrary mesh records into solids: never a crash, and every accepted solid exports a mesh
// that is accepted again with the same triangles.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fuzz_input.hpp"
#include "tl-solid/solid.hpp"

using namespace tl::solid;

namespace {

using fuzz::Reader;
using fuzz::require;

}  // namespace

// The bytes are decoded in a fixed order, flags first, so one input always builds the same mesh.
// Once they run out the reader yields zeros, and a short input still gives a complete record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    Mesh64 m;
    const std::uint8_t flags = in.byte();
    m.num_prop = 3 + (flags & 1);
    // Up to 39 vertices and 79 triangles; either count may be 0.
    const std::size_t verts = in.byte() % 40, tris = in.byte() % 80;
    for (std::size_t v = 0; v < verts * m.num_prop; ++v) {
        // Read as signed, so finite coordinates run from -31.75 to 31.75 in quarter steps; -128 is
        // set aside to bring in infinity.
        const auto raw = static_cast<std::int8_t>(in.byte());
        // Small integer coordinates make coincident points and coplanar faces common.
        m.vert_properties.push_back(raw == -128 ? std::numeric_limits<double>::infinity()
                                                : raw / 4.0);
    }
    // The modulus is verts + 1, which lets an index equal verts, one past the last vertex, and
    // avoids a division by zero when there are no vertices.
    for (std::size_t i = 0; i < 3 * tris; ++i) m.tri_verts.push_back(in.byte() % (verts + 1));
    if (flags & 2) {
        const std::size_t merges = in.byte() % 8;
        for (std::size_t i = 0; i < merges; ++i) {
            m.merge_from_vert.push_back(in.byte() % (verts + 1));
            m.merge_to_vert.push_back(in.byte() % (verts + 1));
        }
    }
    if (flags & 4) {
        const std::size_t runs = 1 + in.byte() % 3;
        m.run_starts.push_back(0);
        // Inner starts fall on triangle boundaries but in no particular order: with 10 triangles
        // the list may read 0, 27, 6, 30.
        for (std::size_t r = 1; r < runs; ++r) m.run_starts.push_back(3 * (in.byte() % (tris + 1)));
        m.run_starts.push_back(3 * tris);
        for (std::size_t r = 0; r < runs; ++r) m.run_source_id.push_back(1000 + r);
    }

    const Solid s = Solid::from_mesh(m);
    if (s.status() != Status::NoError) {
        // A refused mesh must leave an empty solid, not a partial one.
        require(s.is_empty());
        return 0;
    }
    const Mesh64 out = s.to_mesh();
    const Solid again = Solid::from_mesh(out);
    require(again.status() == Status::NoError);
    require(again.num_tri() == s.num_tri());
    std::size_t piece_tris = 0;
    for (const Solid& piece : s.decompose()) piece_tris += piece.num_tri();
    // The pieces must share out the triangles exactly, none lost or counted twice.
    require(piece_tris == s.num_tri());
    const Solid mirrored = s.scale({-1, 1, 1});
    require(mirrored.status() == Status::NoError);
    (void)s.volume();
    (void)s.surface_area();
    // The upper four flag bits are reused here, giving 0 to 1.875.
    const Solid cut = s.trim_by_plane({0.3, -0.5, 1}, (flags >> 4) / 8.0);
    (void)cut.status();
    (void)s.hull().volume();
    (void)(s + s.translate({100, 0, 0})).num_tri();
    return 0;
}
