// The solid primitives' shape objects: keys in their order, optional keys left out, the
// compiler's own checks and the order in which fields fail.
#include <ostream>

#include "compile_support.hpp"

namespace quillmere::recipe::testing {
namespace {

// One table row. Rows fill it by position and the three fields share a type, so swapping two of
// them in a row still compiles and only shows up as a failing test.
struct ShapeCase {
    // Shown only through `PrintTo`. It is not part of the generated test name, so it may hold
    // spaces and punctuation.
    std::string name;
    // Just the shape object, not a whole recipe. An expression in it can use the dimension `w`,
    // which the test body supplies, while names such as `q`, `x` or `h` are left undeclared on
    // purpose to provoke an error.
    std::string shape;     // recipe JSON
    // Compared as exact text, so key order, spacing and number format all count: `20` in a recipe
    // must come back as `20.0`. Success and failure arrive through the same string, and a row
    // expecting an error holds the full message with its "Feature `s`: " prefix.
    std::string expected;  // the kernel's shape object, or the framed message
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// `ShapeCase`. Without it a failing row would be printed as raw bytes. `expected` is left out
// because `EXPECT_EQ` already reports it.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.shape;
}

// No state is shared between rows. The suites below pass no name generator, so GoogleTest numbers
// the rows by position, and inserting one in the middle renumbers those after it. Each
// instantiation needs its own prefix.
class PrimitiveShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PrimitiveShapes, CompileToTheKernelsShapeObject) {
    const ShapeCase& c = GetParam();
    // `w` is 10 for every row, and the expected numbers in the Box and Round tables are worked out
    // from that, so changing the value here means reworking them.
    EXPECT_EQ(shape_of(c.shape, R"({"id":"w","label":"W","value":10,"min":0,"max":100})"),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Box, PrimitiveShapes,
    ::testing::Values(
        ShapeCase{"without bevel", R"({"kind":"box","size":[20,10,5]})",
                  R"({"kind":"box","size":[20.0,10.0,5.0],"bevel":0.0})"},
        ShapeCase{
            "bevel 0 with a top fillet",
            R"({"kind":"box","size":[20,10,5],"bevel":0,"edges":{"top":{"kind":"fillet","size":1}}})",
            R"({"kind":"box","size":[20.0,10.0,5.0],"bevel":0.0,"edges":{"top":{"kind":"fillet","size":1.0}}})"},
        ShapeCase{"bevel and corners", R"({"kind":"box","size":[20,10,5],"bevel":2,"corners":1})",
                  "Feature `s`: a box takes either bevel or edges and corners"},
        ShapeCase{
            "bevel and a bottom chamfer",
            R"({"kind":"box","size":[20,10,5],"bevel":2,"edges":{"bottom":{"kind":"chamfer","size":1}}})",
            "Feature `s`: a box takes either bevel or edges and corners"},
        ShapeCase{"corners at half the narrower side",
                  R"({"kind":"box","size":[20,10,5],"corners":5})",
                  "Feature `s`: corners must be less than 5 mm, half the shape's narrowest width"},
        ShapeCase{"corners below it", R"({"kind":"box","size":[20,10,5],"corners":4.9})",
                  R"({"kind":"box","size":[20.0,10.0,5.0],"bevel":0.0,"corners":4.9})"},
        ShapeCase{
            "only a top fillet, no corners key",
            R"({"kind":"box","size":[20,10,5],"edges":{"top":{"kind":"fillet","size":2}}})",
            R"({"kind":"box","size":[20.0,10.0,5.0],"bevel":0.0,"edges":{"top":{"kind":"fillet","size":2.0}}})"},
        ShapeCase{"size y fails before size z is read", R"({"kind":"box","size":[1,"q","1/0"]})",
                  "Feature `s`: size: unknown dimension `q`"},
        ShapeCase{
            "edges checked against size z",
            R"({"kind":"box","size":[20,10,2],"edges":{"top":{"kind":"fillet","size":1.5},"bottom":{"kind":"fillet","size":1}}})",
            "Feature `s`: the top and bottom edges together must be at most the height (2 mm)"},
        ShapeCase{
            "expressions and references",
            R"({"kind":"box","size":["w*2",{"param":"w","scale":0.5,"offset":1},"w - 2*2"],"bevel":"w/10"})",
            R"({"kind":"box","size":[20.0,6.0,6.0],"bevel":1.0})"}));

// Output keys keep a fixed order whatever the recipe's order, and absent `segments` or `edges` add
// no key. Segments are rounded, 63.5 to 64.0, and 7 falls below the minimum of 8. The edge limit
// is strict: the radius for a cylinder, half the wall for a tube, so a wall of 2 refuses 1 and
// takes 0.9. Rows with two bad fields pin which error wins: a zero fillet beats 2 segments, `from`
// beats `to`, and a tube's height beats its radius.
INSTANTIATE_TEST_SUITE_P(
    Round, PrimitiveShapes,
    ::testing::Values(
        ShapeCase{"cylinder: exactly kind, radius, height",
                  R"({"kind":"cylinder","radius":3,"height":4})",
                  R"({"kind":"cylinder","radius":3.0,"height":4.0})"},
        ShapeCase{
            "cylinder: segments before edges",
            R"({"kind":"cylinder","edges":{"bottom":{"kind":"chamfer","size":0.5}},"segments":63.5,"radius":3,"height":4})",
            R"({"kind":"cylinder","radius":3.0,"height":4.0,"segments":64.0,"edges":{"bottom":{"kind":"chamfer","size":0.5}}})"},
        ShapeCase{
            "cylinder: edge at the radius",
            R"({"kind":"cylinder","radius":3,"height":10,"edges":{"top":{"kind":"fillet","size":3}}})",
            "Feature `s`: edge size must be less than 3 mm, half the shape's narrowest width"},
        ShapeCase{
            "cylinder: edges checked before segments",
            R"({"kind":"cylinder","radius":3,"height":4,"segments":2,"edges":{"top":{"kind":"fillet","size":0}}})",
            "Feature `s`: edge size must be positive"},
        ShapeCase{"cylinder: segments out of range",
                  R"({"kind":"cylinder","radius":3,"height":4,"segments":7})",
                  "Feature `s`: segments must be between 8 and 256"},
        ShapeCase{"cone", R"({"kind":"cone","r1":2,"r2":0,"height":5,"segments":12})",
                  R"({"kind":"cone","r1":2.0,"r2":0.0,"height":5.0,"segments":12.0})"},
        ShapeCase{"cone: r2 under its label", R"({"kind":"cone","r1":2,"r2":"x","height":5})",
                  "Feature `s`: r2: unknown dimension `x`"},
        ShapeCase{"sphere", R"({"kind":"sphere","radius":"w"})",
                  R"({"kind":"sphere","radius":10.0})"},
        ShapeCase{"halfsphere", R"({"kind":"halfsphere","radius":2})",
                  R"({"kind":"halfsphere","radius":2.0})"},
        ShapeCase{"ellipsoid", R"({"kind":"ellipsoid","radii":[1,2,"3"]})",
                  R"({"kind":"ellipsoid","radii":[1.0,2.0,3.0]})"},
        ShapeCase{"ellipsoid: label radii", R"({"kind":"ellipsoid","radii":[1,2,"1e5"]})",
                  "Feature `s`: radii evaluates to 100000, outside ±10000 mm"},
        ShapeCase{"torus", R"({"kind":"torus","major":5,"minor":1})",
                  R"({"kind":"torus","major":5.0,"minor":1.0})"},
        ShapeCase{"capsule", R"({"kind":"capsule","from":[0,0,0],"to":[0,0,"w"],"radius":1})",
                  R"({"kind":"capsule","from":[0.0,0.0,0.0],"to":[0.0,0.0,10.0],"radius":1.0})"},
        ShapeCase{"capsule: to under its label",
                  R"({"kind":"capsule","from":[0,0,0],"to":[0,"1/0",1],"radius":1})",
                  "Feature `s`: to: division by zero"},
        ShapeCase{"capsule: from before to",
                  R"({"kind":"capsule","from":["a",0,0],"to":["b",0,1],"radius":1})",
                  "Feature `s`: from: unknown dimension `a`"},
        ShapeCase{"paraboloid", R"({"kind":"paraboloid","radius":2,"height":3})",
                  R"({"kind":"paraboloid","radius":2.0,"height":3.0})"},
        ShapeCase{
            "tube",
            R"({"kind":"tube","radius":5,"wall":2,"height":3,"segments":32,"edges":{"top":{"kind":"fillet","size":0.9}}})",
            R"({"kind":"tube","radius":5.0,"wall":2.0,"height":3.0,"segments":32.0,"edges":{"top":{"kind":"fillet","size":0.9}}})"},
        ShapeCase{
            "tube: edge at half the wall",
            R"({"kind":"tube","radius":5,"wall":2,"height":3,"edges":{"top":{"kind":"fillet","size":1}}})",
            "Feature `s`: edge size must be less than 1 mm, half the shape's narrowest width"},
        ShapeCase{"tube: wall and height before the radius",
                  R"({"kind":"tube","radius":"r","wall":2,"height":"h"})",
                  "Feature `s`: height: unknown dimension `h`"}));

// A pyramid takes either `base` or both `sides` and `radius`; mixing them, or giving `sides`
// alone, yields the same message. `sides` is written as an integer, 4, unlike the other numbers,
// and 2.4 is refused as below 3. The last row lacks a radius as well, yet reports the height, so
// height is read before that choice is checked. Segments round down here too, 8.4 to 8.0, which
// just meets the minimum.
INSTANTIATE_TEST_SUITE_P(
    Angular, PrimitiveShapes,
    ::testing::Values(
        ShapeCase{"wedge", R"({"kind":"wedge","size":[1,2,3]})",
                  R"({"kind":"wedge","size":[1.0,2.0,3.0]})"},
        ShapeCase{"roof", R"({"kind":"roof","size":[1,2,3]})",
                  R"({"kind":"roof","size":[1.0,2.0,3.0]})"},
        ShapeCase{"roundroof", R"({"kind":"roundroof","size":[1,2,3],"segments":8.4})",
                  R"({"kind":"roundroof","size":[1.0,2.0,3.0],"segments":8.0})"},
        ShapeCase{"pyramid with a base", R"({"kind":"pyramid","base":[4,6],"height":5})",
                  R"({"kind":"pyramid","base":[4.0,6.0],"height":5.0})"},
        ShapeCase{"pyramid with sides", R"({"kind":"pyramid","sides":4,"radius":10,"height":5})",
                  R"({"kind":"pyramid","sides":4,"radius":10.0,"height":5.0})"},
        ShapeCase{"pyramid with base and sides",
                  R"({"kind":"pyramid","base":[4,6],"sides":4,"height":5})",
                  "Feature `s`: a pyramid needs `base` [x, y], or `sides` and `radius`"},
        ShapeCase{"pyramid with nothing", R"({"kind":"pyramid","height":5})",
                  "Feature `s`: a pyramid needs `base` [x, y], or `sides` and `radius`"},
        ShapeCase{"pyramid with sides only", R"({"kind":"pyramid","sides":4,"height":5})",
                  "Feature `s`: a pyramid needs `base` [x, y], or `sides` and `radius`"},
        ShapeCase{"pyramid with 2.4 sides",
                  R"({"kind":"pyramid","sides":2.4,"radius":1,"height":5})",
                  "Feature `s`: sides must be between 3 and 64"},
        ShapeCase{"pyramid: height first", R"({"kind":"pyramid","sides":4,"height":"z"})",
                  "Feature `s`: height: unknown dimension `z`"}));

}  // namespace
}  // namespace quillmere::recipe::testing
