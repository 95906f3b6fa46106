// Box scenes on a grid for the engine's tests and benchmarks: nested Boolean trees 3 to 6 deep
// of axis-aligned boxes, with quarter turns and mirrors about the grid's centre, so that faces
// and edges coincide exactly; and the same scenes under one general rigid map (or a mirror),
// each box carrying the map as a turned design's parts do. Seeded, the same on every run.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

constexpr int kN = 12;         // voxels along each axis
constexpr double kUnit = 0.5;  // their size
constexpr double kCentre = kN * kUnit / 2;

// A scene tree: a box, a Boolean of two subtrees, or a quarter turn or mirror of one.
struct Scene {
    enum Kind { Box, Add, Subtract, Intersect, TurnX, TurnY, TurnZ, MirrorX } kind = Box;
    std::array<int, 6> box{};  // voxel ranges [lo, hi) along x, y, z
    std::vector<Scene> kids;
};

inline Scene random_scene(std::mt19937& rng, int depth) {
    Scene s;
    if (depth == 0) {
        for (int a = 0; a < 3; ++a) {
            const int lo = static_cast<int>(rng() % (kN - 1));
            const int size = 1 + static_cast<int>(rng() % std::min(6, kN - lo));
            s.box[2 * a] = lo;
            s.box[2 * a + 1] = lo + size;
        }
        return s;
    }
    const unsigned pick = rng() % 10;
    if (pick < 2) {
        s.kind = static_cast<Scene::Kind>(Scene::TurnX + rng() % 4);
        s.kids.push_back(random_scene(rng, depth - 1));
        return s;
    }
    s.kind = pick < 6 ? Scene::Add : pick < 8 ? Scene::Subtract : Scene::Intersect;
    // One side goes the full depth, the other stays shallow: trees stay small.
    const int other = static_cast<int>(rng() % std::min(depth, 2));
    s.kids.push_back(random_scene(rng, depth - 1));
    s.kids.push_back(random_scene(rng, other));
    if (rng() % 2) std::swap(s.kids[0], s.kids[1]);
    return s;
}

inline Solid about_centre(const Solid& s, const std::function<Solid(const Solid&)>& f) {
    return f(s.translate({-kCentre, -kCentre, -kCentre})).translate({kCentre, kCentre, kCentre});
}

inline Solid engine(const Scene& s) {
    switch (s.kind) {
        case Scene::Box: {
            const Vec3 lo{s.box[0] * kUnit, s.box[2] * kUnit, s.box[4] * kUnit};
            const Vec3 size{(s.box[1] - s.box[0]) * kUnit, (s.box[3] - s.box[2]) * kUnit,
                            (s.box[5] - s.box[4]) * kUnit};
            return Solid::cube(size).translate(lo);
        }
        case Scene::Add:
            return engine(s.kids[0]) + engine(s.kids[1]);
        case Scene::Subtract:
            return engine(s.kids[0]) - engine(s.kids[1]);
        case Scene::Intersect:
            return engine(s.kids[0]) ^ engine(s.kids[1]);
        case Scene::TurnX:
            return about_centre(engine(s.kids[0]),
                                [](const Solid& x) { return x.rotate(90, 0, 0); });
        case Scene::TurnY:
            return about_centre(engine(s.kids[0]),
                                [](const Solid& x) { return x.rotate(0, 90, 0); });
        case Scene::TurnZ:
            return about_centre(engine(s.kids[0]),
                                [](const Solid& x) { return x.rotate(0, 0, 90); });
        case Scene::MirrorX:
            return about_centre(engine(s.kids[0]), [](const Solid& x) {
                return x.scale({-1, 1, 1});
            });
    }
    return Solid();
}

inline std::string describe(const Scene& s) {
    static const char* names[] = {"box",    "add",    "subtract", "intersect",
                                  "turn_x", "turn_y", "turn_z",   "mirror_x"};
    std::string out = names[s.kind];
    if (s.kind == Scene::Box) {
        out += "(";
        for (int a = 0; a < 6; ++a) out += (a ? "," : "") + std::to_string(s.box[a]);
        return out + ")";
    }
    out += "(";
    for (std::size_t i = 0; i < s.kids.size(); ++i) out += (i ? ", " : "") + describe(s.kids[i]);
    return out + ")";
}

// The inverse of `describe`, for scenes written out in a table.
inline Scene parse(std::string_view& text) {
    static const std::string_view names[] = {"box",    "add",    "subtract", "intersect",
                                             "turn_x", "turn_y", "turn_z",   "mirror_x"};
    Scene s;
    const std::size_t open = text.find('(');
    const std::string_view name = text.substr(0, open);
    s.kind = static_cast<Scene::Kind>(std::find(std::begin(names), std::end(names), name) -
                                      std::begin(names));
    text.remove_prefix(open + 1);
    if (s.kind == Scene::Box) {
        for (int a = 0; a < 6; ++a) {
            std::size_t used = 0;
            s.box[a] = std::stoi(std::string(text), &used);
            text.remove_prefix(used + 1);  // the comma, or the closing parenthesis
        }
        return s;
    }
    while (true) {
        s.kids.push_back(parse(text));
        const char c = text.front();
        text.remove_prefix(c == ',' ? 2 : 1);  // ", " or ")"
        if (c == ')') return s;
    }
}

inline Scene parse_scene(std::string_view text) {
    return parse(text);
}

// The same scene with one map applied to the whole of it, pushed down to the leaves as a turned
// design's parts carry it: each box is made, placed and then mapped by the composition of the
// quarter turns above it and `outer`, so faces that coincide in the design coincide only up to
// the rounding of two different products in what the engine sees. `unit` is the voxel size.
inline Solid engine_mapped(const Scene& s, const Mat3x4& outer, double unit) {
    const double c = kN * unit / 2;
    auto about_centre = [&](Mat3x4 turn) {
        turn.col[3] = Vec3{c, c, c} - turn.apply({c, c, c}) + turn.col[3];
        return compose(outer, turn);
    };
    switch (s.kind) {
        case Scene::Box: {
            Mat3x4 place;
            place.col[0] = {(s.box[1] - s.box[0]) * unit, 0, 0};
            place.col[1] = {0, (s.box[3] - s.box[2]) * unit, 0};
            place.col[2] = {0, 0, (s.box[5] - s.box[4]) * unit};
            place.col[3] = {s.box[0] * unit, s.box[2] * unit, s.box[4] * unit};
            return Solid::cube({1, 1, 1}).transform(compose(outer, place));
        }
        case Scene::Add:
            return engine_mapped(s.kids[0], outer, unit) + engine_mapped(s.kids[1], outer, unit);
        case Scene::Subtract:
            return engine_mapped(s.kids[0], outer, unit) - engine_mapped(s.kids[1], outer, unit);
        case Scene::Intersect:
            return engine_mapped(s.kids[0], outer, unit) ^ engine_mapped(s.kids[1], outer, unit);
        // (x, y, z) -> (x, -z, y), (z, y, -x), (-y, x, z), (-x, y, z) about the centre.
        case Scene::TurnX:
            return engine_mapped(s.kids[0], about_centre({{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}}),
                                 unit);
        case Scene::TurnY:
            return engine_mapped(s.kids[0], about_centre({{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}}),
                                 unit);
        case Scene::TurnZ:
            return engine_mapped(s.kids[0], about_centre({{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}}),
                                 unit);
        case Scene::MirrorX:
            return engine_mapped(s.kids[0], about_centre({{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}),
                                 unit);
    }
    return Solid();
}

// A general rigid map (a mirror when `mirror`): a rotation from a random unit quaternion and a
// shift of up to a few times the scene's size.
inline Mat3x4 random_rigid(std::mt19937& rng, double size, bool mirror) {
    std::uniform_real_distribution<double> d(-1, 1);
    double q[4], n = 0;
    do {
        n = 0;
        for (double& x : q) {
            x = d(rng);
            n += x * x;
        }
    } while (n < 0.01 || n > 1);
    n = std::sqrt(n);
    const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    Mat3x4 m;
    m.col[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    m.col[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    m.col[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    if (mirror) m.col[0] = -m.col[0];
    m.col[3] = {3 * size * d(rng), 3 * size * d(rng), 3 * size * d(rng)};
    return m;
}

inline std::vector<Scene> scenes(std::size_t n) {
    std::mt19937 rng(20261217);
    std::vector<Scene> out;
    for (std::size_t c = 0; c < n; ++c)
        out.push_back(random_scene(rng, 3 + static_cast<int>(c % 4)));
    return out;
}

// The units the turned scenes are drawn at, from a micrometre to ten metres.
constexpr double kUnits[] = {0.001, 0.01, 0.1, 0.5, 1, 7, 100, 10000};

struct TurnedScene {
    Scene scene;
    Mat3x4 map;
    double unit;
};

inline std::vector<TurnedScene> turned_scenes(std::size_t n) {
    std::mt19937 rng(20261218);
    const std::vector<Scene> plain = scenes(n);
    std::vector<TurnedScene> out;
    for (std::size_t c = 0; c < n; ++c) {
        const double unit = kUnits[rng() % std::size(kUnits)];
        out.push_back({plain[c], random_rigid(rng, kN * unit, c % 2 == 1), unit});
    }
    return out;
}

}  // namespace tl::solid::test
