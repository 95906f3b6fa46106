// The exact predicates against GMP's rational arithmetic, on points built to be degenerate or
// within rounding of it, where the fast evaluation cannot decide.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "predicates.hpp"

namespace tl::solid::detail {
namespace {

// Exact rational arithmetic on doubles (every double is a rational).
class Q {
  public:
    Q() { mpq_init(v_); }
    explicit Q(double d) : Q() { mpq_set_d(v_, d); }
    Q(const Q& o) : Q() { mpq_set(v_, o.v_); }
    Q& operator=(const Q& o) {
        mpq_set(v_, o.v_);
        return *this;
    }
    ~Q() { mpq_clear(v_); }
    friend Q operator-(const Q& a, const Q& b) {
        Q r;
        mpq_sub(r.v_, a.v_, b.v_);
        return r;
    }
    friend Q operator+(const Q& a, const Q& b) {
        Q r;
        mpq_add(r.v_, a.v_, b.v_);
        return r;
    }
    friend Q operator*(const Q& a, const Q& b) {
        Q r;
        mpq_mul(r.v_, a.v_, b.v_);
        return r;
    }
    int sign() const { return mpq_sgn(v_); }

  private:
    mpq_t v_;
};

int sign(double d) {
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

int exact_orient2d(Vec2 a, Vec2 b, Vec2 c) {
    return ((Q(a.x) - Q(c.x)) * (Q(b.y) - Q(c.y)) - (Q(a.y) - Q(c.y)) * (Q(b.x) - Q(c.x))).sign();
}

int exact_cross2d(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    return ((Q(a1.x) - Q(a0.x)) * (Q(b1.y) - Q(b0.y)) - (Q(a1.y) - Q(a0.y)) * (Q(b1.x) - Q(b0.x)))
        .sign();
}

int exact_orient3d(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    const Q ax = Q(a.x) - Q(d.x), ay = Q(a.y) - Q(d.y), az = Q(a.z) - Q(d.z);
    const Q bx = Q(b.x) - Q(d.x), by = Q(b.y) - Q(d.y), bz = Q(b.z) - Q(d.z);
    const Q cx = Q(c.x) - Q(d.x), cy = Q(c.y) - Q(d.y), cz = Q(c.z) - Q(d.z);
    return (ax * (by * cz - bz * cy) + bx * (cy * az - cz * ay) + cx * (ay * bz - az * by)).sign();
}

// Points on a line or plane through awkward coordinates, nudged by a few units in the last
// place or not at all.
struct Points {
    std::mt19937_64 rng{7};
    double coord() { return std::uniform_real_distribution<double>(-1e3, 1e3)(rng); }
    double nudge(double v) {
        const int steps = static_cast<int>(rng() % 7) - 3;
        for (int s = 0; s < std::abs(steps); ++s)
            v = std::nextafter(v, steps > 0 ? INFINITY : -INFINITY);
        return v;
    }
    double lerp(double a, double b, double t) { return a + (b - a) * t; }
    // Eighths up to ±1000 and a step that keeps a + t (b - a) exact: exact collinearity.
    double grid() { return std::round(coord() * 8) / 8; }
    double step() { return std::initializer_list<double>{-1, 0.5, 2, 3, 0.25}.begin()[rng() % 5]; }
};

TEST(Predicates, Orient2dMatchesExactArithmetic) {
    Points g;
    int zeros = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool on_grid = i % 2;
        const Vec2 a = on_grid ? Vec2{g.grid(), g.grid()} : Vec2{g.coord(), g.coord()};
        const Vec2 b = on_grid ? Vec2{g.grid(), g.grid()} : Vec2{g.coord(), g.coord()};
        const double t = on_grid ? g.step() : std::uniform_real_distribution<double>(-2, 3)(g.rng);
        const Vec2 c{g.nudge(g.lerp(a.x, b.x, t)), g.nudge(g.lerp(a.y, b.y, t))};
        const int want = exact_orient2d(a, b, c);
        zeros += want == 0;
        ASSERT_EQ(sign(orient2d(a, b, c)), want) << i;
    }
    EXPECT_GT(zeros, 100);  // the sample does reach the degenerate case
}

TEST(Predicates, Cross2dMatchesExactArithmetic) {
    Points g;
    int zeros = 0;
    for (int i = 0; i < 20000; ++i) {
        const bool on_grid = i % 2;
        const Vec2 a0 = on_grid ? Vec2{g.grid(), g.grid()} : Vec2{g.coord(), g.coord()};
        const Vec2 a1 = on_grid ? Vec2{g.grid(), g.grid()} : Vec2{g.coord(), g.coord()};
        const Vec2 b0 = on_grid ? Vec2{g.grid(), g.grid()} : Vec2{g.coord(), g.coord()};
        const double s = on_grid ? g.step() : std::uniform_real_distribution<double>(-3, 3)(g.rng);
        const Vec2 b1{g.nudge(b0.x + (a1.x - a0.x) * s), g.nudge(b0.y + (a1.y - a0.y) * s)};
        const int want = exact_cross2d(a0, a1, b0, b1);
        zeros += want == 0;
        ASSERT_EQ(sign(cross2d(a0, a1, b0, b1)), want) << i;
    }
    EXPECT_GT(zeros, 10);
}

TEST(Predicates, Orient3dMatchesExactArithmetic) {
    Points g;
    int zeros = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec3 a{g.coord(), g.coord(), g.coord()}, b{g.coord(), g.coord(), g.coord()},
            c{g.coord(), g.coord(), g.coord()};
        std::uniform_real_distribution<double> w(-1, 2);
        const double u = w(g.rng), v = w(g.rng);
        // On a small integer grid half the time, so that exact coplanarity is common.
        Vec3 d;
        if (i % 2) {
            const Vec3 ai{std::round(a.x), std::round(a.y), 0},
                bi{std::round(b.x), 0, std::round(b.z)};
            const double k = std::round(u * 4);
            d = {ai.x + k * (bi.x - ai.x), ai.y + k * (bi.y - ai.y), 0};
            const int want = exact_orient3d(ai, bi, {std::round(c.x), std::round(c.y), 0}, d);
            zeros += want == 0;
            ASSERT_EQ(sign(orient3d(ai, bi, {std::round(c.x), std::round(c.y), 0}, d)), want) << i;
            continue;
        }
        d = {g.nudge(a.x + u * (b.x - a.x) + v * (c.x - a.x)),
             g.nudge(a.y + u * (b.y - a.y) + v * (c.y - a.y)),
             g.nudge(a.z + u * (b.z - a.z) + v * (c.z - a.z))};
        const int want = exact_orient3d(a, b, c, d);
        zeros += want == 0;
        ASSERT_EQ(sign(orient3d(a, b, c, d)), want) << i;
    }
    EXPECT_GT(zeros, 500);
}

// Points that share a coordinate (on an axis plane, or segments along an axis), as box and
// voxel faces give them, among points that share none: the signs still match exact arithmetic.
TEST(Predicates, AxisAlignedInputMatchesExactArithmetic) {
    Points g;
    int zeros = 0;
    for (int i = 0; i < 20000; ++i) {
        const int axis = i % 4;  // 3: no shared coordinate
        const double shared = g.grid();
        auto point = [&] {
            Vec3 p{g.grid(), g.grid(), g.grid()};
            if (i % 3 == 0) p = {g.nudge(p.x), g.nudge(p.y), g.nudge(p.z)};
            if (axis == 0) p.x = shared;
            if (axis == 1) p.y = shared;
            if (axis == 2) p.z = shared;
            return p;
        };
        const Vec3 a = point(), b = point(), c = point(), d = point();
        const int want3 = exact_orient3d(a, b, c, d);
        zeros += want3 == 0;
        ASSERT_EQ(sign(orient3d(a, b, c, d)), want3) << i;
        // In the plane: x and y, or the shared one with another.
        const Vec2 a2{a.x, a.y}, b2{b.x, b.y}, c2{axis == 0 ? a.x : c.x, c.y},
            d2{axis == 0 ? b.x : d.x, d.y};
        ASSERT_EQ(sign(orient2d(a2, b2, c2)), exact_orient2d(a2, b2, c2)) << i;
        ASSERT_EQ(sign(cross2d(a2, c2, b2, d2)), exact_cross2d(a2, c2, b2, d2)) << i;
    }
    EXPECT_GT(zeros, 1000);
}

}  // namespace
}  // namespace tl::solid::detail
