// Helpers for the recipe reader's case tables: read JSON text as a whole recipe, and place a
// shape at the top level or inside a group, where the reader takes it from buffered content.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe::testing {

// A failure as the tables write it.
struct Failure {
    std::string path;
    std::string message;
    friend bool operator==(const Failure&, const Failure&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Failure& f) {
        return os << f.path << ": " << f.message;
    }
};

// One row of a failure table: JSON text and where and how reading it fails.
struct FailCase {
    std::string json;
    std::string path;
    std::string message;
};

inline tl::json::Value parse(std::string_view text) {
    auto value = tl::json::parse(text);
    if (!value) {
        ADD_FAILURE() << "test JSON does not parse: " << value.error().with_position() << "\n"
                      << text;
        return {};
    }
    return std::move(*value);
}

inline std::expected<Recipe, Failure> read_recipe(std::string_view text) {
    auto recipe = Recipe::deserialize(parse(text));
    if (!recipe)
        return std::unexpected(Failure{recipe.error().path_text(), recipe.error().message});
    return std::move(*recipe);
}

// A document with one feature; `feature` is its JSON text.
inline std::string with_feature(std::string_view feature) {
    return std::string(R"({"title":"t","features":[)") + std::string(feature) + "]}";
}

// The shape of the document's first feature, a top-level feature.
inline std::string top_level(std::string_view shape) {
    return with_feature(std::string(R"({"id":"a","op":"add","shape":)") + std::string(shape) + "}");
}

// The same shape as the shape of a group's member, so read from buffered content; a failure
// still reports the top-level feature's shape.
inline std::string in_group(std::string_view shape) {
    return top_level(std::string(R"({"kind":"group","features":[{"id":"m","op":"add","shape":)") +
                     std::string(shape) + "}]}");
}

// Expects every row to fail as it says, from the document's text as given.
inline void expect_failures(std::span<const FailCase> cases) {
    for (const auto& c : cases) {
        auto r = read_recipe(c.json);
        if (r) {
            ADD_FAILURE() << "read, expected " << c.path << ": " << c.message << "\n" << c.json;
            continue;
        }
        EXPECT_EQ(r.error(), (Failure{c.path, c.message})) << c.json;
    }
}

// Rows whose `json` is a shape: each is placed at the top level and inside a group; both
// report the path features[0].shape unless the row says otherwise for the top level.
inline void expect_shape_failures(std::span<const FailCase> cases) {
    for (const auto& c : cases) {
        for (const auto& text : {top_level(c.json), in_group(c.json)}) {
            auto r = read_recipe(text);
            if (r) {
                ADD_FAILURE() << "read, expected " << c.message << "\n" << text;
                continue;
            }
            EXPECT_EQ(r.error(), (Failure{c.path, c.message})) << text;
        }
    }
}

// Reads a shape placed at the top level and inside a group; both must read alike.
inline Shape read_shape(std::string_view shape) {
    auto top = read_recipe(top_level(shape));
    auto nested = read_recipe(in_group(shape));
    if (!top || !nested) {
        ADD_FAILURE() << shape << "\n  top level: " << (top ? "read" : top.error().message)
                      << "\n  in a group: " << (nested ? "read" : nested.error().message);
        return {};
    }
    const Shape& first = *top->features.at(0).shape;
    const auto& group = std::get<Shape::Group>(nested->features.at(0).shape->value);
    EXPECT_EQ(first, *group.features.at(0).shape) << shape;
    return first;
}

// The messages that a kind's key table gives: a key outside it, the first required key
// missing, and an array holding only the kind.
struct KindMessages {
    std::string_view kind;
    std::string_view keys;            // as listed after "expected"
    std::string_view first_required;  // the first key missing from {"kind": kind}
    std::size_t first_required_position;
    std::string_view array_expectation;
};

inline void expect_kind_messages(std::span<const KindMessages> kinds) {
    for (const auto& k : kinds) {
        const std::string kind(k.kind);
        const std::string unknown = R"({"kind":")" + kind + R"(","zz":1})";
        const std::string empty = R"({"kind":")" + kind + R"("})";
        const std::string array = R"([")" + kind + R"("])";
        const std::string unknown_message = "unknown field `zz`, expected " + std::string(k.keys);
        const std::string missing_message = "missing field `" + std::string(k.first_required) + "`";
        const std::string length_message = "invalid length " +
                                           std::to_string(k.first_required_position) +
                                           ", expected " + std::string(k.array_expectation);
        const FailCase rows[] = {
            {unknown, "features[0].shape", unknown_message},
            {empty, "features[0].shape", missing_message},
            {array, "features[0].shape", length_message},
        };
        expect_shape_failures(rows);
    }
}

// A valid shape of every kind with only its required keys, in position order.
struct MinimalShape {
    std::string_view kind;
    std::string_view keys;  // JSON members after "kind"
};
inline constexpr MinimalShape minimal_shapes[] = {
    {"box", R"("size":[1,2,3])"},
    {"cylinder", R"("radius":1,"height":2)"},
    {"cone", R"("r1":1,"r2":0,"height":2)"},
    {"sphere", R"("radius":1)"},
    {"ellipsoid", R"("radii":[1,2,3])"},
    {"torus", R"("major":5,"minor":1)"},
    {"capsule", R"("from":[0,0,0],"to":[0,0,1],"radius":1)"},
    {"extrude", R"("outline":[[0,0],[1,0],[0,1]],"height":1)"},
    {"loft", R"("rings":[])"},
    {"revolve", R"("profile":[])"},
    {"sweep", R"("sections":[])"},
    {"wedge", R"("size":[1,2,3])"},
    {"roof", R"("size":[1,2,3])"},
    {"roundroof", R"("size":[1,2,3])"},
    {"halfsphere", R"("radius":1)"},
    {"polygon", R"("sides":6,"radius":1,"height":1)"},
    {"star", R"("points":5,"outer":2,"inner":1,"height":1)"},
    {"tube", R"("radius":2,"wall":1,"height":1)"},
    {"pyramid", R"("height":1)"},
    {"paraboloid", R"("radius":1,"height":1)"},
    {"gear", R"("teeth":20,"module":1,"thickness":2)"},
    {"thread", R"("diameter":8,"length":10)"},
    {"spring", R"("radius":5,"wire":1,"pitch":2,"turns":4)"},
    {"text", R"("text":"A","size":10,"depth":1)"},
    {"group", R"("features":[])"},
    {"mesh", R"("asset":"m")"},
    {"profile", R"("asset":"p","height":1)"},
};

inline bool is_number(const Scalar& s, double v) {
    return std::holds_alternative<double>(s.value) && std::get<double>(s.value) == v;
}
inline bool is_number(const std::optional<Scalar>& s, double v) {
    return s && is_number(*s, v);
}
inline bool is_expression(const Scalar& s, std::string_view text) {
    const auto* e = std::get_if<Scalar::Expression>(&s.value);
    return e && e->text == text;
}
inline bool is_numbers(const std::span<const Scalar> v, std::initializer_list<double> expected) {
    if (v.size() != expected.size()) return false;
    std::size_t i = 0;
    for (double e : expected) {
        if (!is_number(v[i++], e)) return false;
    }
    return true;
}

}  // namespace quillmere::recipe::testing
