// The writer: key-table order, the keys it leaves out, the forms of numbers, names and points,
// and the records written on their own.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// The same pair serves for a whole recipe, a single feature or a single shape; the test that owns
// the table chooses the matching reader.
struct WriteCase {
    std::string json;     // what is read
    std::string written;  // what the writer makes of it, compact
};

// Parameters and features are written even when empty. The palette is different: an absent one is
// left out, while an empty one that was given is written as [], so the two stay distinct. A
// missing version is written as 2, and a colour given as an array comes out as an object.
TEST(Writer, Documents) {
    const WriteCase cases[] = {
        {R"({"title":"A"})", R"({"version":2,"title":"A","parameters":[],"features":[]})"},
        {R"({"features":[],"palette":[],"title":"A","version":3})",
         R"({"version":3,"title":"A","palette":[],"parameters":[],"features":[]})"},
        {R"({"title":"A","palette":[{"material":"PLA","color":"#fff","name":"W","id":"w"},
            ["b","B","#000"]]})",
         R"({"version":2,"title":"A","palette":[{"id":"w","name":"W","color":"#fff",)"
         R"("material":"PLA"},{"id":"b","name":"B","color":"#000"}],"parameters":[],)"
         R"("features":[]})"},
        {R"({"title":"A","parameters":[{"step":1,"max":3,"min":1,"value":2,"label":"L",
            "id":"p"}]})",
         R"({"version":2,"title":"A","parameters":[{"id":"p","label":"L","value":2.0,"min":1.0,)"
         R"("max":3.0,"step":1.0}],"features":[]})"},
    };
    for (const auto& c : cases) {
        // Reads without the gate's validation. The rows with "#fff" or an empty palette would be
        // refused there, yet the writer must still reproduce them unchanged.
        auto r = read_recipe(c.json);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(tl::json::write(r->serialize()), c.written) << c.json;
    }
}

// The first row gives false flags and an empty mirror list, and all of them vanish. The second
// gives every key in exactly the reverse of the written order, so the result can't owe its order
// to the input.
TEST(Writer, FeaturesLeaveOutWhatIsAbsentFalseOrEmpty) {
    const WriteCase cases[] = {
        {R"({"id":"a","op":"add","hidden":false,"locked":false,"object":false,"mirror":[]})",
         R"({"id":"a","op":"add"})"},
        {R"({"smooth":1,"voxel":2,"pattern":["linear",2,[1,0,0]],"mirrorX":true,
            "mirror":["x"],"scale":[1,2,3],"rotate":[0,0,90],"at":[1,2,3],"shape":["sphere",1],
            "object":true,"locked":true,"hidden":true,"color":"main","op":"cut","name":"N",
            "id":"a"})",
         R"({"id":"a","name":"N","op":"cut","color":"main","hidden":true,"locked":true,)"
         R"("object":true,"shape":{"kind":"sphere","radius":1.0},"at":[1.0,2.0,3.0],)"
         R"("rotate":[0.0,0.0,90.0],"scale":[1.0,2.0,3.0],"mirror":["x"],"mirrorX":true,)"
         R"("pattern":{"kind":"linear","count":2.0,"step":[1.0,0.0,0.0]},"voxel":2.0,)"
         R"("smooth":1.0})"},
    };
    for (const auto& c : cases) {
        auto r = read_recipe(with_feature(c.json));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(tl::json::write(r->features[0].serialize()), c.written) << c.json;
    }
}

// The rows also show what reading settles before writing. A bare {"param":"w"} gains scale 1.0 and
// offset 0.0, an expression keeps its blanks, and unknown keys such as "note" are dropped.
// 18446744073709551615 is 2^64 - 1, which a double can't hold, so it is written as 2^64. Empty
// paint is left out, but an empty group keeps its features list.
TEST(Writer, ShapesWriteKindFirstAndKeysInTableOrder) {
    const WriteCase cases[] = {
        {R"({"height":2,"radius":1,"kind":"cylinder"})",
         R"({"kind":"cylinder","radius":1.0,"height":2.0})"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":false})",
         R"({"kind":"thread","diameter":8.0,"length":10.0})"},
        {R"({"kind":"thread","diameter":8,"length":10,"internal":true,"profile":{"iso":null}})",
         R"({"kind":"thread","diameter":8.0,"length":10.0,"internal":true,"profile":"iso"})"},
        {R"({"kind":"mesh","asset":"m","paint":[]})", R"({"kind":"mesh","asset":"m"})"},
        {R"({"kind":"mesh","asset":"m","paint":["a","b"]})",
         R"({"kind":"mesh","asset":"m","paint":["a","b"]})"},
        {R"({"kind":"sphere","radius":{"param":"w"}})",
         R"({"kind":"sphere","radius":{"param":"w","scale":1.0,"offset":0.0}})"},
        {R"({"kind":"sphere","radius":" w * 2 "})", R"({"kind":"sphere","radius":" w * 2 "})"},
        {R"({"kind":"sphere","radius":18446744073709551615})",
         R"({"kind":"sphere","radius":1.8446744073709552e19})"},
        {R"(["loft",[[0,[[0,0],[1,0],{"arc":[[0,0],1,0,90],"note":"x"}]]],3])",
         R"({"kind":"loft","rings":[{"z":0.0,"outline":[[0.0,0.0],[1.0,0.0],{"arc":{"center":)"
         R"([0.0,0.0],"radius":1.0,"from":0.0,"to":90.0}}]}],"subdivision":3})"},
        {R"({"kind":"sweep","sections":[[[0,0,0],1]]})",
         R"({"kind":"sweep","sections":[{"center":[0.0,0.0,0.0],"radius":1.0}]})"},
        {R"({"kind":"box","size":[1,2,3],"edges":{"bottom":["chamfer",0.5],"top":null}})",
         R"({"kind":"box","size":[1.0,2.0,3.0],"edges":{"bottom":{"kind":"chamfer",)"
         R"("size":0.5}}})"},
        {R"({"kind":"text","text":"Hi","size":5,"depth":1,"align":"center","font":"Sans"})",
         R"({"kind":"text","text":"Hi","size":5.0,"depth":1.0,"align":"center","font":"Sans"})"},
        {R"({"kind":"spring","radius":5,"wire":1,"pitch":2,"turns":4,"ends":"open"})",
         R"({"kind":"spring","radius":5.0,"wire":1.0,"pitch":2.0,"turns":4.0,"ends":"open"})"},
        {R"({"kind":"pyramid","height":1,"base":[2,3]})",
         R"({"kind":"pyramid","base":[2.0,3.0],"height":1.0})"},
        {R"({"kind":"group","features":[{"op":"add","id":"m","shape":{"kind":"group",
            "features":[]}}]})",
         R"({"kind":"group","features":[{"id":"m","op":"add","shape":{"kind":"group",)"
         R"("features":[]}}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tl::json::write(read_shape(c.json).serialize()), c.written) << c.json;
    }
}

// Looks at the tree before it becomes text. The voxel size is given as the integer 4 and must
// still be a float, while version and subdivision stay unsigned integers.
TEST(Writer, NumberKindsInTheTree) {
    auto r = read_recipe(R"({"version":3,"title":"A","features":[{"id":"a","op":"add",
        "shape":{"kind":"loft","rings":[],"subdivision":2},"voxel":4}]})");
    ASSERT_TRUE(r) << r.error();
    // The tree is kept in a named value because the feature reference below points into it.
    const tl::json::Value doc = r->serialize();
    EXPECT_EQ(doc.find("version")->kind(), tl::json::Kind::UInt);
    const tl::json::Value& feature = doc.find("features")->as_array()[0];
    EXPECT_EQ(feature.find("voxel")->kind(), tl::json::Kind::Float);
    EXPECT_EQ(feature.find("voxel")->as_float(), 4.0);
    EXPECT_EQ(feature.find("shape")->find("subdivision")->kind(), tl::json::Kind::UInt);
}

