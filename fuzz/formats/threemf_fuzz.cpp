// The 3MF reader on arbitrary bytes: a model that holds the reader invariants or one sentence;
// nothing may crash, hang or read out of bounds.
#include <cmath>
#include <cstdlib>

#include "tl-formats/threemf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = tl::formats::read_3mf({data, size});
    if (!result) {
        if (result.error().empty()) std::abort();
        return 0;
    }
    if (result->objects.empty() || result->palette.size() > tl::formats::max_palette) std::abort();
    for (const auto& object : result->objects) {
        for (const auto& part : object.parts) {
            for (const auto& v : part.mesh.vertices) {
                for (const float c : v) {
                    if (!std::isfinite(c)) std::abort();
                }
            }
            for (const auto& t : part.mesh.triangles) {
                for (const auto i : t) {
                    if (i >= part.mesh.vertices.size()) std::abort();
                }
            }
            if (part.paint && part.paint->size() != part.mesh.triangles.size()) std::abort();
            if (part.filament && *part.filament >= result->palette.size()) std::abort();
        }
    }
    return 0;
}
