// Outlines, lofts, sweeps, groups, meshes and outline assets.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// The wording of the key list depends on its length: a single key stands alone as for group, two
// are joined by `or` as for loft, and three or more follow `one of`. The count phrase also
// changes, with `1 element` in the singular.
TEST(Outlines, KeyTables) {
    const KindMessages kinds[] = {
        {"extrude", "one of `outline`, `height`, `edges`, `corners`", "outline", 0,
         "struct variant Shape::Extrude with 4 elements"},
        {"profile", "one of `asset`, `height`, `size`, `edges`, `corners`", "asset", 0,
         "struct variant Shape::Profile with 5 elements"},
        {"loft", "`rings` or `subdivision`", "rings", 0,
         "struct variant Shape::Loft with 2 elements"},
        {"revolve", "`profile` or `segments`", "profile", 0,
         "struct variant Shape::Revolve with 2 elements"},
        {"sweep", "`sections` or `subdivision`", "sections", 0,
         "struct variant Shape::Sweep with 2 elements"},
        {"group", "`features`", "features", 0, "struct variant Shape::Group with 1 element"},
        {"mesh", "`asset` or `paint`", "asset", 0, "struct variant Shape::Mesh with 2 elements"},
    };
    expect_kind_messages(kinds);
}

// An outline entry has no tag to say what it is. Its form decides: a pair of scalars becomes a
// `Vec2`, a map with an `arc` key becomes a `Pt::Arc`.
TEST(Outlines, PointsPairsAndArcs) {
    const auto extrude = std::get<Shape::Extrude>(
        read_shape(R"({"kind":"extrude","outline":[[0,0],[10,0],[0,10]],"height":5})").value);
    EXPECT_EQ(extrude.outline.size(), 3u);
    EXPECT_FALSE(extrude.edges || extrude.corners);
    // An outline without points reads, so code that uses a shape cannot count on a minimum number
    // of points.
    EXPECT_TRUE(
        std::get<Shape::Extrude>(read_shape(R"({"kind":"extrude","outline":[],"height":5})").value)
            .outline.empty());

    // Mixes the forms an outline takes: a pair of an expression and a reference, a pair of
    // numbers, an arc with named keys and an arc with values by position. The `label` beside the
    // last arc is ignored, whereas an unknown key directly in a shape is refused.
    const auto arcs = std::get<Shape::Extrude>(
        read_shape(R"({"kind":"extrude","height":1,"outline":[["w/2",{"param":"h"}],[20,0],
            {"arc":{"center":[10,0],"radius":10,"from":0,"to":180}},
            {"arc":[[0,0],1,"a",["t",2],16],"label":"skipped"}]})")
            .value);
    // Stops the test here if the count is wrong, since the lines below index the entries up to 3.
    ASSERT_EQ(arcs.outline.size(), 4u);
    const auto& first = std::get<Vec2>(arcs.outline[0].value);
    EXPECT_TRUE(is_expression(first[0], "w/2"));
    // A reference written with `param` alone gets 1 and 0 for its other two values. The short form
    // `["t",2]` further down replaces the 1 and keeps the 0.
    EXPECT_EQ(std::get<ParamRef>(first[1].value), (ParamRef{"h", 1, 0}));
    const auto& half = std::get<Pt::Arc>(arcs.outline[2].value).arc;
    EXPECT_TRUE(is_numbers(half.center, {10, 0}) && is_number(half.to, 180));
    EXPECT_FALSE(half.segments);
    // By position an arc's values are center, radius, from, to and segments, so
    // `[[0,0],1,"a",["t",2],16]` starts at the expression `a` and ends at the reference to `t`.
    const auto& positional = std::get<Pt::Arc>(arcs.outline[3].value).arc;
    EXPECT_TRUE(is_expression(positional.from, "a"));
    EXPECT_EQ(std::get<ParamRef>(positional.to.value), (ParamRef{"t", 2, 0}));
    EXPECT_TRUE(is_number(positional.segments, 16));

    // The first point has a negative x and still reads; the sign of a coordinate is not checked
    // here. The null leaves `segments` unset.
    const auto revolve = std::get<Shape::Revolve>(
        read_shape(R"({"kind":"revolve","profile":[[-1,0],[5,0],[5,3]],"segments":null})").value);
    EXPECT_EQ(revolve.profile.size(), 3u);
    EXPECT_FALSE(revolve.segments);
}

TEST(Outlines, LoftsSweepsGroupsMeshesProfiles) {
    // One ring is written with keys and one by position, where z comes before the outline:
    // `[5,[...]]` is a ring at z 5.
    const auto loft = std::get<Shape::Loft>(
        read_shape(
            R"({"kind":"loft","rings":[{"z":0,"outline":[[0,0],[4,0],[0,4]]},[5,[[0,0],[2,0],
                [0,2]]]]})")
            .value);
    ASSERT_EQ(loft.rings.size(), 2u);
    EXPECT_TRUE(is_number(loft.rings[1].z, 5));
    EXPECT_EQ(loft.rings[1].outline.size(), 3u);
    EXPECT_FALSE(loft.subdivision);

    // Pastes the value into the document as raw JSON, so the caller can pass a number or `null`
    // unquoted. Text that is not valid JSON would break the whole document.
    auto subdivision = [](std::string_view value) {
        return std::get<Shape::Sweep>(
                   read_shape(std::string(R"({"kind":"sweep","sections":[],"subdivision":)") +
                              std::string(value) + "}")
                       .value)
            .subdivision;
    };
    EXPECT_EQ(subdivision("2"), 2);
    // 200 is accepted because the only bound the reader sets is that of an unsigned 8-bit integer,
    // 0 to 255; the failures below show 256 and -1 refused.
    EXPECT_EQ(subdivision("200"), 200);
    EXPECT_EQ(subdivision("null"), std::nullopt);

    // Sections take both forms as rings do, by position with the center before the radius.
    const auto sweep = std::get<Shape::Sweep>(
        read_shape(R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":1},[[0,0,5],2]]})")
            .value);
    ASSERT_EQ(sweep.sections.size(), 2u);
    EXPECT_TRUE(is_numbers(sweep.sections[1].center, {0, 0, 5}) &&
                is_number(sweep.sections[1].radius, 2));

    // The `features` key must be present, but its list may be empty.
    EXPECT_TRUE(std::get<Shape::Group>(read_shape(R"({"kind":"group","features":[]})").value)
                    .features.empty());
    // Three groups inside one another, with a sphere in array form at the bottom, show that
    // members are read by the same rules at each level.
    const auto deep = std::get<Shape::Group>(read_shape(R"({"kind":"group","features":[
        {"id":"a","op":"add","shape":{"kind":"group","features":[
          {"id":"b","op":"cut","shape":{"kind":"group","features":[
            {"id":"c","op":"add","shape":["sphere",1]}]}}]}}]})")
                                                 .value);
    // `deep` is the outermost group, its first member is `a`, and the first member of that group
    // is `b`. One step further leads to `c`, the sphere.
    const auto& b = std::get<Shape::Group>(deep.features[0].shape->value).features[0];
    EXPECT_EQ(b.op, Op::Cut);
    EXPECT_EQ(std::get<Shape::Group>(b.shape->value).features[0].shape->kind(), ShapeKind::Sphere);

    // An empty asset name counts as present and reads. `paint` is a plain list, so leaving it out
    // gives an empty list, while an explicit null is refused.
    const auto mesh = std::get<Shape::Mesh>(read_shape(R"({"kind":"mesh","asset":""})").value);
    EXPECT_EQ(mesh.asset, "");
    EXPECT_TRUE(mesh.paint.empty());
    EXPECT_EQ(std::get<Shape::Mesh>(read_shape(R"(["mesh","m"])").value).paint.size(), 0u);
    EXPECT_EQ(std::get<Shape::Mesh>(
                  read_shape(R"({"kind":"mesh","asset":"m","paint":["main","red"]})").value)
                  .paint,
              (std::vector<std::string>{"main", "red"}));

    const auto profile = std::get<Shape::Profile>(
        read_shape(R"({"kind":"profile","asset":"logo","height":2,"size":[30,10]})").value);
    EXPECT_EQ(profile.asset, "logo");
    // `size` is optional and is dereferenced on the next line, which is undefined when it is
    // unset, so the test must stop here in that case.
    ASSERT_TRUE(profile.size);
    EXPECT_TRUE(is_numbers(*profile.size, {30, 10}));
    EXPECT_FALSE(
        std::get<Shape::Profile>(
            read_shape(R"({"kind":"profile","asset":"logo","height":2,"size":null})").value)
            .size);
}

// The outline is one nested value and the height follows it; the optional `edges` and `corners`
// are left off the end.
TEST(Outlines, ArrayForm) {
    const auto extrude =
        std::get<Shape::Extrude>(read_shape(R"(["extrude",[[0,0],[1,0],[0,1]],2])").value);
    EXPECT_EQ(extrude.outline.size(), 3u);
    EXPECT_FALSE(extrude.edges || extrude.corners);
}

TEST(Outlines, Failures) {
    // When no form of an outline entry fits, the message says only that. An arc without `to`, a
    // point with three coordinates and a bare 5 therefore all give the same text, and the inner
    // reason is lost.
    const std::string pt = "data did not match any variant of untagged enum Pt";
    // `subdivision` takes integers only, with no expressions or references: `2.0` and `2e0` are
    // both refused and both shown as `2.0`. A wrong type gives `invalid type`, while 256 and -1
    // are integers outside the range and give `invalid value`. A fault in a group's member, such
    // as the missing `op`, is still reported at the outer feature's shape. A ring with keys
    // reports the missing key; a ring by position reports its length instead.
    const FailCase cases[] = {
        {R"({"kind":"extrude","height":5})", "features[0].shape", "missing field `outline`"},
        {R"({"kind":"extrude"})", "features[0].shape", "missing field `outline`"},
        {R"({"kind":"extrude","outline":null,"height":5})", "features[0].shape",
         "invalid type: null, expected a sequence"},
        {R"({"kind":"extrude","outline":[[0,0],{"arc":{"center":[0,0],"radius":1,"from":0}}],
            "height":5})",
         "features[0].shape", pt},
        {R"({"kind":"revolve","profile":[[0,0,0]]})", "features[0].shape", pt},
        {R"({"kind":"loft","rings":[{"z":0,"outline":[5]}]})", "features[0].shape", pt},
        {R"({"kind":"loft","rings":[5]})", "features[0].shape",
         "invalid type: integer `5`, expected struct Ring"},
        {R"({"kind":"loft","rings":[{"z":0}]})", "features[0].shape", "missing field `outline`"},
        {R"({"kind":"loft","rings":[[5]]})", "features[0].shape",
         "invalid length 1, expected struct Ring with 2 elements"},
        {R"({"kind":"loft","rings":[],"subdivision":2.0})", "features[0].shape",
         "invalid type: floating point `2.0`, expected u8"},
        {R"({"kind":"loft","rings":[],"subdivision":2e0})", "features[0].shape",
         "invalid type: floating point `2.0`, expected u8"},
        {R"({"kind":"loft","rings":[],"subdivision":"1"})", "features[0].shape",
         "invalid type: string \"1\", expected u8"},
        {R"({"kind":"loft","rings":[],"subdivision":{"param":"n"}})", "features[0].shape",
         "invalid type: map, expected u8"},
        {R"({"kind":"loft","rings":[],"subdivision":256})", "features[0].shape",
         "invalid value: integer `256`, expected u8"},
        {R"({"kind":"loft","rings":[],"subdivision":-1})", "features[0].shape",
         "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":1},{"center":[0,0,5]}]})",
         "features[0].shape", "missing field `radius`"},
        {R"({"kind":"sweep","sections":[{"center":[0,0],"radius":1}]})", "features[0].shape",
         "invalid length 2, expected an array of length 3"},
        {R"({"kind":"sweep","sections":["x"]})", "features[0].shape",
         "invalid type: string \"x\", expected struct Section"},
        {R"({"kind":"group"})", "features[0].shape", "missing field `features`"},
        {R"({"kind":"group","features":null})", "features[0].shape",
         "invalid type: null, expected a sequence"},
        {R"({"kind":"group","features":[{"id":"m"}]})", "features[0].shape", "missing field `op`"},
        {R"({"kind":"group","color":"red","features":[]})", "features[0].shape",
         "unknown field `color`, expected `features`"},
        {R"({"kind":"mesh","asset":"m","paint":null})", "features[0].shape",
         "invalid type: null, expected a sequence"},
        {R"({"kind":"mesh","asset":"m","paint":["a",1]})", "features[0].shape",
         "invalid type: integer `1`, expected a string"},
        {R"({"kind":"mesh","asset":"m","scale":2})", "features[0].shape",
         "unknown field `scale`, expected `asset` or `paint`"},
        {R"({"kind":"profile","asset":"logo","height":2,"size":[30]})", "features[0].shape",
         "invalid length 1, expected an array of length 2"},
        {R"({"kind":"profile","asset":5,"height":2})", "features[0].shape",
         "invalid type: integer `5`, expected a string"},
        {R"(["extrude",[[0,0],[1,0],[0,1]]])", "features[0].shape",
         "invalid length 1, expected struct variant Shape::Extrude with 4 elements"},
        {R"(["group"])", "features[0].shape",
         "invalid length 0, expected struct variant Shape::Group with 1 element"},
        {R"(["loft",[],1,2])", "features[0].shape",
         "invalid length 3, expected 2 elements in sequence"},
    };
    expect_shape_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing
