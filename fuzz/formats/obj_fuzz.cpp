// read_obj on arbitrary bytes. Everything after the first NUL byte is the material library that
// the loader hands back for every name, so the MTL grammar is reached too.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "tl-formats/obj.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // For "ab", NUL, "cd" the split is 2, giving "ab" as the OBJ and "cd" as the library. Without
    // a NUL, substr(0, npos) takes the whole input and the library stays empty.
    const auto split = all.find('\0');
    const std::string_view obj = all.substr(0, split);
    const std::string_view mtl = split == std::string_view::npos ? std::string_view() : all.substr(split + 1);
    const tl::formats::MtlLoader loader = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        // Names of odd length are reported as not found, so one input can reach both the missing
        // and the loaded library: a 7-character name fails, an 8-character one gets the bytes.
        if (mtl.empty() || name.size() % 2) return std::nullopt;
        return std::vector<std::uint8_t>(mtl.begin(), mtl.end());
    };
    const auto model = tl::formats::read_obj({reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size()}, loader);
    if (!model) {
        if (model.error().empty()) std::abort();
        return 0;
    }
    if (model->objects.empty() || model->palette.size() > 32) std::abort();
    for (const auto& o : model->objects)
        for (const auto& p : o.parts) {
            for (const auto& t : p.mesh.triangles)
                for (auto i : t)
                    if (i >= p.mesh.vertices.size()) std::abort();
            for (const auto& v : p.mesh.vertices)
                for (float c : v)
                    if (!std::isfinite(c)) std::abort();
            // A filament is an index into the palette, so it must be below the palette's size, and
            // paint holds one entry per triangle.
            if (p.filament && *p.filament >= model->palette.size()) std::abort();
            if (p.paint && p.paint->size() != p.mesh.triangles.size()) std::abort();
        }
    return 0;
}
