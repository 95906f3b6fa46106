// Helpers for the compiler's tables: compile recipe text, and take the parts of a
// input that a row looks at.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "recipe/compile.hpp"
#include "support.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/spec.hpp"

namespace quillmere::recipe::testing {

// The compiled input of a recipe's text, or the compiler's message. Every input with print
// objects must also pass the kernel's own reader (imported assets need not be in a project).
inline std::expected<tl::json::Value, std::string> compile_text(std::string_view recipe) {
    auto read = read_recipe(recipe);
    if (!read) {
        ADD_FAILURE() << "test recipe does not read: " << read.error() << "\n" << recipe;
        return std::unexpected("unread");
    }
    auto spec = compile_features(*read);
    if (spec && !spec->find("objects")->as_array().empty()) {
        const auto kernel = tl::kernel::read_spec(*spec, tl::kernel::LoadedAssets{},
                                                  tl::kernel::KeySeeds{1, 2, 3, 4}, false);
        if (!kernel) ADD_FAILURE() << "the kernel refuses it: " << kernel.error() << "\n" << recipe;
    }
    return spec;
}

// A recipe titled "t" with these features (JSON text of the list's members) and parameters.
inline std::string recipe_with(std::string_view features, std::string_view parameters = "") {
    std::string text = R"({"title":"t",)";
    if (!parameters.empty()) text += R"("parameters":[)" + std::string(parameters) + "],";
    return text + R"("features":[)" + std::string(features) + "]}";
}

// The compiled text of the recipe, or its message.
inline std::string compiled(std::string_view recipe) {
    auto spec = compile_text(recipe);
    return spec ? tl::json::write(*spec) : spec.error();
}

// The first step of the first object, written, or the message.
inline std::string first_step(std::string_view recipe) {
    auto spec = compile_text(recipe);
    if (!spec) return spec.error();
    const auto& objects = spec->find("objects")->as_array();
    if (objects.empty()) return "no objects";
    return tl::json::write(objects[0].find("steps")->as_array().at(0));
}

// The shape object of a lone feature adding `shape`, written, or the message.
inline std::string shape_of(std::string_view shape, std::string_view parameters = "") {
    auto spec = compile_text(
        recipe_with(R"({"id":"s","op":"add","shape":)" + std::string(shape) + "}", parameters));
    if (!spec) return spec.error();
    return tl::json::write(
        *spec->find("objects")->as_array()[0].find("steps")->as_array()[0].find("shape"));
}

// What the kernel's shape reader says of a compiled shape object: "" when it builds, else its
// sentence. Imported meshes, outlines and groups are read by the input reader instead.
inline std::string kernel_shape_reading(const tl::json::Value& shape) {
    const std::string kind = shape.find("kind")->as_string();
    if (kind == "mesh" || kind == "profile" || kind == "group") return "";
    auto built = tl::kernel::parse_shape(shape);
    return built ? "" : built.error();
}

// The shape object of a lone feature adding `shape`, as a value, or the message.
inline std::expected<tl::json::Value, std::string> shape_value(std::string_view shape,
                                                               std::string_view parameters = "") {
    auto spec = compile_text(
        recipe_with(R"({"id":"s","op":"add","shape":)" + std::string(shape) + "}", parameters));
    if (!spec) return std::unexpected(spec.error());
    return *spec->find("objects")->as_array()[0].find("steps")->as_array()[0].find("shape");
}

}  // namespace quillmere::recipe::testing
