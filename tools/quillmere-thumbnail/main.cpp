// quillmere-thumbnail MODEL.bin OUT.png [WIDTH HEIGHT]: the renderer's thumbnail of a model
// document (as quillmere-build writes it), for looking at a build's surface.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "render/thumbnail.hpp"
#include "tl-model/model.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: quillmere-thumbnail MODEL.bin OUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // Stream buffer iterators take the bytes raw, without skipping whitespace. A file that can't
    // be opened reaches decode as zero bytes.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto model = tl::model::ModelDoc::decode(std::span(bytes.data(), bytes.size()));
    if (!model) {
        std::fprintf(stderr, "%s\n", model.error().c_str());
        return 1;
    }
    const long width = argc == 5 ? std::strtol(argv[3], nullptr, 10) : 512;
    const long height = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 512;
    // Also catches unusable text: strtol gives 0 when there are no digits and the largest long on
    // overflow. Must come before the casts below, where -1 would turn into 4294967295.
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "the picture must be 1 to 4096 pixels wide and high\n");
        return 1;
    }
    const std::vector<std::uint8_t> png = quillmere::render::render_thumbnail(
        *model, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program returns.
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return 0;
}
