// The reference engine (the manifold-3d package under Node, tests/oracle/oracle.mjs) as the
// solid engine's tests call it, and our engine built from the same JSON requests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

using nlohmann::json;

// A const json does not check the index in [], so the array must hold at least three numbers.
inline Vec3 vec3(const json& j) {
    return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
}

inline Polygons polygons(const json& j) {
    Polygons out;
    for (const json& ring : j) {
        SimplePolygon r;
        for (const json& p : ring) r.push_back({p[0].get<double>(), p[1].get<double>()});
        out.push_back(std::move(r));
    }
    return out;
}

// The fill rule may be left out. Any text other than EvenOdd, a misspelt one included, means
// NonZero.
inline CrossSection section(const json& r) {
    return CrossSection(polygons(r["polygons"]), r.value("fill", "NonZero") == "EvenOdd"
                                                     ? FillRule::EvenOdd
                                                     : FillRule::NonZero);
}

// Builds the solid a request describes, calling itself for the requests nested under "of". Fields
// read with [] must be present, as a const json cannot add them, while those read with value()
// fall back to the default given here.
inline Solid build(const json& r) {
    const std::string op = r["op"];
    if (op == "cube") return Solid::cube(vec3(r["size"]), r.value("center", false));
    if (op == "cylinder")
        return Solid::cylinder(r["height"], r["low"], r.value("high", -1.0), r.value("segments", 0),
                               r.value("center", false));
    if (op == "sphere") return Solid::sphere(r["radius"], r.value("segments", 0));
    if (op == "extrude") {
        const json scale = r.value("scale", json::array({1, 1}));
        return Solid::extrude(section(r), r["height"], r.value("divisions", 0),
                              r.value("twist", 0.0),
                              {scale[0].get<double>(), scale[1].get<double>()});
    }
    if (op == "revolve") return Solid::revolve(section(r), r.value("segments", 0));
    if (op == "trim") return build(r["of"]).trim_by_plane(vec3(r["normal"]), r["offset"]);
    if (op == "hull") {
        std::vector<Vec3> points;
        for (const json& p : r["points"]) points.push_back(vec3(p));
        return Solid::hull(points);
    }
    if (op == "translate") return build(r["of"]).translate(vec3(r["v"]));
    if (op == "rotate") {
        const Vec3 v = vec3(r["v"]);
        return build(r["of"]).rotate(v.x, v.y, v.z);
    }
    if (op == "scale") return build(r["of"]).scale(vec3(r["v"]));
    if (op == "union" || op == "difference" || op == "intersection") {
        // The parts keep the order of the request, on which a difference depends.
        std::vector<Solid> parts;
        for (const json& p : r["of"]) parts.push_back(build(p));
        return Solid::batch_boolean(parts, op == "union"        ? OpType::Add
                                           : op == "difference" ? OpType::Subtract
                                                                : OpType::Intersect);
    }
    if (op == "compose") {
        std::vector<Solid> parts;
        for (const json& p : r["of"]) parts.push_back(build(p));
        return Solid::compose(parts);
    }
    // ADD_FAILURE marks the test as failed without leaving the function, so an empty solid is
    // still returned to the caller.
    ADD_FAILURE() << "unknown request " << op;
    return Solid();
}

// Sends the requests through a file, because popen opened for reading gives a pipe in one
// direction only. The process id in the name keeps test programs running side by side from
// overwriting each other's input.
inline std::string run_oracle(const std::string& input) {
    const std::filesystem::path dir = QM_ORACLE_DIR;
    const auto in = std::filesystem::temp_directory_path() /
                    ("tl-solid-oracle-" + std::to_string(::getpid()) + ".json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Node opens it.
    std::ofstream(in) << input;
    const std::string command =
        "cd '" + dir.string() + "' && node oracle.mjs < '" + in.string() + "'";
    // Stays empty if the command cannot be started or prints nothing. Callers parse it without
    // exceptions and then fail on their is_array check.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    // By now pclose has waited for the command to end, so nothing is still reading the file.
    std::filesystem::remove(in);
    return out;
}

// Needs both the installed package directory and a node command that runs, as either can be
// present without the other. The output is discarded to keep the test log quiet.
inline bool oracle_available() {
    return std::filesystem::exists(std::filesystem::path(QM_ORACLE_DIR) / "node_modules" /
                                   "manifold-3d") &&
           std::system("node --version > /dev/null 2>&1") == 0;
}

}  // namespace tl::solid::test
