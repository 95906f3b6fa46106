// Kernel input text for the tests: placements, boxes and steps written out as JSON.
#pragma once

#include <string>
#include <string_view>

namespace tl::kernel::tests {

// A row-major placement translating by (x, y, z).
inline std::string at(double x, double y, double z) {
    return "[1,0,0," + std::to_string(x) + ",0,1,0," + std::to_string(y) + ",0,0,1," +
           std::to_string(z) + ",0,0,0,1]";
}

inline std::string box(double x, double y, double z) {
    return R"({"kind":"box","size":[)" + std::to_string(x) + "," + std::to_string(y) + "," +
           std::to_string(z) + "]}";
}

// A step with its placements (`instances`, the matrices joined by commas) and `extra` members.
inline std::string step(std::string_view id, std::string_view op, const std::string& shape,
                        const std::string& instances, std::string_view extra = "") {
    std::string s = R"({"id":")" + std::string(id) + R"(","op":")" + std::string(op) +
                    R"(","instances":[)" + instances + R"(],"shape":)" + shape;
    if (!extra.empty()) s += "," + std::string(extra);
    return s + "}";
}

// A group shape of the steps joined by commas.
inline std::string group(const std::string& steps) {
    return R"({"kind":"group","steps":[)" + steps + "]}";
}

// `"features":["f0", …],` with `count` feature ids, to open an input's members.
inline std::string feature_ids(int count) {
    std::string out = R"("features":[)";
    for (int i = 0; i < count; ++i) out += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    return out + "],";
}

inline const char* const palette2 = R"("palette":[{"id":"main","name":"Main","color":"#D28F61"},)"
                                    R"({"id":"red","name":"Red","color":"#FF0000"}],)";

}  // namespace tl::kernel::tests
