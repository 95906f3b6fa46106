// Arbitrary rings into the triangulator and cross sections: never a crash, and an accepted
// triangulation indexes only the given points and uses every one of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tl-solid/cross_section.hpp"
#include "tl-solid/solid.hpp"
#include "tl-solid/triangulate.hpp"

using namespace tl::solid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    // Like the mesh target's reader, gives zeros past the end, so every ring gets its full count
    // of points.
    auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    // One to four rings of 3 to 14 points, with coordinates from -16 to 15.875 in eighths. Nothing
    // stops them from crossing, overlapping or repeating points.
    Polygons rings(1 + byte() % 4);
    std::size_t n = 0;
    for (auto& ring : rings) {
        const std::size_t count = 3 + byte() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            const auto x = static_cast<std::int8_t>(byte()), y = static_cast<std::int8_t>(byte());
            ring.push_back({x / 8.0, y / 8.0});
        }
        // Triangle indices count through all rings in order: after a first ring of 5 points, the
        // second ring starts at index 5.
        n += count;
    }
    const auto triangles = triangulate_polygons(rings);
    if (triangles) {
        std::vector<bool> used(n, false);
        for (const Triangle& t : *triangles)
            for (std::uint32_t i : t) {
                // The range check must come before the write, since vector<bool> indexing is
                // unchecked.
                if (i >= n) __builtin_trap();
                used[i] = true;
            }
        for (bool u : used)
            if (!u) __builtin_trap();
    }
    const CrossSection section(rings, byte() & 1 ? FillRule::EvenOdd : FillRule::NonZero);
    // The distance runs from -2 to about 1.98, so the section may shrink, grow or, at byte 128,
    // stay at distance 0.
    const CrossSection grown =
        section.offset(byte() / 64.0 - 2, JoinType::Round, 2, 3 + byte() % 40);
    (void)(section - grown).area();
    (void)(section ^ grown.translate({0.5, 0.25})).to_polygons();
    // A refused prism is fine, but one that is accepted must survive export and import.
    const Solid prism = Solid::extrude(section, 1, byte() % 3, byte(), {byte() / 128.0, 1});
    if (prism.status() == Status::NoError &&
        Solid::from_mesh(prism.to_mesh()).status() != Status::NoError)
        __builtin_trap();
    (void)Solid::revolve(section, 3 + byte() % 16).volume();
    return 0;
}
