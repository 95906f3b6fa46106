// Boxes and round solids: box, cylinder, cone, sphere, halfsphere, ellipsoid, torus, capsule,
// paraboloid.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Checks how boxes and round solids are read, both as objects with named keys and as arrays that
// start with the kind. One table covers the messages of each kind, and the other tests look at
// optional values, positions and particular failures. The readers judge only the form of the
// input, so odd but well-formed numbers and combinations are expected to pass. The refused rows
// are bare shapes, and their path ends at the shape however deep the fault lies.
TEST(RoundSolids, KeyTables) {
    // Each row gives the kind, the key list as a message words it, the first required key with its
    // position, and the description used when the array form is too short. The wording of the list
    // depends on its length: one key stands alone, two are joined by "or", more follow "one of".
    // The element count includes optional keys, so a box has 4 although only size is required.
    const KindMessages kinds[] = {
        {"box", "one of `size`, `bevel`, `edges`, `corners`", "size", 0,
         "struct variant Shape::Box with 4 elements"},
        {"cylinder", "one of `radius`, `height`, `segments`, `edges`", "radius", 0,
         "struct variant Shape::Cylinder with 4 elements"},
        {"cone", "one of `r1`, `r2`, `height`, `segments`", "r1", 0,
         "struct variant Shape::Cone with 4 elements"},
        {"sphere", "`radius`", "radius", 0, "struct variant Shape::Sphere with 1 element"},
        {"halfsphere", "`radius`", "radius", 0, "struct variant Shape::Halfsphere with 1 element"},
        {"ellipsoid", "`radii`", "radii", 0, "struct variant Shape::Ellipsoid with 1 element"},
        {"torus", "`major` or `minor`", "major", 0, "struct variant Shape::Torus with 2 elements"},
        {"capsule", "one of `from`, `to`, `radius`", "from", 0,
         "struct variant Shape::Capsule with 3 elements"},
        {"paraboloid", "one of `radius`, `height`, `segments`", "radius", 0,
         "struct variant Shape::Paraboloid with 3 elements"},
    };
    expect_kind_messages(kinds);
}

TEST(RoundSolids, OptionalKeysStayEmpty) {
    const Shape box = read_shape(R"({"kind":"box","size":[10,20,5]})");
    // This is a reference into box, which must stay alive while it is used; box is also compared
    // as a whole further down.
    const auto& b = std::get<Shape::Box>(box.value);
    EXPECT_TRUE(is_numbers(b.size, {10, 20, 5}));
    EXPECT_FALSE(b.bevel || b.edges || b.corners);
    // A null for an optional key reads the same as leaving the key out. A required key does not
    // accept it, as the null size and null radius among the failures show.
    EXPECT_EQ(read_shape(R"({"kind":"box","size":[10,20,5],"bevel":null})"), box);

    // The readers judge form only: every combination is read.
    const auto all =
        read_shape(R"({"kind":"box","size":[10,20,5],"bevel":1,"edges":{},"corners":2})");
    const auto& a = std::get<Shape::Box>(all.value);
    EXPECT_TRUE(is_number(a.bevel, 1));
    // The empty object gives an Edges value that is present but has nothing set, unlike the
    // missing key above, which leaves the optional empty.
    EXPECT_EQ(a.edges, Edges{});
    EXPECT_TRUE(is_number(a.corners, 2));

    const auto cylinder = read_shape(R"({"kind":"cylinder","radius":5,"height":10})");
    const auto& c = std::get<Shape::Cylinder>(cylinder.value);
    EXPECT_TRUE(is_number(c.radius, 5) && is_number(c.height, 10));
    EXPECT_FALSE(c.segments || c.edges);
    // The segments are a scalar like any other: 24.5 is neither rounded nor refused, and the next
    // check passes an expression in the same place.
    EXPECT_TRUE(is_number(
        std::get<Shape::Cylinder>(
            read_shape(R"({"kind":"cylinder","radius":5,"height":10,"segments":24.5})").value)
            .segments,
        24.5));
    EXPECT_TRUE(is_expression(
        *std::get<Shape::Cylinder>(
             read_shape(R"({"kind":"cylinder","radius":5,"height":10,"segments":"n*2"})").value)
             .segments,
        "n*2"));

    // The cone is stored by value because the shape it is taken from is a temporary that ends with
    // this statement; a plain reference into it would dangle.
    const auto cone =
        std::get<Shape::Cone>(read_shape(R"({"kind":"cone","r1":5,"r2":0,"height":10})").value);
    EXPECT_TRUE(is_number(cone.r1, 5) && is_number(cone.r2, 0) && is_number(cone.height, 10));
    EXPECT_FALSE(cone.segments);

    const auto half = read_shape(R"({"kind":"halfsphere","radius":-3})");
    // A negative radius is read unchanged, so code that builds the solid cannot rely on the reader
    // for a positive one.
    EXPECT_TRUE(is_number(std::get<Shape::Halfsphere>(half.value).radius, -3));

    const auto capsule = std::get<Shape::Capsule>(
        read_shape(R"({"kind":"capsule","from":[0,0,0],"to":[0,0,10],"radius":2})").value);
    EXPECT_TRUE(is_numbers(capsule.from, {0, 0, 0}) && is_numbers(capsule.to, {0, 0, 10}));

    // The keys are given in reverse to show that names decide, not order: major must still be 5
    // and minor 1.
    const auto torus =
        std::get<Shape::Torus>(read_shape(R"({"kind":"torus","minor":1,"major":5})").value);
    EXPECT_TRUE(is_number(torus.major, 5) && is_number(torus.minor, 1));
}

