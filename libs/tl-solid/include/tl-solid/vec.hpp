// The small value types of the solid engine: points, boxes, affine matrices and polygons.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tl::solid {

// ---- vectors ------------------------------------------------------------------------------

struct Vec2 {
    double x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double s) {
    return {a.x * s, a.y * s};
}
inline double cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
    return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}

// ---- boxes --------------------------------------------------------------------------------

// An axis-aligned box; `min` is not above `max` on any axis.
struct Box {
    Vec3 min, max;
    Vec3 size() const { return max - min; }
};

// An axis-aligned rectangle of the plane.
struct Rect {
    Vec2 min, max;
};

// ---- affine maps --------------------------------------------------------------------------

// A 3×4 affine matrix by columns: the images of the X, Y and Z axes, then the translation.
// The default is the identity.
struct Mat3x4 {
    std::array<Vec3, 4> col{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{0, 0, 0}};

    Vec3 apply(Vec3 p) const {
        return {col[0].x * p.x + col[1].x * p.y + col[2].x * p.z + col[3].x,
                col[0].y * p.x + col[1].y * p.y + col[2].y * p.z + col[3].y,
                col[0].z * p.x + col[1].z * p.y + col[2].z * p.z + col[3].z};
    }
    double determinant() const { return dot(col[0], cross(col[1], col[2])); }
    friend bool operator==(const Mat3x4&, const Mat3x4&) = default;
};

// `outer` after `inner`: the map p -> outer(inner(p)).
Mat3x4 compose(const Mat3x4& outer, const Mat3x4& inner);

// Sine and cosine of an angle in degrees, exact at every multiple of 90 degrees (and symmetric
// about them), so that quarter turns map axes onto axes without rounding.
double sind(double degrees);
double cosd(double degrees);

// ---- polygons -----------------------------------------------------------------------------

// One closed ring of points, without a repeated closing point. Counter-clockwise rings bound
// material, clockwise rings bound holes.
using SimplePolygon = std::vector<Vec2>;
using Polygons = std::vector<SimplePolygon>;

// Three corners of a triangle, as indices into a point or vertex list.
using Triangle = std::array<std::uint32_t, 3>;

}  // namespace tl::solid
