// quillmere-text-look FOLDER: the flattened outline of one line in every embedded font as
// FOLDER/text.svg, and a word with a filleted top and a chamfered bottom as FOLDER/text.stl,
// to look at the glyphs and their rims.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tl-base/json.hpp"
#include "tl-kernel/fonts.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/text.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* line = "Quillmere 3D: Bold Text, fjord & \u0141\u00f3d\u017a!";

// Draws one row per font and stops at the first font whose outline fails, leaving the SVG
// unfinished and returning false.
bool write_svg(const fs::path& path) {
    std::ofstream svg(path);
    svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width="1800" height="1000" viewBox="-10 -10 180 100">)"
        << "\n<rect x='-10' y='-10' width='180' height='100' fill='white'/>\n";
    // Height of the current row's zero line in SVG units; the view box spans -10 to 90, at 10
    // pixels a unit.
    double y = 0;
    for (const tl::kernel::FontFile& file : tl::kernel::embedded_fonts()) {
        auto outline = tl::kernel::text_outline(line, 8, tl::kernel::TextAlign::Left, file.name);
        if (!outline) {
            std::fprintf(stderr, "%s: %s\n", std::string(file.name).c_str(), outline.error().c_str());
            return false;
        }
        svg << "<path fill='#345' stroke='#c33' stroke-width='0.02' fill-rule='nonzero' d='";
        for (const auto& ring : outline->to_polygons()) {
            // The first point of a ring moves the pen and the others draw to it. SVG's y grows
            // downward, so the outline's y is subtracted: in the row at 14, a point 5 up lands at
            // 9.
            for (std::size_t i = 0; i < ring.size(); ++i)
                svg << (i ? 'L' : 'M') << ring[i].x << ' ' << (y - ring[i].y) << ' ';
            svg << "Z ";
        }
        svg << "'/>\n<line x1='-10' x2='170' y1='" << y + 2.4 << "' y2='" << y + 2.4
            << "' stroke='#3a3' stroke-width='0.05'/>\n";
        y += 14;
    }
    svg << "</svg>\n";
    return static_cast<bool>(svg);
}

// Writes the layout of a binary STL: 80 header bytes, a 32-bit count, then 50 bytes per triangle.
bool write_stl(const fs::path& path) {
    auto shape = tl::json::parse(
        R"({"kind":"text","text":"Rim fjord","size":10,"depth":3,"font":"rounded","edges":{"top":{"kind":"fillet","size":0.6},"bottom":{"kind":"chamfer","size":0.3}}})");
    if (!shape) return false;
    auto word = tl::kernel::parse_shape(*shape);
    if (!word) {
        std::fprintf(stderr, "%s\n", word.error().c_str());
        return false;
    }
    const tl::solid::Mesh64 mesh = word->to_mesh();
    std::ofstream stl(path, std::ios::binary);
    const std::string header(80, ' ');
    stl.write(header.data(), 80);
    const auto count = static_cast<std::uint32_t>(mesh.num_tri());
    stl.write(reinterpret_cast<const char*>(&count), 4);
    for (std::size_t t = 0; t < mesh.tri_verts.size(); t += 3) {
        // Twelve floats: the normal, left at zero, then three corners. Corner k starts at 3 + 3 *
        // k, so corner 2 fills values 9 to 11. The source index times 3 relies on three properties
        // per vertex.
        float values[12] = {};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                values[3 + 3 * k + a] =
                    static_cast<float>(mesh.vert_properties[mesh.tri_verts[t + k] * 3 + a]);
        stl.write(reinterpret_cast<const char*>(values), sizeof values);
        // The two attribute bytes bring the 48 bytes of floats to the record's 50.
        stl.write("\0\0", 2);
    }
    return static_cast<bool>(stl);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillmere-text-look FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code error;
    // The error_code overload doesn't throw; if the folder can't be made, opening the SVG fails
    // and the program returns 1.
    fs::create_directories(folder, error);
    if (!write_svg(folder / "text.svg") || !write_stl(folder / "text.stl")) return 1;
    return 0;
}
