// Exact signs by floating-point expansions (sums of non-overlapping doubles), used only when a
// fast evaluation cannot be trusted.
#include "predicates.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace tl::solid::detail {

namespace {

using Expansion = std::vector<double>;  // non-overlapping, increasing magnitude

void two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bv = x - a, av = x - bv;
    y = (a - av) + (b - bv);
}

void split(double a, double& hi, double& lo) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double c = kSplitter * a;
    const double big = c - a;
    hi = c - big;
    lo = a - hi;
}

void two_product(double a, double b, double& x, double& y) {
    x = a * b;
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    const double e1 = x - ahi * bhi, e2 = e1 - alo * bhi, e3 = e2 - ahi * blo;
    y = alo * blo - e3;
}

Expansion grow(const Expansion& e, double b) {
    Expansion out;
    out.reserve(e.size() + 1);
    double q = b;
    for (double c : e) {
        double h;
        two_sum(q, c, q, h);
        if (h != 0) out.push_back(h);
    }
    if (q != 0 || out.empty()) out.push_back(q);
    return out;
}

Expansion add(const Expansion& e, const Expansion& f) {
    Expansion out = e;
    for (double c : f) out = grow(out, c);
    return out;
}

Expansion negate(Expansion e) {
    for (double& c : e) c = -c;
    return e;
}

Expansion multiply(const Expansion& e, const Expansion& f) {
    Expansion out{0.0};
    for (double a : e)
        for (double b : f) {
            double x, y;
            two_product(a, b, x, y);
            out = grow(grow(out, y), x);
        }
    return out;
}

Expansion difference(double a, double b) {
    double x, y;
    two_sum(a, -b, x, y);
    return y != 0 ? Expansion{y, x} : Expansion{x};
}

double sign(const Expansion& e) {
    for (auto it = e.rbegin(); it != e.rend(); ++it)
        if (*it != 0) return *it > 0 ? 1.0 : -1.0;
    return 0.0;
}

constexpr double kEps = std::numeric_limits<double>::epsilon() / 2;

}  // namespace

double orient3d(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    const double adx = a.x - d.x, ady = a.y - d.y, adz = a.z - d.z;
    const double bdx = b.x - d.x, bdy = b.y - d.y, bdz = b.z - d.z;
    const double cdx = c.x - d.x, cdy = c.y - d.y, cdz = c.z - d.z;
    const double bc = bdx * cdy - cdx * bdy, ca = cdx * ady - adx * cdy, ab = adx * bdy - bdx * ady;
    const double det = adz * bc + bdz * ca + cdz * ab;
    const double permanent = (std::abs(bdx * cdy) + std::abs(cdx * bdy)) * std::abs(adz) +
                             (std::abs(cdx * ady) + std::abs(adx * cdy)) * std::abs(bdz) +
                             (std::abs(adx * bdy) + std::abs(bdx * ady)) * std::abs(cdz);
    const double bound = (7.0 + 56.0 * kEps) * kEps * permanent;
    if (det > bound || -det > bound) return det;

    const Expansion ex = difference(a.x, d.x), ey = difference(a.y, d.y), ez = difference(a.z, d.z);
    const Expansion fx = difference(b.x, d.x), fy = difference(b.y, d.y), fz = difference(b.z, d.z);
    const Expansion gx = difference(c.x, d.x), gy = difference(c.y, d.y), gz = difference(c.z, d.z);
    const Expansion m1 = add(multiply(fy, gz), negate(multiply(fz, gy)));
    const Expansion m2 = add(multiply(gy, ez), negate(multiply(gz, ey)));
    const Expansion m3 = add(multiply(ey, fz), negate(multiply(ez, fy)));
    return sign(add(add(multiply(ex, m1), multiply(fx, m2)), multiply(gx, m3)));
}

double orient2d(Vec2 a, Vec2 b, Vec2 c) {
    return cross2d(c, a, c, b);
}

double cross2d(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    // The same error bound as orient2d: both are a difference of two products of rounded
    // coordinate differences.
    const double l = (a1.x - a0.x) * (b1.y - b0.y), r = (a1.y - a0.y) * (b1.x - b0.x);
    const double det = l - r;
    const double bound = (3.0 + 16.0 * kEps) * kEps * (std::abs(l) + std::abs(r));
    if (det > bound || -det > bound) return det;
    const Expansion ax = difference(a1.x, a0.x), ay = difference(a1.y, a0.y);
    const Expansion bx = difference(b1.x, b0.x), by = difference(b1.y, b0.y);
    return sign(add(multiply(ax, by), negate(multiply(ay, bx))));
}

}  // namespace tl::solid::detail
