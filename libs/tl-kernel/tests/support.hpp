// Helpers shared by the kernel's tests: input text with placeholders, parsing, and
// a reader call with fixed seeds and assets.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "tl-base/json.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/spec.hpp"

namespace tl::kernel::tests {

// "$I" is the identity placement, "$B" a box shape object.
inline std::string expand(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == 'I') {
            out += "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]";
            ++i;
        } else if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == 'B') {
            out += R"({"kind":"box","size":[1,2,3]})";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The signed area of a ring of points (positive counter-clockwise).
inline double shoelace(const Points& ring) {
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& [x0, y0] = ring[i];
        const auto& [x1, y1] = ring[(i + 1) % ring.size()];
        sum += x0 * y1 - x1 * y0;
    }
    return sum / 2;
}

inline json::Value parse(std::string_view text) {
    auto value = json::parse(expand(text));
    if (!value) ADD_FAILURE() << value.error().with_position() << " in " << text;
    return value ? std::move(*value) : json::Value();
}

// The JSON that a helper script (an oracle in Python) prints; a command that fails or prints
// something else fails the test.
inline json::Value script_json(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    auto value = json::parse(out);
    if (!value) ADD_FAILURE() << command << " said: " << out;
    return value ? std::move(*value) : json::Value();
}

// A feature step "{id}" adding a box at the identity, with `extra` members appended.
inline std::string box_step(std::string_view id, std::string_view extra = "") {
    std::string step =
        R"({"id":")" + std::string(id) + R"(","op":"add","instances":[$I],"shape":$B)";
    if (!extra.empty()) step += "," + std::string(extra);
    return step + "}";
}

// A test name from a row's name: letters and digits kept, everything else '_'.
struct RowName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};

inline const KeySeeds test_seeds{0x0123456789abcdefull, 0xfedcba9876543210ull, 7, 11};

// The loaded assets of the tests: a model "known" and an outline "outline".
inline const LoadedAssets& test_assets() {
    static const LoadedAssets assets = [] {
        LoadedAssets a;
        a.models.emplace(
            "known", LoadedAsset<ImportedModel>{std::make_shared<const ImportedModel>(), 0x1234});
        a.outlines.emplace("outline",
                           LoadedAsset<Outline>{std::make_shared<const Outline>(), 0x5678});
        return a;
    }();
    return assets;
}

}  // namespace tl::kernel::tests
