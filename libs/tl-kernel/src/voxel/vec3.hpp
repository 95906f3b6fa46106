// Plain f64 triple arithmetic for the voxel engine's passes.
#pragma once

#include <array>
#include <cmath>

namespace tl::kernel::voxel_math {

using P3 = std::array<double, 3>;

// Works on arrays read as x, y, z and returns each result by value.
inline P3 sub(const P3& a, const P3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double dot(const P3& a, const P3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The order of the arguments matters: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them flips
// the sign.
inline P3 cross(const P3& a, const P3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const P3& a) {
    return std::sqrt(dot(a, a));
}

}  // namespace tl::kernel::voxel_math
