// Pairs of closed meshes chosen by the input bytes (grid boxes, and primitives with perturbed
// vertices, turned by quarter turns, mirrored, placed on a coarse grid so that faces, edges and
// vertices coincide): every Boolean of them gives a clean result (closed, manifold, without
// membranes), the volumes obey inclusion and exclusion, a shape with itself gives itself
// (union, intersection) or nothing (difference), and nothing crashes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "boolean_checks.hpp"
#include "fuzz_input.hpp"
#include "tl-solid/solid.hpp"

using namespace tl::solid;

namespace {

using fuzz::Reader;
using fuzz::require;

// Every directed edge once and its reverse once, no triangle repeating a vertex.
void require_closed(const Solid& s) {
    require(s.status() == Status::NoError);
    const Mesh64 m = s.to_mesh();
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> uses;
    for (std::size_t t = 0; t < m.num_tri(); ++t) {
        const std::uint64_t* v = &m.tri_verts[3 * t];
        require(v[0] != v[1] && v[1] != v[2] && v[0] != v[2]);
        for (int i = 0; i < 3; ++i) require(++uses[{v[i], v[(i + 1) % 3]}] == 1);
    }
    for (const auto& [edge, count] : uses) require(uses.count({edge.second, edge.first}) == 1);
}

// A primitive whose vertices move by small steps of the grid, read back as a new mesh (a move
// that breaks the mesh apart is refused there and leaves the primitive as it was).
Solid perturbed(const Solid& s, Reader& in) {
    Mesh64 m = s.to_mesh();
    const int moves = in.byte() % 4;
    for (int k = 0; k < moves && m.num_vert() > 0; ++k) {
        const std::size_t v = in.byte() % m.num_vert();
        m.vert_properties[3 * v + in.byte() % 3] += (static_cast<int>(in.byte() % 5) - 2) * 0.25;
    }
    const Solid again = Solid::from_mesh(m);
    return again.status() == Status::NoError ? again : s;
}

// `plain` is cleared when vertices were moved: such a mesh may cross itself, and then only
// closedness is promised.
Solid shape(Reader& in, bool& plain) {
    const std::uint8_t kind = in.byte();
    const double a = 0.5 + (in.byte() % 4) * 0.5, b = 0.5 + (in.byte() % 4) * 0.5,
                 c = 0.5 + (in.byte() % 4) * 0.5;
    Solid s;
    switch (kind % 4) {
        case 0:
            s = Solid::cube({a, b, c}, kind & 4);
            break;
        case 1:
            s = Solid::cylinder(a, b, (kind & 8) ? 0.0 : c, 3 + in.byte() % 10, kind & 4);
            break;
        case 2:
            s = Solid::sphere(a, 4 + in.byte() % 12);
            break;
        default:
            s = perturbed(Solid::cube({a, b, c}, kind & 4), in);
            plain = false;
            break;
    }
    if (kind & 16) {
        s = perturbed(s, in);
        plain = false;
    }
    const std::uint8_t turn = in.byte();
    s = s.rotate(90.0 * (turn & 3), 90.0 * ((turn >> 2) & 3), 90.0 * ((turn >> 4) & 3));
    if (turn & 64) s = s.scale({-1, 1, 1});
    const double step = 0.25;
    return s.translate(
        {step * (in.byte() % 9 - 4.0), step * (in.byte() % 9 - 4.0), step * (in.byte() % 9 - 4.0)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    bool plain = true;
    const Solid a = shape(in, plain), b = shape(in, plain);
    if (a.status() != Status::NoError || b.status() != Status::NoError) return 0;
    const Solid u = a + b, n = a ^ b, d = a - b;
    for (const Solid* r : {&u, &n, &d}) require_closed(*r);
    // The results are valid operands again.
    require_closed((u - n) + d);
    if (!plain) return 0;
    for (const Solid* r : {&u, &n, &d}) require(test::membrane_fault(*r).empty());
    const double scale = 1 + std::abs(a.volume()) + std::abs(b.volume());
    require(std::abs(u.volume() + n.volume() - a.volume() - b.volume()) <= 1e-9 * scale);
    require(std::abs(d.volume() - (a.volume() - n.volume())) <= 1e-9 * scale);
    // A shape with itself.
    for (const Solid& same : {a + a, a ^ a}) {
        require_closed(same);
        require(std::abs(same.volume() - a.volume()) <= 1e-9 * scale);
        require(same.decompose().size() == a.decompose().size());
        require(test::genus(same) == test::genus(a));
    }
    require((a - a).is_empty());
    return 0;
}
