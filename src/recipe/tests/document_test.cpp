// The document and its top-level records (parameters, palette, features) read from the parsed
// tree, the reference and arc records, and the shared rules as the document's readers state
// them.
#include <cmath>
#include <limits>

#include "bounds_value.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Checks how a recipe document and its records are read into typed values, in both the object form
// and the array form, and what path and message a failure gives. Good input is compared field by
// field, and bad input goes through tables of text, path and message. References and arcs are
// reached through a sphere's radius and an extrusion's outline, since they have no place of their
// own at the top level. The last test turns bounds back into JSON.
TEST(Document, ReadsEveryTopLevelRecord) {
    auto r = read_recipe(R"({"version":3,"title":"Box","features":[{"id":"a","op":"add"}],
        "palette":[{"id":"main","name":"Main","color":"#ff0000","material":null},["b","Blue",
            "#0000FF","PLA"]],
        "parameters":[{"id":"w","label":"Width","value":40,"min":10,"max":100,"step":null},
                      ["h","Height",2.5,0,5,0.5]]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->version, 3u);
    ASSERT_EQ(r->palette->size(), 2u);
    EXPECT_EQ((*r->palette)[0], (Filament{"main", "Main", "#ff0000", std::nullopt}));
    // The array form gives the fields in the order id, name, color, material, and the color keeps
    // the case it was written in.
    EXPECT_EQ((*r->palette)[1], (Filament{"b", "Blue", "#0000FF", "PLA"}));
    ASSERT_EQ(r->parameters.size(), 2u);
    // A null step reads as no step; the second parameter has 0.5 in the same position.
    EXPECT_FALSE(r->parameters[0].step);
    EXPECT_EQ(r->parameters[1], (Parameter{"h", "Height", 2.5, 0, 5, 0.5}));
    EXPECT_EQ(r->features.size(), 1u);
    // Null is accepted for the palette, which is optional, but refused for features, as the
    // failure table shows.
    EXPECT_FALSE(read_recipe(R"({"title":"t","palette":null})")->palette);
}

TEST(Document, Failures) {
    // A missing field is reported at the record that lacks it, and `.` is the document itself. A
    // wrong value or an unknown field is reported at the field. Arrays that are too short name the
    // record and its full length, while those that are too long get the other wording. Entries are
    // read in order, so ["w","Width",40,"0"] fails on the text at index 3 before its missing
    // entries count.
    const FailCase cases[] = {
        {"{}", ".", "missing field `title`"},
        {R"({"title":"A","Title":"B"})", "Title",
         "unknown field `Title`, expected one of `version`, `title`, `palette`, `parameters`, "
         "`features`"},
        {R"({"title ":"A"})", "title ",
         "unknown field `title `, expected one of `version`, `title`, `palette`, `parameters`, "
         "`features`"},
        {R"({"title":"A","version":3.0})", "version",
         "invalid type: floating point `3.0`, expected u32"},
        {R"({"title":"A","palette":{}})", "palette", "invalid type: map, expected a sequence"},
        {R"({"title":"A","palette":[{"id":"a","name":"A"}]})", "palette[0]",
         "missing field `color`"},
        {R"({"title":"A","palette":[{"id":"a","name":"A","Color":"#fff"}]})", "palette[0].Color",
         "unknown field `Color`, expected one of `id`, `name`, `color`, `material`"},
        {R"({"title":"A","palette":[["a","A"]]})", "palette[0]",
         "invalid length 2, expected struct Filament with 4 elements"},
        {R"({"title":"A","palette":[["a","A","#fff",null,1]]})", "palette[0]",
         "invalid length 5, expected fewer elements in array"},
        {R"({"title":"A","palette":["main"]})", "palette[0]",
         "invalid type: string \"main\", expected struct Filament"},
        {R"({"title":"A","palette":[{"id":"a","name":"A","color":5}]})", "palette[0].color",
         "invalid type: integer `5`, expected a string"},
        {R"({"title":"A","parameters":[{"id":"w","label":"W","value":40,"min":10}]})",
         "parameters[0]", "missing field `max`"},
        {R"({"title":"A","parameters":[{"id":"w","label":"W","value":1,"min":0,"max":2,
            "step":"1"}]})",
         "parameters[0].step", "invalid type: string \"1\", expected f64"},
        {R"({"title":"A","parameters":[{"id":"w","label":"W","value":1,"min":0,"max":2,
            "unit":"mm"}]})",
         "parameters[0].unit",
         "unknown field `unit`, expected one of `id`, `label`, `value`, `min`, `max`, `step`"},
        {R"({"title":"A","parameters":[["w","Width",40]]})", "parameters[0]",
         "invalid length 3, expected struct Parameter with 6 elements"},
        {R"({"title":"A","parameters":[["w","Width",40,0,1,1,1]]})", "parameters[0]",
         "invalid length 7, expected fewer elements in array"},
        {R"({"title":"A","parameters":[["w","Width",40,"0"]]})", "parameters[0][3]",
         "invalid type: string \"0\", expected f64"},
        {R"({"title":"A","features":null})", "features",
         "invalid type: unit value, expected a sequence"},
        {R"({"title":"A","features":[{"id":"a","op":"add"},7]})", "features[1]",
         "invalid type: integer `7`, expected struct Feature"},
    };
    expect_failures(cases);
}

