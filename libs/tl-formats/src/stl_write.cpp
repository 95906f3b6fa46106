/*
 * Writes a mesh as binary STL: an 80-byte header, the triangle count, then 50 bytes per triangle.
 * The buffer is sized and zeroed up front, and the `put_` helpers push one cursor through it, so
 * the order of their calls is the file layout.
 */
#include <bit>
#include <cmath>
#include <cstring>

#include "tl-formats/stl.hpp"

namespace tl::formats {
namespace {

void put_u32(std::uint8_t*& p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
    p += 4;
}

void put_f32(std::uint8_t*& p, float v) { put_u32(p, std::bit_cast<std::uint32_t>(v)); }

}  // namespace

std::vector<std::uint8_t> write_stl(const tl::model::Mesh& mesh) {
    const std::size_t n = mesh.triangles.size();
    std::vector<std::uint8_t> out(84 + 50 * n, 0);
    static constexpr char header[] = "Quillmere mm";
    // Leaves out the terminating zero; the rest of the 80 bytes is zero already.
    std::memcpy(out.data(), header, sizeof header - 1);
    std::uint8_t* p = out.data() + 80;
    put_u32(p, static_cast<std::uint32_t>(n));
    const tl::model::Vertex origin{0.0f, 0.0f, 0.0f};
    for (const auto& t : mesh.triangles) {
        const tl::model::Vertex* c[3];
        // An index past the vertices is written as the origin, so the record count and the file
        // size still agree.
        for (int i = 0; i < 3; ++i) c[i] = t[i] < mesh.vertices.size() ? &mesh.vertices[t[i]] : &origin;
        const double ux = double((*c[1])[0]) - double((*c[0])[0]);
        const double uy = double((*c[1])[1]) - double((*c[0])[1]);
        const double uz = double((*c[1])[2]) - double((*c[0])[2]);
        const double vx = double((*c[2])[0]) - double((*c[0])[0]);
        const double vy = double((*c[2])[1]) - double((*c[0])[1]);
        const double vz = double((*c[2])[2]) - double((*c[0])[2]);
        // Cross product of the edges from corner 0, in double. Corners (0,0,0), (1,0,0), (0,1,0)
        // give (0,0,1).
        const double nx = uy * vz - uz * vy;
        const double ny = uz * vx - ux * vz;
        const double nz = ux * vy - uy * vx;
        const double squared = nz * nz + (ny * ny + nx * nx);
        float normal[3] = {0.0f, 0.0f, 0.0f};
        // A triangle without area, or with a length that overflows or is NaN, keeps the zero
        // normal instead of a division's NaN.
        if (squared > 0.0) {
            const double length = std::sqrt(squared);
            if (!std::isinf(length)) {
                normal[0] = static_cast<float>(nx / length);
                normal[1] = static_cast<float>(ny / length);
                normal[2] = static_cast<float>(nz / length);
            }
        }
        for (float v : normal) put_f32(p, v);
        for (int i = 0; i < 3; ++i)
            for (float v : *c[i]) put_f32(p, v);
        p += 2;  // attribute word, already zero
    }
    return out;
}

}  // namespace tl::formats
