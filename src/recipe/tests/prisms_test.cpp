// Wedges, roofs, pyramids, prisms and tubes.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Pyramid is the row that differs: base, sides and radius are optional, so the first key that must
// be present is `height`, at place 3. In the other rows it is the first key, at place 0.
TEST(Prisms, KeyTables) {
    const KindMessages kinds[] = {
        {"wedge", "`size`", "size", 0, "struct variant Shape::Wedge with 1 element"},
        {"roof", "`size`", "size", 0, "struct variant Shape::Roof with 1 element"},
        {"roundroof", "`size` or `segments`", "size", 0,
         "struct variant Shape::Roundroof with 2 elements"},
        {"pyramid", "one of `base`, `sides`, `radius`, `height`", "height", 3,
         "struct variant Shape::Pyramid with 4 elements"},
        {"polygon", "one of `sides`, `radius`, `height`, `edges`, `corners`", "sides", 0,
         "struct variant Shape::Polygon with 5 elements"},
        {"star", "one of `points`, `outer`, `inner`, `height`, `edges`, `corners`", "points", 0,
         "struct variant Shape::Star with 6 elements"},
        {"tube", "one of `radius`, `wall`, `height`, `segments`, `edges`", "radius", 0,
         "struct variant Shape::Tube with 5 elements"},
    };
    expect_kind_messages(kinds);
}

// Besides the plain cases, these inputs use values that make poor geometry, to fix that reading
// keeps them unchanged.
TEST(Prisms, Reads) {
    // Height alone is enough for a pyramid to read, though nothing then describes its base; code
    // that builds one has to handle all three fields being unset.
    const auto pyramid =
        std::get<Shape::Pyramid>(read_shape(R"({"kind":"pyramid","height":10})").value);
    EXPECT_FALSE(pyramid.base || pyramid.sides || pyramid.radius);
    EXPECT_TRUE(is_number(pyramid.height, 10));

    const auto polygon = std::get<Shape::Polygon>(
        read_shape(R"({"kind":"polygon","sides":6,"radius":10,"height":5,"corners":null})").value);
    EXPECT_FALSE(polygon.corners || polygon.edges);

    // Every number, counts included, takes an expression or a reference, and any value.
    const auto counted = std::get<Shape::Polygon>(
        read_shape(R"({"kind":"polygon","sides":"n","radius":{"param":"r"},"height":2.5})").value);
    EXPECT_TRUE(is_expression(counted.sides, "n"));
    // Only the name is given, so the reference's other two values take their defaults of 1 and 0.
    EXPECT_EQ(std::get<ParamRef>(counted.radius.value), (ParamRef{"r", 1, 0}));
    EXPECT_TRUE(is_number(counted.height, 2.5));
    EXPECT_TRUE(
        is_number(std::get<Shape::Polygon>(
                      read_shape(R"({"kind":"polygon","sides":2.5,"radius":1,"height":1})").value)
                      .sides,
                  2.5));

    // The inner radius of 3 is larger than the outer one of 2, and both are kept in the fields
    // they were written for, with no swap.
    const auto star = std::get<Shape::Star>(
        read_shape(R"({"kind":"star","points":5,"outer":2,"inner":3,"height":1,"corners":0.5})")
            .value);
    EXPECT_TRUE(is_number(star.inner, 3) && is_number(star.corners, 0.5));

    const auto tube = std::get<Shape::Tube>(
        read_shape(R"({"kind":"tube","radius":5,"wall":-1,"height":10,"segments":48})").value);
    // A wall of -1 comes through with its sign, so a limit on the thickness has to be applied
    // after reading.
    EXPECT_TRUE(is_number(tube.wall, -1) && is_number(tube.segments, 48));

    const auto roundroof = std::get<Shape::Roundroof>(
        read_shape(R"({"kind":"roundroof","size":[1,2,3],"segments":12})").value);
    EXPECT_TRUE(is_numbers(roundroof.size, {1, 2, 3}) && is_number(roundroof.segments, 12));
    EXPECT_TRUE(is_numbers(
        std::get<Shape::Roof>(read_shape(R"({"kind":"roof","size":[4,5,6]})").value).size,
        {4, 5, 6}));
}

// Values are matched to fields by place alone, which makes the order of the keys part of the
// format: moving a field would change the meaning of existing arrays.
TEST(Prisms, ArrayForm) {
    // The three values are sides 6, radius 10 and height 5. The optional edges and corners come
    // last and can simply be left out.
    const auto polygon = std::get<Shape::Polygon>(read_shape(R"(["polygon",6,10,5])").value);
    EXPECT_TRUE(is_number(polygon.sides, 6) && is_number(polygon.height, 5));
    EXPECT_FALSE(polygon.edges || polygon.corners);

    // The pyramid's required height comes after its optional fields, so those cannot be dropped
    // and need null as a placeholder: base `[20,30]`, no sides, no radius, height 15.
    const auto pyramid =
        std::get<Shape::Pyramid>(read_shape(R"(["pyramid",[20,30],null,null,15])").value);
    // The base is dereferenced next, so an unset one must end the test here.
    ASSERT_TRUE(pyramid.base);
    EXPECT_TRUE(is_numbers(*pyramid.base, {20, 30}));
    EXPECT_FALSE(pyramid.sides || pyramid.radius);
    EXPECT_TRUE(is_number(pyramid.height, 15));
}

// Covers missing and unknown keys, wrong values and wrong lengths. Several inputs have more than
// one fault, which also fixes the fault that is reported.
TEST(Prisms, Failures) {
    // An unknown key wins over a missing one: the wedge with `sizes` also lacks `size`, yet the
    // message is about `sizes`. In `["pyramid",null,4,10]` the 10 falls on the radius and no
    // height is left, hence length 3. A pair that is too short is described as an array of length
    // 2, one that is too long as 2 elements in sequence. Null is no scalar, so the required `wall`
    // refuses it, unlike optional fields.
    const FailCase cases[] = {
        {R"({"kind":"pyramid","base":[20,30]})", "features[0].shape", "missing field `height`"},
        {R"({"kind":"star","height":3})", "features[0].shape", "missing field `points`"},
        {R"({"kind":"tube","radius":5,"wall":1,"height":10,"corners":1})", "features[0].shape",
         "unknown field `corners`, expected one of `radius`, `wall`, `height`, `segments`, "
         "`edges`"},
        {R"({"kind":"pyramid","height":1,"edges":{}})", "features[0].shape",
         "unknown field `edges`, expected one of `base`, `sides`, `radius`, `height`"},
        {R"({"kind":"wedge","sizes":[10,20,5]})", "features[0].shape",
         "unknown field `sizes`, expected `size`"},
        {R"({"kind":"roundroof","sizes":[10,20,5]})", "features[0].shape",
         "unknown field `sizes`, expected `size` or `segments`"},
        {R"({"kind":"tube","radius":5,"wall":null,"height":10})", "features[0].shape",
         "data did not match any variant of untagged enum Scalar"},
        {R"({"kind":"roof","size":[10,20]})", "features[0].shape",
         "invalid length 2, expected an array of length 3"},
        {R"({"kind":"pyramid","base":5,"height":1})", "features[0].shape",
         "invalid type: integer `5`, expected an array of length 2"},
        {R"({"kind":"pyramid","base":[1],"height":1})", "features[0].shape",
         "invalid length 1, expected an array of length 2"},
        {R"({"kind":"pyramid","base":[1,2,3],"height":1})", "features[0].shape",
         "invalid length 3, expected 2 elements in sequence"},
        {R"(["polygon",6,10])", "features[0].shape",
         "invalid length 2, expected struct variant Shape::Polygon with 5 elements"},
        {R"(["pyramid",null,4,10])", "features[0].shape",
         "invalid length 3, expected struct variant Shape::Pyramid with 4 elements"},
        {R"(["wedge"])", "features[0].shape",
         "invalid length 0, expected struct variant Shape::Wedge with 1 element"},
        {R"(["wedge",[1,2,3],4])", "features[0].shape",
         "invalid length 2, expected 1 element in sequence"},
        {R"(["star",5,2,1,1,null,null,null])", "features[0].shape",
         "invalid length 7, expected 6 elements in sequence"},
    };
    expect_shape_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing
