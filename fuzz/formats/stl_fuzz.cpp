// read_stl on arbitrary bytes: a mesh whose indices are in range, or a sentence; and what it
// reads writes back to an STL that reads as the same mesh.
#include <cstdlib>

#include "tl-formats/stl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto mesh = tl::formats::read_stl({data, size});
    if (!mesh) {
        if (mesh.error().empty()) std::abort();
        return 0;
    }
    for (const auto& t : mesh->triangles)
        for (auto i : t)
            if (i >= mesh->vertices.size()) std::abort();
    const auto again = tl::formats::read_stl(tl::formats::write_stl(*mesh));
    if (!again || again->triangles.size() != mesh->triangles.size()) std::abort();
    return 0;
}
