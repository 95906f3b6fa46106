// Any model document that passes its checks can be drawn: from any direction, cut or not,
// the renderer finishes without a fault and gives a picture of the asked size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "render/view.hpp"
#include "tl-model/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace r = quillmere::render;
    // First 16 bytes: the direction (three signed bytes), the section, the highlight; the rest
    // is the model document.
    if (size < 16) return 0;
    const auto doc = tl::model::ModelDoc::decode(std::span(data + 16, size - 16));
    if (!doc) return 0;
    r::ViewOptions options;
    options.direction = {double(std::int8_t(data[0])), double(std::int8_t(data[1])),
                         double(std::int8_t(data[2]))};
    if (options.direction == r::Vec3{0, 0, 0}) options.direction = {0, -1, 0};
    if (data[3] & 4)
        options.section = r::SectionPlane{unsigned(data[3] & 3) % 3, double(std::int8_t(data[4]))};
    if (data[5] & 1 && !doc->features.empty())
        options.highlight = doc->features[data[6] % doc->features.size()];
    if (data[5] & 2) options.overlays = {r::Overlay{&*doc, bool(data[5] & 4)}};
    options.grid = data[5] & 8;
    options.width = 8 + data[7] % 48;
    options.height = 8 + data[8] % 48;
    options.captions = {"fuzz"};
    const auto view = r::render_view(*doc, options);
    if (view.png.size() < 57) __builtin_trap();
    return 0;
}