TEST(Document, ReferencesAndArcs) {
    // Reads a number's text as the radius of a sphere and returns the unresolved scalar, so the
    // form it was read as can be inspected.
    auto radius = [](std::string_view number) {
        return std::get<Shape::Sphere>(read_shape(std::string(R"({"kind":"sphere","radius":)") +
                                                  std::string(number) + "}")
                                           .value)
            .radius;
    };
    // A scale left out reads as 1 and an offset left out as 0. std::get throws when the scalar
    // holds another form, so the line also checks that the array was taken as a reference.
    EXPECT_EQ(std::get<ParamRef>(radius(R"(["w"])").value), (ParamRef{"w", 1, 0}));
    EXPECT_EQ(std::get<ParamRef>(radius(R"({"param":"w","scale":-1,"offset":2.5})").value),
              (ParamRef{"w", -1, 2.5}));

    // The second arc lists its fields in reverse order and mixes an expression with a number in
    // its center, to show that fields go by name and coordinates are read one by one.
    const auto outline =
        std::get<Shape::Extrude>(read_shape(R"({"kind":"extrude","height":1,"outline":[
            {"arc":{"center":[0,0],"radius":1,"from":0,"to":90,"segments":null}},
            {"arc":{"segments":8,"to":90,"from":0,"radius":1,"center":["a",1]}}]})")
                                     .value)
            .outline;
    EXPECT_FALSE(std::get<Pt::Arc>(outline[0].value).arc.segments);
    const auto& arc = std::get<Pt::Arc>(outline[1].value).arc;
    EXPECT_TRUE(is_number(arc.segments, 8));
    EXPECT_TRUE(is_expression(arc.center[0], "a"));
}

// A scalar or a point is tried against several forms, and when none fits, the reason each one gave
// is lost. A wrong type, an unknown field, a missing field and a wrong length therefore end in the
// same sentence, reported at the shape.
TEST(Document, ReferenceAndArcFailuresAreTheUntaggedMessage) {
    const std::string scalar = "data did not match any variant of untagged enum Scalar";
    const std::string pt = "data did not match any variant of untagged enum Pt";
    auto sphere = [](std::string_view radius) {
        return std::string(R"({"kind":"sphere","radius":)") + std::string(radius) + "}";
    };
    auto arc = [](std::string_view spec) {
        return std::string(R"({"kind":"extrude","height":1,"outline":[{"arc":)") +
               std::string(spec) + "}]}";
    };
    // A reference array holds a name, a scale and an offset, so a fourth entry spoils it. An arc
    // array holds center, radius, from, to and an optional segments: three entries are too few and
    // six too many.
    const FailCase cases[] = {
        {sphere(R"({"param":"w","offset":"1"})"), "features[0].shape", scalar},
        {sphere(R"({"param":5})"), "features[0].shape", scalar},
        {sphere(R"(["w",1,2,3])"), "features[0].shape", scalar},
        {arc(R"({"center":[0,0],"radius":1,"from":0})"), "features[0].shape", pt},
        {arc(R"({"center":[0,0,0],"radius":1,"from":0,"to":1})"), "features[0].shape", pt},
        {arc(R"({"center":[0,0],"radius":1,"from":0,"to":1,"steps":4})"), "features[0].shape", pt},
        {arc(R"([[0,0],1,0])"), "features[0].shape", pt},
        {arc(R"([[0,0],1,0,90,8,1])"), "features[0].shape", pt},
        {arc("null"), "features[0].shape", pt},
    };
    expect_shape_failures(cases);
}

// The examples of the shared rules, as the document's readers state them.
TEST(Document, SharedRuleExamples) {
    // The kind is taken off before the rest is read. So the unknown field message for a linear
    // pattern lists `count` and `step` but not `kind`, and lengths leave the kind out:
    // ["polar",1,2,[0,0],4] has five entries and is reported as length 4, and ["group",[],1] as
    // length 2.
    const FailCase cases[] = {
        {with_feature(
             R"({"id":"a","op":"add","pattern":{"kind":"linear","count":1,"step":[1,0,0],
                 "gap":1}})"),
         "features[0].pattern", "unknown field `gap`, expected `count` or `step`"},
        {with_feature(R"({"id":"a","op":5})"), "features[0].op",
         "invalid type: integer `5`, expected string or map"},
        {with_feature(R"({"id":"a","op":{"add":null,"cut":null}})"), "features[0].op",
         "invalid value: map, expected map with a single key"},
        {with_feature(R"({"id":"a","op":"add","at":[1,2]})"), "features[0].at",
         "invalid length 2, expected an array of length 3"},
        {R"({"title":"A","version":3.0})", "version",
         "invalid type: floating point `3.0`, expected u32"},
        {with_feature(R"({"id":"a","op":"add","pattern":["polar",1,2,[0,0],4]})"),
         "features[0].pattern", "invalid length 4, expected 3 elements in sequence"},
        {top_level(R"(["group",[],1])"), "features[0].shape",
         "invalid length 2, expected 1 element in sequence"},
    };
    expect_failures(cases);

    // An optional number given as null is none; given as a text it is an expression.
    const auto none = std::get<Shape::Cone>(read_shape(R"(["cone",1,0,2,null])").value);
    // The fifth entry of a cone's array is its segments, after the kind and three other values.
    EXPECT_FALSE(none.segments);
    const auto text = std::get<Shape::Cone>(read_shape(R"(["cone",1,0,2,"x"])").value);
    EXPECT_TRUE(is_expression(*text.segments, "x"));
}

TEST(Document, BoundsAsJson) {
    // Absent bounds give a default JSON value, not an empty array.
    EXPECT_EQ(bounds_to_value(std::nullopt), tl::json::Value());
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no infinity or NaN, so such a number is written as null in its own position and its
    // neighbours keep theirs. The whole numbers come out with a decimal point, -1 as -1.0.
    const auto value = bounds_to_value(Bounds{{{-1, 0, 2.5}, {3, inf, std::nan("")}}});
    EXPECT_EQ(tl::json::write(value), "[[-1.0,0.0,2.5],[3.0,null,null]]");
}

}  // namespace
}  // namespace quillmere::recipe::testing