// JSON has no spelling for infinity or NaN, so these values can't come from a text and are built
// directly. Only the number concerned turns into null; its key and its finite neighbours are still
// written.
TEST(Writer, NumbersThatAreNotFiniteBecomeNull) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    EXPECT_EQ(tl::json::write(Scalar{inf}.serialize()), "null");
    EXPECT_EQ(tl::json::write(Scalar{ParamRef{"w", nan, -inf}}.serialize()),
              R"({"param":"w","scale":null,"offset":null})");
    EXPECT_EQ(tl::json::write(Parameter{"p", "P", inf, 0, 1, nan}.serialize()),
              R"({"id":"p","label":"P","value":null,"min":0.0,"max":1.0,"step":null})");
    EXPECT_EQ(tl::json::write(ScaleSpec{Vec3{Scalar{1.0}, Scalar{-inf}, Scalar{2.0}}}.serialize()),
              "[1.0,null,2.0]");
}

// Covers records that the writer can produce outside a recipe. Enumerations go through a free
// function, structs through a member.
TEST(Writer, RecordsOnTheirOwn) {
    EXPECT_EQ(tl::json::write(serialize(Op::Intersect)), R"("intersect")");
    EXPECT_EQ(tl::json::write(serialize(TextAlign::Right)), R"("right")");
    EXPECT_EQ(tl::json::write(Edge{EdgeKind::Fillet, Scalar{1.5}}.serialize()),
              R"({"kind":"fillet","size":1.5})");
    // With neither edge set nothing is written between the braces.
    EXPECT_EQ(tl::json::write(Edges{}.serialize()), "{}");
    EXPECT_EQ(tl::json::write(Ring{Scalar{1.0}, {}}.serialize()), R"({"z":1.0,"outline":[]})");
    EXPECT_EQ(tl::json::write(Section{Vec3{Scalar{0.0}, Scalar{0.0}, Scalar{1.0}},
                                      Scalar{Scalar::Expression{"r"}}}
                                  .serialize()),
              R"({"center":[0.0,0.0,1.0],"radius":"r"})");
    EXPECT_EQ(tl::json::write(Pt{Vec2{Scalar{1.0}, Scalar{2.0}}}.serialize()), "[1.0,2.0]");
    // The absent second field leaves no key behind, and a default Vec2 is written as two zeros.
    EXPECT_EQ(
        tl::json::write(Pattern{Pattern::Polar{Scalar{6.0}, std::nullopt, Vec2{}}}.serialize()),
        R"({"kind":"polar","count":6.0,"center":[0.0,0.0]})");
    // A uniform scale is a plain number, where the three-part scale in the test above is an array.
    EXPECT_EQ(tl::json::write(ScaleSpec{Scalar{2.0}}.serialize()), "2.0");

    // write_json appends to the string it is given. The brackets and the comma are the caller's
    // task, and the first record must survive the second call.
    std::string out = "[";
    Filament{"main", "Main", "#D28F61", std::nullopt}.write_json(out);
    out += ",";
    // The quotes inside the name have to come out escaped; without a material, as in the record
    // before, the key is missing.
    Filament{"r", "Red \"x\"", "#FF0000", "PLA"}.write_json(out);
    out += "]";
    EXPECT_EQ(out, R"([{"id":"main","name":"Main","color":"#D28F61"},)"
                   R"({"id":"r","name":"Red \"x\"","color":"#FF0000","material":"PLA"}])");
}

// The test recipes, written, read back equal and write the same text again.
TEST(Writer, TestRecipesReadBackEqual) {
    for (const char* name : {"every_kind.json", "array_forms.json"}) {
        std::ifstream in(std::string(QM_RECIPE_TEST_DATA) + "/" + name);
        std::stringstream text;
        // A file that can't be opened leaves the text empty, which is not JSON.
        text << in.rdbuf();
        auto first = read_recipe(text.str());
        ASSERT_TRUE(first) << name << ": " << first.error();
        // The file's own text is not the yardstick, since reading accepts forms that the writer
        // never produces, such as arrays for shapes.
        const std::string written = tl::json::write_pretty(first->serialize());
        auto again = read_recipe(written);
        ASSERT_TRUE(again) << again.error() << "\n" << written;
        EXPECT_EQ(*again, *first) << name;
        // Writing again must reach a fixed point, which also catches differences in the text that
        // equality of the recipes would not see.
        EXPECT_EQ(tl::json::write_pretty(again->serialize()), written) << name;
    }
}

}  // namespace
}  // namespace quillmere::recipe::testing
