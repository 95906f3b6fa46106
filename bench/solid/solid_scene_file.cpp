// A file of scenes evaluated by our engine with the anchor's scene command line and output
// (`manifold-scenes` in ../shared/tools/manifold-anchor), so that a benchmark can run the same
// scenes on both engines in one run:
//
//     solid-scene-file SCENES.json [--eager] [--threads N] [--only NAME] [--retain]
//
// SCENES.json is a list of {"name", "tree"}; a tree node is a leaf ({"cube": [x, y, z]},
// {"cylinder": [height, radius low, radius high, segments]}, {"sphere": [radius, segments]}, all
// centred on the origin) or an operation ({"op": "union" | "difference" | "intersection"} with
// "a" and "b", or with "children" for one batch), and any node may carry a placement: "s"
// (scale), "r" (degrees about X, Y, Z), "t" (translation), applied in that order, or "m" (3×4,
// column by column). `--eager` forces every operation as soon as it is made, so a chain runs
// one Boolean a step on the growing result; without it the engine batches pending work.
//
// One JSON line per scene: name, status (0 is success), volume, area, genus, tris, verts, ms
// (from the first leaf to the evaluated result) and rss_mb (the process's peak so far).
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cases.hpp"
#include "tl-solid/memory.hpp"

namespace {

using nlohmann::json;
using namespace tl::solid;

Vec3 vec3(const json& v) {
    return {v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()};
}

Solid placed(Solid s, const json& node) {
    if (const auto m = node.find("m"); m != node.end()) {
        Mat3x4 out;
        for (int c = 0; c < 4; ++c)
            out.col[c] = {m->at(3 * c).get<double>(), m->at(3 * c + 1).get<double>(),
                          m->at(3 * c + 2).get<double>()};
        return s.transform(out);
    }
    if (const auto f = node.find("s"); f != node.end()) s = s.scale(vec3(*f));
    if (const auto r = node.find("r"); r != node.end()) {
        const Vec3 d = vec3(*r);
        s = s.rotate(d.x, d.y, d.z);
    }
    if (const auto t = node.find("t"); t != node.end()) s = s.translate(vec3(*t));
    return s;
}

Solid leaf(const json& node) {
    if (const auto c = node.find("cube"); c != node.end()) return Solid::cube(vec3(*c), true);
    if (const auto c = node.find("cylinder"); c != node.end())
        return Solid::cylinder(c->at(0).get<double>(), c->at(1).get<double>(),
                               c->at(2).get<double>(), c->at(3).get<int>(), true);
    if (const auto s = node.find("sphere"); s != node.end())
        return Solid::sphere(s->at(0).get<double>(), s->at(1).get<int>());
    throw std::invalid_argument("a scene leaf needs \"cube\", \"cylinder\" or \"sphere\"");
}

OpType op_type(const std::string& op) {
    if (op == "union") return OpType::Add;
    if (op == "difference") return OpType::Subtract;
    if (op == "intersection") return OpType::Intersect;
    throw std::invalid_argument("unknown scene operation \"" + op + "\"");
}

// The tree's solid, built operands first from an explicit stack (a left-deep chain of
// thousands of steps is as deep as it is long); `eager` evaluates each operation at once.
Solid build(const json& root, bool eager) {
    struct Frame {
        const json* node;
        bool expanded;
    };
    std::vector<Frame> stack{{&root, false}};
    std::vector<Solid> done;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const json& node = *top.node;
        const auto op = node.find("op");
        if (op == node.end()) {
            done.push_back(placed(leaf(node), node));
            stack.pop_back();
            continue;
        }
        const auto kids = node.find("children");
        if (!top.expanded) {
            top.expanded = true;
            if (kids != node.end()) {
                for (auto it = kids->rbegin(); it != kids->rend(); ++it)
                    stack.push_back({&*it, false});
            } else {
                const json* b = &node.at("b");
                stack.push_back({b, false});
                stack.push_back({&node.at("a"), false});
            }
            continue;
        }
        const std::size_t count = kids != node.end() ? kids->size() : 2;
        std::vector<Solid> operands(done.end() - static_cast<std::ptrdiff_t>(count), done.end());
        done.resize(done.size() - count);
        Solid made = placed(Solid::batch_boolean(operands, op_type(op->get<std::string>())), node);
        operands.clear();
        if (eager) made.status();
        done.push_back(std::move(made));
        stack.pop_back();
    }
    return done.back();
}

double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: solid-scene-file SCENES.json [--eager] [--threads N] [--only NAME] "
                 "[--retain]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string path = argv[1];
    bool eager = false, retain = false;
    int threads = 0;
    std::string only;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--eager")
            eager = true;
        else if (arg == "--retain")
            retain = true;
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            return usage();
    }
    if (threads < 0) return usage();
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "solid-scene-file: cannot read %s\n", path.c_str());
        return 1;
    }
    const json scenes = json::parse(in);
    if (retain) retain_freed_memory();
    std::unique_ptr<tbb::global_control> cap;
    if (threads > 0)
        cap = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    threads);
    for (const json& scene : scenes) {
        const std::string name = scene.at("name").get<std::string>();
        if (!only.empty() && name != only) continue;
        const auto start = std::chrono::steady_clock::now();
        const Solid solid = build(scene.at("tree"), eager);
        const Status status = solid.status();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const Mesh64 mesh = solid.to_mesh();
        const bench::MeshFigures figures = bench::mesh_figures(mesh);
        json line = {{"engine", "tl-solid"},
                     {"name", name},
                     {"status", static_cast<int>(status)},
                     {"volume", solid.volume()},
                     {"area", solid.surface_area()},
                     {"genus", figures.genus},
                     {"tris", mesh.num_tri()},
                     {"verts", solid.num_vert()},
                     {"ms", ms},
                     {"rss_mb", peak_mb()}};
        std::cout << line.dump() << std::endl;
    }
    return 0;
}
