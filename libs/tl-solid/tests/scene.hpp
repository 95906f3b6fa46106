// Scenes written as JSON trees, as the engine's users build them: "union", "difference" and
// "intersection" nodes with "a" and "b", or "children" for one batch Boolean; leaves a centred
// "cube" [x, y, z], a centred "cylinder" [height, radius low, radius high, segments] or a
// "sphere" [radius, segments], each with an optional "m": the affine map applied after the
// leaf is made, as the images of X, Y and Z and then the translation (12 numbers).
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::scene {

inline Mat3x4 map(const nlohmann::json& m) {
    Mat3x4 out;
    for (int c = 0; c < 4; ++c)
        out.col[c] = {m.at(3 * c).get<double>(), m.at(3 * c + 1).get<double>(),
                      m.at(3 * c + 2).get<double>()};
    return out;
}

inline OpType op_type(const std::string& op) {
    if (op == "union") return OpType::Add;
    if (op == "difference") return OpType::Subtract;
    if (op == "intersection") return OpType::Intersect;
    throw std::invalid_argument("unknown scene node \"" + op + "\"");
}

// The solid a scene describes, its Booleans still pending. Throws on a malformed tree.
inline Solid build(const nlohmann::json& node) {
    if (const auto op = node.find("op"); op != node.end()) {
        const OpType type = op_type(op->get<std::string>());
        if (const auto kids = node.find("children"); kids != node.end()) {
            std::vector<Solid> parts;
            for (const nlohmann::json& kid : *kids) parts.push_back(build(kid));
            return Solid::batch_boolean(parts, type);
        }
        return build(node.at("a")).boolean(build(node.at("b")), type);
    }
    Solid leaf;
    if (const auto c = node.find("cube"); c != node.end())
        leaf = Solid::cube({c->at(0).get<double>(), c->at(1).get<double>(), c->at(2).get<double>()},
                           true);
    else if (const auto c = node.find("cylinder"); c != node.end())
        leaf = Solid::cylinder(c->at(0).get<double>(), c->at(1).get<double>(),
                               c->at(2).get<double>(), c->at(3).get<int>(), true);
    else if (const auto s = node.find("sphere"); s != node.end())
        leaf = Solid::sphere(s->at(0).get<double>(), s->at(1).get<int>());
    else
        throw std::invalid_argument("a scene leaf needs \"cube\", \"cylinder\" or \"sphere\"");
    if (const auto m = node.find("m"); m != node.end()) leaf = leaf.transform(map(*m));
    return leaf;
}

inline Solid build(const std::string& text) {
    return build(nlohmann::json::parse(text));
}

}  // namespace tl::solid::scene
