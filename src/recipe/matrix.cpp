// Row-major 4x4 placement matrices.
#include <cmath>

#include "recipe/compile.hpp"

namespace quillmere::recipe {

// The product applies b first and a second when used on column vectors. For example,
// mat4_mul(translation(5, 0, 0), scaling(2, 2, 2)) takes x = 1 to 2 and then to 7, while the
// swapped order gives 12.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                             a[4 * i + 3] * b[12 + j];
        }
    }
    return out;
}

Mat4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 translation(double x, double y, double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

Mat4 scaling(double x, double y, double z) {
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

Mat4 rotation_x(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
}

// A positive angle turns z towards x, so the minus sign sits in the third row, below the diagonal,
// unlike in the x and z rotations.
Mat4 rotation_y(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 rotation_z(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

}  // namespace quillmere::recipe
