// Exact signs by floating-point expansions (sums of non-overlapping doubles), used only when a
// fast evaluation cannot be trusted.
#include "predicates.hpp"
#include "tl-solid/predicates.hpp"

#include <cmath>
#include <limits>

namespace tl::solid::detail {

namespace {

// Non-overlapping components in increasing magnitude, on the stack: the predicates below
// never need more than N of them, and the slow path runs often on axis-aligned input.
template <int N>
struct Expansion {
    int n = 0;
    double v[N];
};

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

// e += b, in place: components are written no faster than they are read.
template <int N>
void grow(Expansion<N>& e, double b) {
    double q = b;
    int k = 0;
    for (int i = 0; i < e.n; ++i) {
        double h;
        two_sum(q, e.v[i], q, h);
        if (h != 0) e.v[k++] = h;
    }
    if (q != 0 || k == 0) e.v[k++] = q;
    e.n = k;
}

template <int N, int M, int K>
void add(const Expansion<M>& e, const Expansion<K>& f, Expansion<N>& out) {
    static_assert(N >= M + K);
    out.n = e.n;
    for (int i = 0; i < e.n; ++i) out.v[i] = e.v[i];
    for (int i = 0; i < f.n; ++i) grow(out, f.v[i]);
}

template <int N>
void negate(Expansion<N>& e) {
    for (int i = 0; i < e.n; ++i) e.v[i] = -e.v[i];
}

template <int N, int M, int K>
void multiply(const Expansion<M>& e, const Expansion<K>& f, Expansion<N>& out) {
    static_assert(N >= 2 * M * K);
    out.n = 1;
    out.v[0] = 0;
    for (int i = 0; i < e.n; ++i)
        for (int j = 0; j < f.n; ++j) {
            double x, y;
            two_product(e.v[i], f.v[j], x, y);
            grow(out, y);
            grow(out, x);
        }
}

Expansion<2> difference(double a, double b) {
    double x, y;
    two_sum(a, -b, x, y);
    Expansion<2> e;
    if (y != 0) {
        e.v[e.n++] = y;
    }
    e.v[e.n++] = x;
    return e;
}

template <int N>
double sign(const Expansion<N>& e) {
    for (int i = e.n - 1; i >= 0; --i)
        if (e.v[i] != 0) return e.v[i] > 0 ? 1.0 : -1.0;
    return 0.0;
}

// a * b - c * d, exactly.
Expansion<16> cross_term(const Expansion<2>& a, const Expansion<2>& b, const Expansion<2>& c,
                         const Expansion<2>& d) {
    Expansion<8> l, r;
    multiply(a, b, l);
    multiply(c, d, r);
    negate(r);
    Expansion<16> out;
    add(l, r, out);
    return out;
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
    // Four points on one axis plane (the faces of boxes and voxels, where the fast value is
    // always in doubt): a column of the determinant is zero, and so is its exact value.
    if ((a.x == d.x && b.x == d.x && c.x == d.x) || (a.y == d.y && b.y == d.y && c.y == d.y) ||
        (a.z == d.z && b.z == d.z && c.z == d.z))
        return 0;

    const Expansion<2> ex = difference(a.x, d.x), ey = difference(a.y, d.y),
                       ez = difference(a.z, d.z);
    const Expansion<2> fx = difference(b.x, d.x), fy = difference(b.y, d.y),
                       fz = difference(b.z, d.z);
    const Expansion<2> gx = difference(c.x, d.x), gy = difference(c.y, d.y),
                       gz = difference(c.z, d.z);
    const Expansion<16> m1 = cross_term(fy, gz, fz, gy), m2 = cross_term(gy, ez, gz, ey),
                        m3 = cross_term(ey, fz, ez, fy);
    Expansion<64> t1, t2, t3;
    multiply(ex, m1, t1);
    multiply(fx, m2, t2);
    multiply(gx, m3, t3);
    Expansion<128> t12;
    add(t1, t2, t12);
    Expansion<192> total;
    add(t12, t3, total);
    return sign(total);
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
    // Both segments along one axis: each product has a zero factor.
    if ((a1.x == a0.x && b1.x == b0.x) || (a1.y == a0.y && b1.y == b0.y) ||
        (a1.x == a0.x && a1.y == a0.y) || (b1.x == b0.x && b1.y == b0.y))
        return 0;
    return sign(cross_term(difference(a1.x, a0.x), difference(b1.y, b0.y), difference(a1.y, a0.y),
                           difference(b1.x, b0.x)));
}

}  // namespace tl::solid::detail

namespace tl::solid {

double orient3d(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    return detail::orient3d(a, b, c, d);
}
double orient2d(Vec2 a, Vec2 b, Vec2 c) {
    return detail::orient2d(a, b, c);
}

}  // namespace tl::solid
