// Shape objects that must be refused, each with its sentence: the readers' order of keys, the
// builders' own checks and the edge settings.
#include <gtest/gtest.h>

#include <ostream>

#include "support.hpp"
#include "tl-kernel/shapes.hpp"

namespace tl::kernel::tests {
namespace {

// Gives parse_shape texts it has to turn down and compares the complete error sentence, so
// rewording a message or changing which check speaks first fails a row. The table from refusals()
// drives a parameterized suite, with points() generating the one outline that is too long to write
// out. The tests after it call the readers and point helpers directly for rounding, defaults and
// exact coordinates, then finish_shape and mesh_to_solid, which judge finished geometry instead of
// text. No test depends on another having run.
struct Refusal {
    const char* name;
    // A string that owns its text, because several rows join literals with `square` or points(); a
    // pointer into such a temporary would dangle once the row is made.
    std::string shape;
    std::string sentence;
};
// Lets gtest show a failing row by its name. It is found through the namespace of Refusal and has
// to stay beside it.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

// A JSON list of `count` different points on a grid 100 wide: point 99 is [99,0], point 100 is
// [0,1] and point 4096, the last of 4097, is [96,40]. As no point repeats, the number of points is
// what sets the list apart. A count of 0 gives "[]".
std::string points(std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes before each point but the first, since JSON allows none after the last.
        if (i) out += ",";
        out += "[" + std::to_string(i % 100) + "," + std::to_string(i / 100) + "]";
    }
    return out + "]";
}

// Many rows sit right on a limit, to show on which side equality falls: a bevel of 2 on a smallest
// side of 4, a tube wall of 5 at radius 5, a star whose inner radius equals its outer one. Others
// go just past it: edges of 2 + 3 = 5 on a height of 4.99, or a fillet of 1.1 on a bar 2 wide,
// where two opposite edges would need 2.2.
std::vector<Refusal> refusals() {
    // A key with its value and no braces, so the text before it must end in a comma and the row
    // closes the object itself. The outline is 20 by 20, wide enough that the small corner and
    // edge values in these rows are not refused for lack of room.
    const std::string square = R"("outline":[[-10,-10],[10,-10],[10,10],[-10,10]])";
    // Where a shape breaks several rules, the row fixes which one is reported: a cone with no keys
    // at all names r1, while one that has both radii names height. A new check placed ahead of an
    // existing one can therefore change the expected sentence of rows that seem unrelated.
    return {
        // Kind.
        {"kind missing", R"({"size":[1,1,1]})", "the shape has no kind"},
        {"kind empty", R"({"kind":""})", "the shape has no kind"},
        {"kind a number", R"({"kind":3})", "the shape has no kind"},
        {"kind in capitals", R"({"kind":"Box"})", "unsupported shape Box"},
        {"kind group", R"({"kind":"group"})", "unsupported shape group"},
        {"kind mesh", R"({"kind":"mesh"})", "unsupported shape mesh"},
        {"gear reads its keys", R"({"kind":"gear","teeth":20})", "the shape has no module"},
        {"loft ring a number", R"({"kind":"loft","rings":[5]})", "the shape has no z"},
        {"loft ring without outline", R"({"kind":"loft","rings":[{"z":1}]})",
         "the shape has no outline"},
        {"loft rings not a list", R"({"kind":"loft","rings":{}})", "rings must be a list"},
        {"loft subdivision 1.5", R"({"kind":"loft","rings":[],"subdivision":1.5})",
         "subdivision must be 0, 1 or 2"},
        {"sweep section without radius", R"({"kind":"sweep","sections":[{"center":[0,0,0]}]})",
         "the shape has no radius"},
        {"text not a string", R"({"kind":"text","text":5,"size":1,"depth":1})",
         "text must be a string"},
        {"text alignment unknown",
         R"({"kind":"text","text":"a","align":"middle","size":1,"depth":1})",
         "unknown text alignment middle"},
        // Key readers.
        {"size of two", R"({"kind":"box","size":[1,2]})", "size must be three numbers"},
        {"size holding a string", R"({"kind":"box","size":[1,"2",3]})", "size must be a number"},
        {"size missing", R"({"kind":"box"})", "the shape has no size"},
        {"cone without height", R"({"kind":"cone","r1":1,"r2":2})", "the shape has no height"},
        {"cone first missing key named", R"({"kind":"cone"})", "the shape has no r1"},
        {"radius null", R"({"kind":"sphere","radius":null})", "radius must be a number"},
        {"segments 1024.5", R"({"kind":"cone","r1":1,"r2":1,"height":1,"segments":1024.5})",
         "segments must be between 3 and 1024"},
        {"segments null", R"({"kind":"cone","r1":1,"r2":1,"height":1,"segments":null})",
         "segments must be a number"},
        {"star points 2", R"({"kind":"star","points":2,"outer":2,"inner":1,"height":1})",
         "points must be between 3 and 64"},
        {"polygon sides 65", R"({"kind":"polygon","sides":64.5,"radius":2,"height":1})",
         "sides must be between 3 and 64"},
        {"outline 4097 points", R"({"kind":"extrude","height":1,"outline":)" + points(4097) + "}",
         "the shape has too many points"},
        {"outline point of three", R"({"kind":"extrude","height":1,"outline":[[0,0],[1,2,3]]})",
         "outline points must be [x, y]"},
        {"outline not a list", R"({"kind":"extrude","height":1,"outline":5})",
         "outline must be a list of points"},
        {"outline missing", R"({"kind":"extrude","height":1})", "the shape has no outline"},
        {"profile point not a number", R"({"kind":"revolve","profile":[[0,0],[1,null]]})",
         "profile must be a number"},
        // Pyramids.
        {"pyramid without base or sides", R"({"kind":"pyramid","height":1})",
         "a pyramid needs a base [x, y], or sides and a radius"},
        {"pyramid with both", R"({"kind":"pyramid","base":[1,1],"sides":4,"radius":1,"height":1})",
         "a pyramid needs a base [x, y], or sides and a radius"},
        {"pyramid base null", R"({"kind":"pyramid","base":null,"height":1})",
         "base must be two numbers"},
        {"pyramid base of zero", R"({"kind":"pyramid","base":[0,1],"height":1})",
         "dimensions must be positive"},
        // Builders.
        {"box negative", R"({"kind":"box","size":[1,-1,1]})", "dimensions must be positive"},
        {"box of 0.0001", R"({"kind":"box","size":[1,0.0001,1]})", "dimensions must be positive"},
        {"bevel at half the side", R"({"kind":"box","size":[4,6,8],"bevel":2})",
         "bevel must be smaller than half the box's smallest side"},
        {"bevel negative", R"({"kind":"box","size":[4,6,8],"bevel":-1})",
         "bevel must be smaller than half the box's smallest side"},
        {"bevel and corners", R"({"kind":"box","size":[4,6,8],"bevel":1,"corners":2})",
         "a box takes either bevel or edges and corners"},
        {"cone radius negative", R"({"kind":"cone","r1":-1,"r2":5,"height":1})",
         "radii cannot be negative"},
        {"cone without radii", R"({"kind":"cone","r1":0,"r2":0,"height":1})",
         "dimensions must be positive"},
        {"torus minor equals major", R"({"kind":"torus","major":5,"minor":5})",
         "a torus's minor radius must be smaller than its major radius"},
        {"capsule of no length", R"({"kind":"capsule","from":[1,1,1],"to":[1,1,1],"radius":1})",
         "dimensions must be positive"},
        {"tube wall as thick as the radius", R"({"kind":"tube","radius":5,"wall":5,"height":1})",
         "a tube's wall must be thinner than its radius"},
        {"revolve of two points", R"({"kind":"revolve","profile":[[1,0],[1,1]]})",
         "a revolve profile needs at least 3 points"},
        {"revolve negative radius", R"({"kind":"revolve","profile":[[1,0],[-1,0],[1,1]]})",
         "revolve profile radii must be zero or positive"},
        {"revolve on the axis", R"({"kind":"revolve","profile":[[0,0],[0,5],[0,10]]})",
         "the revolve profile has no width"},
        {"revolve collinear", R"({"kind":"revolve","profile":[[1,0],[2,0],[3,0]]})",
         "the revolve profile encloses no area"},
        {"extrude of two points", R"({"kind":"extrude","height":1,"outline":[[0,0],[1,0]]})",
         "every ring needs the same number of points (at least 3)"},
        {"extrude collinear", R"({"kind":"extrude","height":1,"outline":[[0,0],[1,0],[2,0]]})",
         "the outline encloses no area"},
        {"star inner equals outer", R"({"kind":"star","points":5,"outer":5,"inner":5,"height":1})",
         "a star's inner radius must be smaller than its outer radius"},
        // Edge settings.
        {"edges a list", R"({"kind":"tube","radius":5,"wall":1,"height":1,"edges":[]})",
         "edges must be {\"top\": \xE2\x80\xA6, \"bottom\": \xE2\x80\xA6}"},
        {"corners a string", R"({"kind":"extrude","height":1,"corners":"1",)" + square + "}",
         "corners must be a number"},
        {"edge kind unknown",
         R"({"kind":"extrude","height":5,"edges":{"top":{"kind":"round","size":1}},)" + square +
             "}",
         "an edge's kind must be fillet or chamfer"},
        {"edge not an object",
         R"({"kind":"extrude","height":5,"edges":{"bottom":1},)" + square + "}",
         "an edge's kind must be fillet or chamfer"},
        {"edge without size",
         R"({"kind":"extrude","height":5,"edges":{"top":{"kind":"fillet"}},)" + square + "}",
         "an edge needs a size"},
        {"edge size as text",
         R"({"kind":"extrude","height":5,"edges":{"top":{"kind":"fillet","size":"1"}},)" + square +
             "}",
         "edge size must be a number"},
        {"height 0.0001", R"({"kind":"extrude","height":0.0001,)" + square + "}",
         "dimensions must be positive"},
        {"corners negative", R"({"kind":"extrude","height":1,"corners":-1,)" + square + "}",
         "corners must be 0 or more"},
        {"corners wider than a bar",
         R"({"kind":"extrude","height":1,"corners":1.5,"outline":[[0,0],[20,0],[20,2],[0,2]]})",
         "the corners are larger than the shape allows"},
        {"edge size 0.0001",
         R"({"kind":"extrude","height":5,"edges":{"top":{"kind":"chamfer","size":0.0001}},)" +
             square + "}",
         "edge sizes must be positive"},
        {"edges taller than the shape",
         R"({"kind":"extrude","height":4.99,"edges":{"top":{"kind":"fillet","size":2},"bottom":{"kind":"chamfer","size":3}},)" +
             square + "}",
         "the top and bottom edges together are taller than the shape"},
        {"fillet wider than a bar",
         R"({"kind":"extrude","height":5,"edges":{"top":{"kind":"fillet","size":1.1}},"outline":[[0,0],[20,0],[20,2],[0,2]]})",
         "the edge is larger than the shape allows"},
        {"chamfer wider than a bar",
         R"({"kind":"extrude","height":5,"edges":{"bottom":{"kind":"chamfer","size":1.1}},"outline":[[0,0],[20,0],[20,2],[0,2]]})",
         "the edge is larger than the shape allows"},
    };
}

class ShapeRefusals : public ::testing::TestWithParam<Refusal> {};
TEST_P(ShapeRefusals, GiveTheirSentence) {
    const json::Value shape = parse(GetParam().shape);
    auto solid = parse_shape(shape);
    // Asserted because error() has a meaning only when there is no solid; "built" in the output
    // tells that the shape was accepted.
    ASSERT_FALSE(solid) << "built";
    // The whole sentence is compared, so a refusal for some other reason does not pass.
    EXPECT_EQ(solid.error(), GetParam().sentence);
}
// A new row needs a name that stays distinct after RowName, as gtest does not accept two cases
// with the same name in a suite.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeRefusals, ::testing::ValuesIn(refusals()), RowName{});

TEST(ShapeReaders, RoundingAndExactValues) {
    auto segments = read_segments(parse(R"({"segments":2.5})"));
    ASSERT_TRUE(segments);
    EXPECT_EQ(*segments, 3);
    // An absent key gives the default of 96, the count behind the 4·96 − 4 triangles expected of a
    // plain cylinder, whereas a null in its place is refused.
    EXPECT_EQ(read_segments(parse("{}")).value(), 96);
    // The subdivision is not rounded: 1.0 counts as the whole number 1, but 1.5 is an error and
    // does not become 2.
    EXPECT_EQ(read_subdivision(parse(R"({"subdivision":1.0})")).value(), 1u);
    EXPECT_EQ(read_subdivision(parse(R"({"subdivision":1.5})")).error(),
              "subdivision must be 0, 1 or 2");
    // 64.4 is above the maximum as written, yet rounds to 64 and passes.
    EXPECT_EQ(read_count(parse(R"({"points":64.4})"), "points", 3, 64).value(), 64u);
    EXPECT_EQ(read_list(parse(R"({"rings":5})"), "rings").error(), "rings must be a list");
    // Centred on the origin and counter-clockwise from the lower left corner. The comparison can
    // be exact because the halves, 2 and 1, have exact binary values.
    EXPECT_EQ(rectangle_points(4, 2), (Points{{-2, -1}, {2, -1}, {2, 1}, {-2, 1}}));
    // The radius reaches the corners, not the sides: a square of radius 1 has corners at ±√0.5.
    // Starting at −45 degrees leaves a flat side at the bottom.
    const Points square = regular_polygon_points(4, 1);
    EXPECT_NEAR(square[0].first, std::sqrt(0.5), 1e-15);  // at −45 degrees
    EXPECT_NEAR(square[0].second, -std::sqrt(0.5), 1e-15);
}

// A bevel of 0 counts as no bevel, so `corners` is allowed beside it; with a bevel of 1 the same
// pair of keys is refused in the table above.
TEST(ShapeReaders, BoxWithZeroBevelTakesEdges) {
    auto solid = parse_shape(parse(R"({"kind":"box","size":[20,20,5],"bevel":0,"corners":2})"));
    ASSERT_TRUE(solid) << solid.error();
    // The rounded corners' chords stay within 0.005 mm of their arcs: at most that times the
    // arcs' length (a full circle of radius 2) times the height short.
    const double exact = (400 - (4 - std::numbers::pi) * 4) * 5;
    // Rounding four corners of radius 2 removes (4 − π)·4, about 3.43, from the 400 of the base,
    // which leaves about 1982.83 over a height of 5. The chords lie inside their arcs, so the
    // solid may exceed that by no more than a rounding error.
    EXPECT_LE(solid->volume(), exact + 1e-6);
    // The permitted shortfall is 0.005 · 4π · 5, about 0.314, so the volume has to reach about
    // 1982.52. Coarser arcs on the corners would fall below this.
    EXPECT_GE(solid->volume(), exact - 0.005 * 2 * std::numbers::pi * 2 * 5);
}

// The two ways a solid can be unusable get different sentences: an error status is reported by its
// name, and a solid without an error but with nothing in it is said to have no volume.
TEST(FinishShape, NamesTheStatusOrTheEmptiness) {
    // A single triangle: each of its three edges belongs to one face, where a closed surface needs
    // two. from_mesh returns a solid that carries the status, and finish_shape turns it into the
    // error.
    solid::Mesh64 open;
    open.vert_properties = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    open.tri_verts = {0, 1, 2};
    auto broken = finish_shape(solid::Solid::from_mesh(open));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "could not build the shape (manifold3d status: NotManifold)");
    // A default solid is empty without being in error, so looking at the status alone would let it
    // through.
    auto empty = finish_shape(solid::Solid());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "the shape has no volume");
}

// The tetrahedron at the origin with legs of 1 has a volume of 1/6. The same faces are handed over
// in both orientations, and both have to come out positive.
TEST(MeshToSolid, TurnsAnInsideOutMesh) {
    std::vector<std::array<double, 3>> corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<std::array<std::uint32_t, 3>> outward{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    auto inward = outward;
    // Swapping two indices reverses a triangle's winding. Done to all four, the surface stays
    // closed and consistent but its signed volume becomes −1/6, so a positive result for `b` shows
    // that mesh_to_solid turned it round.
    for (auto& t : inward) std::swap(t[1], t[2]);
    auto a = mesh_to_solid(corners, outward), b = mesh_to_solid(corners, inward);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->volume(), 1.0 / 6, 1e-15);
    EXPECT_NEAR(b->volume(), 1.0 / 6, 1e-15);
    // Without the face {1, 2, 3} its three edges have one triangle each, and reversing the winding
    // cannot close that gap. The sentence speaks of the outline and not of the status that
    // finish_shape names for an open mesh.
    auto open = mesh_to_solid(corners, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}});
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error(), "the outline folds onto itself or repeats a point");
}

}  // namespace
}  // namespace tl::kernel::tests