TEST(RoundSolids, ArrayForm) {
    const auto cylinder = std::get<Shape::Cylinder>(read_shape(R"(["cylinder",5,10])").value);
    EXPECT_TRUE(is_number(cylinder.radius, 5) && is_number(cylinder.height, 10));
    EXPECT_FALSE(cylinder.segments || cylinder.edges);

    // Values follow the key table: size, bevel, edges, corners. To reach corners, the optional
    // positions before it must be held by null, which leaves them empty; optional positions at the
    // end can simply be dropped, as in the cylinder above.
    const auto box = std::get<Shape::Box>(read_shape(R"(["box",[10,20,5],null,null,2])").value);
    EXPECT_FALSE(box.bevel || box.edges);
    EXPECT_TRUE(is_number(box.corners, 2));

    const auto paraboloid =
        std::get<Shape::Paraboloid>(read_shape(R"(["paraboloid",4,8,32])").value);
    EXPECT_TRUE(is_number(paraboloid.segments, 32));
}

TEST(RoundSolids, Failures) {
    // Lengths in the array form do not count the kind: ["cylinder",5] has length 1 and
    // ["sphere",5,6] has length 2. If several keys are missing, the first in table order is named,
    // so a cone with only a height reports r1 and not r2. In the size [10,"w",true] the text is a
    // valid expression, and only the flag causes the failure. A size of four elements is worded
    // differently from a feature's at of that length, because a shape's content is buffered.
    const FailCase cases[] = {
        {R"({"kind":"box","size":10})", "features[0].shape",
         "invalid type: integer `10`, expected an array of length 3"},
        {R"({"kind":"box","size":[10,20]})", "features[0].shape",
         "invalid length 2, expected an array of length 3"},
        {R"({"kind":"box","size":[10,20,5,1]})", "features[0].shape",
         "invalid length 4, expected 3 elements in sequence"},
        {R"({"kind":"box","size":[10,"w",true]})", "features[0].shape",
         "data did not match any variant of untagged enum Scalar"},
        {R"({"kind":"box","size":null})", "features[0].shape",
         "invalid type: null, expected an array of length 3"},
        {R"({"kind":"cylinder","radius":5})", "features[0].shape", "missing field `height`"},
        {R"({"kind":"cylinder","radius":5,"height":10,"edges":5})", "features[0].shape",
         "invalid type: integer `5`, expected struct Edges"},
        {R"({"kind":"cone","height":10})", "features[0].shape", "missing field `r1`"},
        {R"({"kind":"sphere","radius":5,"segments":32})", "features[0].shape",
         "unknown field `segments`, expected `radius`"},
        {R"({"kind":"torus","major":5,"minor":1,"segments":32})", "features[0].shape",
         "unknown field `segments`, expected `major` or `minor`"},
        {R"({"kind":"box","size":[1,2,3],"segments":32})", "features[0].shape",
         "unknown field `segments`, expected one of `size`, `bevel`, `edges`, `corners`"},
        // A key outside the list fails when met, before the missing key is noticed.
        {R"({"kind":"cylinder","corners":1})", "features[0].shape",
         "unknown field `corners`, expected one of `radius`, `height`, `segments`, `edges`"},
        {R"({"kind":"sphere","radius":null})", "features[0].shape",
         "data did not match any variant of untagged enum Scalar"},
        {R"({"kind":"ellipsoid","radii":4})", "features[0].shape",
         "invalid type: integer `4`, expected an array of length 3"},
        {R"({"kind":"capsule","from":[0,0,0],"to":[0,0,10]})", "features[0].shape",
         "missing field `radius`"},
        {R"(["cylinder",5])", "features[0].shape",
         "invalid length 1, expected struct variant Shape::Cylinder with 4 elements"},
        {R"(["sphere"])", "features[0].shape",
         "invalid length 0, expected struct variant Shape::Sphere with 1 element"},
        {R"(["sphere",5,6])", "features[0].shape",
         "invalid length 2, expected 1 element in sequence"},
        {R"(["torus",5])", "features[0].shape",
         "invalid length 1, expected struct variant Shape::Torus with 2 elements"},
        {R"(["box",[1,2,3],null,null,null,null])", "features[0].shape",
         "invalid length 5, expected 4 elements in sequence"},
    };
    expect_shape_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing
