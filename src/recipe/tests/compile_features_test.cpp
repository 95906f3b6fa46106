// Feature compilation: print objects, paths, colours, placements, patterns, mirrors, hidden
// features, the solid limit and the framing of messages.
#include <cmath>
#include <ostream>

#include "compile_support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Uses plain numbers and no dimension names, so a message in a row stems from the members added
// around the shape and not from the shape.
const std::string box = R"({"kind":"box","size":[1,1,1]})";

// Builds one feature around the unit box. The extra text is raw JSON members without a leading
// comma, so `"hidden":true` ends up after the shape; an empty text adds nothing, which keeps the
// JSON valid. A row that needs another op has to pass the empty extra first.
std::string feature(std::string_view id, std::string_view extra = "", std::string_view op = "add") {
    std::string f =
        R"({"id":")" + std::string(id) + R"(","op":")" + std::string(op) + R"(","shape":)" + box;
    if (!extra.empty()) f += "," + std::string(extra);
    return f + "}";
}

// Like feature, but with a group as the shape. The members are a comma-joined list, and the extra
// text lands on the group itself, which lets a row give the group and a member conflicting fields.
std::string group(std::string_view id, std::string_view members, std::string_view extra = "") {
    std::string f = R"({"id":")" + std::string(id) +
                    R"(","op":"add","shape":{"kind":"group","features":[)" + std::string(members) +
                    "]}";
    if (!extra.empty()) f += "," + std::string(extra);
    return f + "}";
}

// Ends in a comma because it is spliced in ahead of another member. The order fixes the numbers in
// the colour tests: main is 0, red is 1 and blue is 2.
const std::string palette = R"("palette":[{"id":"main","name":"Main","color":"#D28F61"},
    {"id":"red","name":"Red","color":"#FF0000"},{"id":"blue","name":"Blue","color":"#0000FF"}],)";

std::string with_palette(std::string_view features) {
    return R"({"title":"t",)" + palette + R"("features":[)" + std::string(features) + "]}";
}

// The placements of the first step of the first object.
std::vector<Mat4> placements_of(std::string_view recipe) {
    // A recipe that fails to compile is recorded as a failure and gives an empty list, so the
    // caller's size check or comparison fails as well instead of reading a missing result.
    auto spec = compile_text(recipe);
    if (!spec) {
        ADD_FAILURE() << spec.error();
        return {};
    }
    std::vector<Mat4> out;
    const auto& step = spec->find("objects")->as_array().at(0).find("steps")->as_array().at(0);
    for (const auto& m : step.find("instances")->as_array()) {
        Mat4 mat{};
        // Copies the sixteen numbers in the order they are written, row by row.
        for (std::size_t i = 0; i < 16; ++i) mat[i] = m.as_array().at(i).as_number();
        out.push_back(mat);
    }
    return out;
}

// The translation column of each placement.
std::vector<std::array<double, 3>> offsets(const std::vector<Mat4>& placements) {
    std::vector<std::array<double, 3>> out;
    // The last entries of the first three rows. Turns and flips don't show in them, so tests that
    // care about orientation look at the matrix itself.
    for (const Mat4& m : placements) out.push_back({m[3], m[7], m[11]});
    return out;
}

// ---- objects and steps ---------------------------------------------------------------------

TEST(CompileFeatures, OneFeatureMakesOneObjectNamedByTheTitle) {
    // One full output, to pin the parts other tests skip: the title loses its spaces and the
    // no-break space at its end, a bevel that isn't given is written as 0.0, and without a palette
    // the default `main` is used as colour 0.
    EXPECT_EQ(compiled(R"({"title":"  Cup \u00A0","features":[)" + feature("body") + "]}"),
              R"({"palette":[{"id":"main","name":"Main","color":"#D28F61"}],"features":["body"],)"
              R"("objects":[{"name":"Cup","steps":[{"id":"body","feature":0,"op":"add",)"
              R"("shape":{"kind":"box","size":[1.0,1.0,1.0],"bevel":0.0},)"
              R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],)"
              R"("color":0}]}]})");
}

struct ObjectsCase {
    std::string name;
    std::string features;
    // Example: `[t: a#0][Lid: b#1] paths a b` means that the main object holds step a with feature
    // index 0, a second object named Lid holds step b with index 1, and the path list is a, b.
    std::string objects;  // each object's name and its steps' ids and feature indices
};
void PrintTo(const ObjectsCase& c, std::ostream* os) {
    *os << c.name;
}

// Flattens a compiled recipe into one line, so a row can check names, grouping, indices and paths
// in a single comparison. If compilation fails, the message takes the place of the summary and
// shows up in the mismatch.
std::string objects_summary(std::string_view recipe) {
    auto spec = compile_text(recipe);
    if (!spec) return spec.error();
    std::string out;
    for (const auto& object : spec->find("objects")->as_array()) {
        out += "[" + object.find("name")->as_string() + ":";
        for (const auto& step : object.find("steps")->as_array()) {
            out += " " + step.find("id")->as_string() + "#" +
                   std::to_string(step.find("feature")->as_uint());
        }
        out += "]";
    }
    // Written even when there are no objects, which is why an empty recipe is summed up as `
    // paths`.
    out += " paths";
    for (const auto& path : spec->find("features")->as_array()) out += " " + path.as_string();
    return out;
}

class PrintObjects : public ::testing::TestWithParam<ObjectsCase> {};

TEST_P(PrintObjects, SplitAsTheFeaturesSay) {
    EXPECT_EQ(objects_summary(recipe_with(GetParam().features)), GetParam().objects);
}

// Indices count the visible features in recipe order, while the main object is listed first: with
// b as its own object ahead of a, b keeps index 0 and a keeps 1, yet the object holding a leads.
// Hidden features use up no number, so in a, hidden h, c the last one gets 1. Hiding a group hides
// its members too, and hiding one member leaves the group and the other member in place.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintObjects,
    ::testing::Values(
        ObjectsCase{"main object first",
                    feature("a") + "," + feature("b", R"("object":true,"name":"  Lid  ")"),
                    "[t: a#0][Lid: b#1] paths a b"},
        ObjectsCase{"main object first even when it starts later",
                    feature("b", R"("object":true)") + "," + feature("a"),
                    "[t: a#1][b: b#0] paths b a"},
        ObjectsCase{"only an object feature", feature("b", R"("object":true,"name":"Lid")"),
                    "[Lid: b#0] paths b"},
        ObjectsCase{"object without a name takes its id", feature("b", R"("object":true)"),
                    "[b: b#0] paths b"},
        ObjectsCase{"no visible features", feature("a", R"("hidden":true)"), " paths"},
        ObjectsCase{"no features", "", " paths"},
        ObjectsCase{"hidden features take no path",
                    feature("a") + "," + feature("h", R"("hidden":true)") + "," + feature("c"),
                    "[t: a#0 c#1] paths a c"},
        ObjectsCase{"members of a hidden group take none",
                    group("lid", feature("handle") + "," + feature("knob"), R"("hidden":true)") +
                        "," + feature("c"),
                    "[t: c#0] paths c"},
        ObjectsCase{"a group and its members",
                    group("lid", feature("handle") + "," + feature("knob")),
                    "[t: lid#0] paths lid lid/handle lid/knob"},
        ObjectsCase{"a hidden member",
                    group("lid", feature("handle", R"("hidden":true)") + "," + feature("knob")),
                    "[t: lid#0] paths lid lid/knob"}));

// Numbers run depth first, a group before its members: base 0, lid 1, handle 2, knob 3. Each
// number is also the position in the path list, where a member appears as `lid/handle` although
// its step carries just `handle`. Code that maps an index back to a path relies on the two
// agreeing.
TEST(CompileFeatures, GroupMembersCarryTheirIdsAndIndices) {
    const std::string recipe = recipe_with(feature("base") + "," +
                                           group("lid", feature("handle") + "," + feature("knob")));
    auto spec = compile_text(recipe);
    ASSERT_TRUE(spec) << spec.error();
    const auto& lid = spec->find("objects")->as_array()[0].find("steps")->as_array()[1];
    EXPECT_EQ(lid.find("feature")->as_uint(), 1u);
    const auto& members = lid.find("shape")->find("steps")->as_array();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].find("id")->as_string(), "handle");
    EXPECT_EQ(members[0].find("feature")->as_uint(), 2u);
    EXPECT_EQ(members[1].find("id")->as_string(), "knob");
    EXPECT_EQ(members[1].find("feature")->as_uint(), 3u);
    EXPECT_EQ(tl::json::write(*spec->find("features")),
              R"(["base","lid","lid/handle","lid/knob"])");
}

// ---- colours -------------------------------------------------------------------------------

struct ColorCase {
    // More than a label: the test body looks for a leading `blend` here to decide how the recipe
    // is built and which step is read.
    std::string name;
    std::string feature;
    std::string expected;  // the step's "color" member, "none", or the message
};
void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives the colour in the form the table uses. For a group it reads the first member and not the
// group's own step, since the rows about groups ask which colour the member ends up with.
std::string step_color(std::string_view recipe) {
    auto spec = compile_text(recipe);
    if (!spec) return spec.error();
    const auto& step = spec->find("objects")->as_array()[0].find("steps")->as_array()[0];
    // A member's colour when the step is a group.
    const tl::json::Value* shape = step.find("shape");
    const tl::json::Value* target = &step;
    if (shape && shape->find("kind")->as_string() == "group") {
        target = &shape->find("steps")->as_array().at(0);
    }
    const tl::json::Value* color = target->find("color");
    // A step without a colour lacks the member altogether, so `none` here stands for a missing key
    // and not for a null.
    return color ? tl::json::write(*color) : "none";
}

class StepColors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(StepColors, AsTheOperationAndTheGroupSay) {
    // Rows named `blend…` get a plain feature `a` ahead of them, which makes the blend the second
    // step. Renaming such a row would compile the blend by itself and read the wrong step.
    const std::string first = GetParam().name.starts_with("blend") ? feature("a") + "," : "";
    std::string recipe = with_palette(first + GetParam().feature);
    if (!first.empty()) {
        // The blend is the second step.
        auto spec = compile_text(recipe);
        if (!spec) {
            // The only way a blend row can report a message, because this branch returns before
            // step_color is reached.
            EXPECT_EQ(spec.error(), GetParam().expected);
            return;
        }
        const auto& step = spec->find("objects")->as_array()[0].find("steps")->as_array()[1];
        const tl::json::Value* color = step.find("color");
        EXPECT_EQ(color ? tl::json::write(*color) : "none", GetParam().expected);
        return;
    }
    EXPECT_EQ(step_color(recipe), GetParam().expected);
}

// The numbers are positions in the palette of with_palette. A red group over a blue member gives
// 1, so the group's colour wins; in a group without a colour the member keeps its 2. Names are
// looked up even where the colour goes unused: green fails on a cut, which carries no colour, and
// on a member whose group would override it.
INSTANTIATE_TEST_SUITE_P(
    Table, StepColors,
    ::testing::Values(ColorCase{"add without colour is the first entry", feature("a"), "0"},
                      ColorCase{"paint without colour", feature("a", "", "paint"), "0"},
                      ColorCase{"add with a colour", feature("a", R"("color":"blue")"), "2"},
                      ColorCase{"cut has none", feature("a", R"("color":"blue")", "cut"), "none"},
                      ColorCase{"intersect has none", feature("a", "", "intersect"), "none"},
                      ColorCase{"unknown colour", feature("a", R"("color":"green")"),
                                "Feature `a`: color `green` isn't in the palette"},
                      ColorCase{"unknown colour on a cut",
                                feature("a", R"("color":"green")", "cut"),
                                "Feature `a`: color `green` isn't in the palette"},
                      ColorCase{"a member takes the group's colour",
                                group("g", feature("m", R"("color":"blue")"), R"("color":"red")"),
                                "1"},
                      ColorCase{"a member keeps its own in a plain group",
                                group("g", feature("m", R"("color":"blue")")), "2"},
                      ColorCase{"a member's bad colour fails under a coloured group",
                                group("g", feature("m", R"("color":"green")"), R"("color":"red")"),
                                "Feature `g` › `m`: color `green` isn't in the palette"},
                      ColorCase{"blend without colour has none",
                                R"({"id":"b","op":"blend","voxel":0.5})", "none"},
                      ColorCase{"blend with a colour",
                                R"({"id":"b","op":"blend","voxel":0.5,"color":"red"})", "1"}));

// Three cases of one rule: a given palette is written as it stands, an empty one is replaced by
// the default `main`, and an entry's material is written when it has one.
TEST(CompileFeatures, ThePaletteInForceIsWritten) {
    auto spec = compile_text(with_palette(feature("a")));
    ASSERT_TRUE(spec);
    EXPECT_EQ(
        tl::json::write(*spec->find("palette")),
        R"([{"id":"main","name":"Main","color":"#D28F61"},{"id":"red","name":"Red","color":"#FF0000"},)"
        R"({"id":"blue","name":"Blue","color":"#0000FF"}])");
    // An empty list behaves like a missing palette, so the feature still has an entry 0 to refer
    // to.
    spec = compile_text(R"({"title":"t","palette":[],"features":[)" + feature("a") + "]}");
    ASSERT_TRUE(spec);
    EXPECT_EQ(tl::json::write(*spec->find("palette")),
              R"([{"id":"main","name":"Main","color":"#D28F61"}])");
    spec = compile_text(
        R"({"title":"t","palette":[{"id":"p","name":"P","color":"#010203","material":"PETG"}],"features":[)" +
        feature("a") + "]}");
    ASSERT_TRUE(spec);
    EXPECT_EQ(tl::json::write(*spec->find("palette")),
              R"([{"id":"p","name":"P","color":"#010203","material":"PETG"}])");
}

// ---- placements ----------------------------------------------------------------------------

TEST(FeaturePlacements, RotateThenMove) {
    const auto m = placements_of(recipe_with(feature("a", R"("rotate":[90,0,0],"at":[0,0,5])")));
    ASSERT_EQ(m.size(), 1u);
    // A quarter turn about X takes y to z and z to -y. The move is applied after the turn and
    // stays (0, 0, 5); if it were turned as well, it would end up as (0, -5, 0).
    const Mat4 expected{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 5, 0, 0, 0, 1};
    // Compared with a tolerance because the cosine of 90 degrees comes out as a tiny non-zero
    // number in floating point.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[0][i], expected[i], 1e-15) << i;
}

TEST(FeaturePlacements, ScaleFirstThenXThenYThenZ) {
    // A point (1, 0, 0) scaled by 2 on x, turned 90 degrees about Y to (0, 0, -2), then 90
    // degrees about Z, stays at (0, 0, -2); then moved by at.
    const auto m = placements_of(
        recipe_with(feature("a", R"("scale":[2,1,1],"rotate":[0,90,90],"at":[1,2,3])")));
    ASSERT_EQ(m.size(), 1u);
    // The matrix applied to the point (1, 0, 0): its first column plus its translation column. The
    // turned point (0, 0, -2) moved by (1, 2, 3) gives (1, 2, 1). With Z turned before Y the point
    // would be (0, 2, 0) and end at (1, 4, 3), so the order of the turns shows in the result.
    const double p[3] = {m[0][0] + m[0][3], m[0][4] + m[0][7], m[0][8] + m[0][11]};
    EXPECT_NEAR(p[0], 1, 1e-15);
    EXPECT_NEAR(p[1], 2, 1e-15);
    EXPECT_NEAR(p[2], 1, 1e-15);
}

struct ScaleCase {
    // Raw JSON for the value: one number, a list of three, or an expression in quotes.
    std::string scale;
    std::string expected;  // the diagonal, or the message
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.scale;
}

class Scales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scales, WithinTheRangeOnEveryAxis) {
    auto spec = compile_text(recipe_with(feature("a", R"("scale":)" + GetParam().scale)));
    if (!spec) {
        EXPECT_EQ(spec.error(), GetParam().expected);
        return;
    }
    const auto& m = spec->find("objects")
                        ->as_array()[0]
                        .find("steps")
                        ->as_array()[0]
                        .find("instances")
                        ->as_array()[0]
                        .as_array();
    // Without a rotation the diagonal entries 0, 5 and 10 are the scale factors of x, y and z,
    // sign included.
    EXPECT_EQ(number_text(m[0].as_number()) + " " + number_text(m[5].as_number()) + " " +
                  number_text(m[10].as_number()),
              GetParam().expected);
}

// The frame in front, up to and including the space after the colon, is 13 characters long. Other
// tests cut it off with substr(13) to put the same text behind another feature's name, so a longer
// id here would break them.
const std::string scale_message =
    "Feature `a`: scale must be between 0.001 and 1000 on every axis (negative flips along that "
    "axis)";

// A single number applies to the three axes. The limits are inclusive and hold for the size
// without its sign, so 0.001, 1000 and -1000 pass while 0, 0.0009 and 1001 fail. One bad axis is
// enough to refuse the list.
INSTANTIATE_TEST_SUITE_P(
    Table, Scales,
    ::testing::Values(ScaleCase{"2", "2 2 2"}, ScaleCase{"[-1,1,1]", "-1 1 1"},
                      ScaleCase{"[0.001,1000,-1000]", "0.001 1000 -1000"},
                      ScaleCase{"[0,1,1]", scale_message}, ScaleCase{"[1,1001,1]", scale_message},
                      ScaleCase{"0.0009", scale_message},
                      ScaleCase{R"("1/0")", "Feature `a`: scale: division by zero"},
                      ScaleCase{R"([1,1,"k"])", "Feature `a`: scale: unknown dimension `k`"}));

TEST(FeaturePlacements, LinearPattern) {
    const auto m = placements_of(recipe_with(
        feature("a", R"("at":[1,0,0],"pattern":{"kind":"linear","count":4,"step":[12,0,0]})")));
    // Copy i sits at the feature's own position plus i steps: 1, 1 + 12, 1 + 24 and 1 + 36. The
    // first copy is the original, so a count of 4 means four solids in total.
    EXPECT_EQ(offsets(m),
              (std::vector<std::array<double, 3>>{{1, 0, 0}, {13, 0, 0}, {25, 0, 0}, {37, 0, 0}}));
}

TEST(FeaturePlacements, GridPatternRowByRow) {
    const auto m = placements_of(recipe_with(
        feature("a", R"("pattern":{"kind":"grid","count":[4,6],"step":[10,5],"axes":"xz"})")));
    // The first count runs fastest. With 4 columns and 6 rows, copy 3 ends the first row at x =
    // 30, copy 4 starts the second at z = 5, and copy 23 is column 3 of row 5, at (30, 0, 25).
    ASSERT_EQ(m.size(), 24u);
    const auto o = offsets(m);
    EXPECT_EQ(o[0], (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(o[3], (std::array<double, 3>{30, 0, 0}));
    EXPECT_EQ(o[4], (std::array<double, 3>{0, 0, 5}));
    EXPECT_EQ(o[23], (std::array<double, 3>{30, 0, 25}));
    const auto yz = offsets(placements_of(recipe_with(
        feature("a", R"("pattern":{"kind":"grid","count":[2,2],"step":[10,5],"axes":"yz"})"))));
    EXPECT_EQ(yz,
              (std::vector<std::array<double, 3>>{{0, 0, 0}, {0, 10, 0}, {0, 0, 5}, {0, 10, 5}}));
    // Without `axes` the grid lies in x and y.
    const auto xy = offsets(placements_of(
        recipe_with(feature("a", R"("pattern":{"kind":"grid","count":[2,1],"step":[10,5]})"))));
    EXPECT_EQ(xy, (std::vector<std::array<double, 3>>{{0, 0, 0}, {10, 0, 0}}));
}

// The angle of each placement's x axis, in degrees.
std::vector<double> turns(const std::vector<Mat4>& placements) {
    std::vector<double> out;
    for (const Mat4& m : placements) {
        // Rounded to nine decimals so that the tests can compare whole lists for equality. The
        // angle lies between -180 and 180, so a copy turned by 240 degrees is listed as -120.
        out.push_back(std::round(std::atan2(m[4], m[0]) * 57.29577951308232 * 1e9) / 1e9);
    }
    return out;
}

// A full turn is divided by the count, because its end would fall on its start: 6 copies stand 60
// degrees apart. A partial angle is divided by the count less one, so that the last copy reaches
// it: 3 copies over 90 degrees stand at 0, 45 and 90. A negative angle turns the other way, and
// -270 is listed as 90.
TEST(FeaturePlacements, PolarPattern) {
    EXPECT_EQ(
        turns(placements_of(recipe_with(feature("a", R"("pattern":{"kind":"polar","count":6})")))),
        (std::vector<double>{0, 60, 120, 180, -120, -60}));
    EXPECT_EQ(turns(placements_of(
                  recipe_with(feature("a", R"("pattern":{"kind":"polar","count":3,"angle":90})")))),
              (std::vector<double>{0, 45, 90}));
    EXPECT_EQ(turns(placements_of(recipe_with(
                  feature("a", R"("pattern":{"kind":"polar","count":4,"angle":-360})")))),
              (std::vector<double>{0, -90, -180, 90}));
    EXPECT_EQ(
        placements_of(recipe_with(feature("a", R"("pattern":{"kind":"polar","count":1})"))).size(),
        1u);
    // About a centre: a copy at the origin turned half way round (10, 0) lands at (20, 0).
    const auto o = offsets(placements_of(recipe_with(
        feature("a", R"("pattern":{"kind":"polar","count":2,"angle":180,"center":[10,0]})"))));
    // With two copies the partial angle is divided by one, so the second copy takes the whole half
    // turn.
    ASSERT_EQ(o.size(), 2u);
    EXPECT_NEAR(o[1][0], 20, 1e-12);
    EXPECT_NEAR(o[1][1], 0, 1e-12);
}

struct PatternCase {
    std::string pattern;
    // The count is compared as text, so one field can hold either outcome.
    std::string expected;  // the placement count, or the message
};
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << c.pattern;
}

class PatternCounts : public ::testing::TestWithParam<PatternCase> {};

// Compares the number of placements with the row, or the message if the pattern is refused.
TEST_P(PatternCounts, RoundedThenChecked) {
    auto spec = compile_text(recipe_with(feature("a", R"("pattern":)" + GetParam().pattern)));
    if (!spec) {
        EXPECT_EQ(spec.error(), GetParam().expected);
        return;
    }
    EXPECT_EQ(std::to_string(spec->find("objects")
                                 ->as_array()[0]
                                 .find("steps")
                                 ->as_array()[0]
                                 .find("instances")
                                 ->as_array()
                                 .size()),
              GetParam().expected);
}

// Counts are rounded before the range is checked: 0.4 becomes 0 and fails, 100.4 becomes 100 and
// passes, 100.5 becomes 101 and fails. A grid is limited to 50 along each axis rather than by its
// product, so 40 by 50 gives 2000 copies. In a polar pattern the angle is evaluated before the
// centre, so with both unknown the message is about the angle.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternCounts,
    ::testing::Values(PatternCase{R"({"kind":"linear","count":0.4,"step":[1,0,0]})",
                                  "Feature `a`: pattern count must be between 1 and 100"},
                      PatternCase{R"({"kind":"linear","count":100.4,"step":[1,0,0]})", "100"},
                      PatternCase{R"({"kind":"linear","count":100.5,"step":[1,0,0]})",
                                  "Feature `a`: pattern count must be between 1 and 100"},
                      PatternCase{R"({"kind":"polar","count":101})",
                                  "Feature `a`: pattern count must be between 1 and 100"},
                      PatternCase{R"({"kind":"grid","count":[51,1],"step":[1,1]})",
                                  "Feature `a`: grid count must be between 1 and 50"},
                      PatternCase{R"({"kind":"grid","count":[50,50.5],"step":[1,1]})",
                                  "Feature `a`: grid count must be between 1 and 50"},
                      PatternCase{R"({"kind":"grid","count":[40,50],"step":[1,1]})", "2000"},
                      // Counts are checked before steps, angles and centres.
                      PatternCase{R"({"kind":"linear","count":0,"step":["q",0,0]})",
                                  "Feature `a`: pattern count must be between 1 and 100"},
                      PatternCase{R"({"kind":"grid","count":[1,0],"step":["q",0]})",
                                  "Feature `a`: grid count must be between 1 and 50"},
                      PatternCase{R"({"kind":"linear","count":2,"step":["q",0,0]})",
                                  "Feature `a`: pattern step: unknown dimension `q`"},
                      PatternCase{R"({"kind":"grid","count":[2,2],"step":[1,"q"]})",
                                  "Feature `a`: grid step: unknown dimension `q`"},
                      PatternCase{R"({"kind":"polar","count":2,"angle":"q","center":["r",0]})",
                                  "Feature `a`: pattern angle: unknown dimension `q`"},
                      PatternCase{R"({"kind":"polar","count":2,"center":["r",0]})",
                                  "Feature `a`: pattern center: unknown dimension `r`"}));

TEST(FeaturePlacements, MirrorsDoubleTheCopiesInModelCoordinates) {
    const auto m = placements_of(recipe_with(feature(
        "a",
        R"("at":[10,5,0],"mirror":["x","y"],"pattern":{"kind":"linear","count":3,"step":[1,0,0]})")));
    // The pattern gives 3 copies, the x mirror appends their reflections to make 6, and the y
    // mirror does the same to those 6 to make 12. The reflection is across the model's own planes
    // and comes after the move, so the copy at (10, 5) appears at (-10, 5) and not flipped in
    // place.
    EXPECT_EQ(offsets(m), (std::vector<std::array<double, 3>>{{10, 5, 0},
                                                              {11, 5, 0},
                                                              {12, 5, 0},
                                                              {-10, 5, 0},
                                                              {-11, 5, 0},
                                                              {-12, 5, 0},
                                                              {10, -5, 0},
                                                              {11, -5, 0},
                                                              {12, -5, 0},
                                                              {-10, -5, 0},
                                                              {-11, -5, 0},
                                                              {-12, -5, 0}}));
    // A mirror copy turns the placement inside out: its determinant is negative, and that of a
    // copy mirrored twice positive again.
    auto determinant = [](const Mat4& p) {
        // Taken from the upper left 3 by 3 part, since the move has no bearing on orientation.
        return p[0] * (p[5] * p[10] - p[6] * p[9]) - p[1] * (p[4] * p[10] - p[6] * p[8]) +
               p[2] * (p[4] * p[9] - p[5] * p[8]);
    };
    // One sign for each copy in the order above: three originals, three flipped on x, three
    // flipped on y, and three flipped twice. Exact comparison works because the entries that enter
    // the product are whole numbers.
    const double signs[] = {1, 1, 1, -1, -1, -1, -1, -1, -1, 1, 1, 1};
    for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(determinant(m[i]), signs[i]) << i;
    // `mirrorX` stands for an x in the mirror list and adds nothing if one is there already, so
    // both together give 2 copies. A repeat inside the list itself isn't merged: x twice gives 4.
    EXPECT_EQ(placements_of(recipe_with(feature("a", R"("mirror":["x"],"mirrorX":true)"))).size(),
              2u);
    EXPECT_EQ(placements_of(recipe_with(feature("a", R"("mirrorX":true)"))).size(), 2u);
    EXPECT_EQ(placements_of(recipe_with(feature("a", R"("mirror":["y"],"mirrorX":true)"))).size(),
              4u);
    EXPECT_EQ(placements_of(recipe_with(feature("a", R"("mirror":["x","x"])"))).size(), 4u);
    EXPECT_EQ(placements_of(recipe_with(feature("a", R"("mirrorX":false)"))).size(), 1u);
}

// ---- the solid limit -----------------------------------------------------------------------

std::string grid(int columns, int rows) {
    // Pattern members for use as the extra text of feature or group. The two numbers multiply to
    // the placements produced, which makes totals in the limit tests easy to set.
    return R"("pattern":{"kind":"grid","count":[)" + std::to_string(columns) + "," +
           std::to_string(rows) + R"(],"step":[1,1]})";
}

TEST(SolidLimit, CountsEveryEmittedPlacement) {
    // 40 × 49 + 40 = 2000 passes.
    EXPECT_FALSE(compiled(recipe_with(feature("a", grid(40, 49)) + "," + feature("b", grid(40, 1))))
                     .starts_with("Feature"));
    // 40 × 49 + 41 = 2001, one too many. The message names b, whose copies cross the limit, and c
    // after it is not reached.
    EXPECT_EQ(compiled(recipe_with(feature("a", grid(40, 49)) + "," + feature("b", grid(41, 1)) +
                                   "," + feature("c"))),
              "Feature `b`: patterns and mirrors produce more than 2000 solids");
    // Hidden features count nothing, members of groups count.
    EXPECT_FALSE(compiled(recipe_with(feature("a", grid(50, 40)) + "," +
                                      feature("h", grid(50, 50) + R"(,"hidden":true)")))
                     .starts_with("Feature"));
    // The first grid uses up the 2000, so the single placement of m inside the group is the one
    // refused, and it is named by its full path.
    EXPECT_EQ(compiled(recipe_with(feature("a", grid(50, 40)) + "," + group("g", feature("m")))),
              "Feature `g` › `m`: patterns and mirrors produce more than 2000 solids");
    // A group counts its own placements after its members'.
    EXPECT_EQ(compiled(recipe_with(feature("a", grid(50, 39)) + "," +
                                   group("g", feature("m", grid(50, 1)), grid(1, 2)))),
              "Feature `g`: patterns and mirrors produce more than 2000 solids");
    // A long mirror list fails the same way without making its copies.
    std::string mirrors = R"("mirror":["x")";
    // Makes 61 mirrors in total. Each doubles the copies, so the eleventh already passes the limit
    // with 2048, and carrying out the whole list would mean 2 to the power of 61 matrices. The
    // limit has to be tested while the count grows.
    for (int i = 0; i < 60; ++i) mirrors += R"(,"y")";
    EXPECT_EQ(compiled(recipe_with(feature("a", mirrors + "]"))),
              "Feature `a`: patterns and mirrors produce more than 2000 solids");
}

// ---- hidden features -----------------------------------------------------------------------

TEST(HiddenFeatures, AreCompiledInFull) {
    // Although hidden features add no steps, no paths and nothing to the solid count, their
    // mistakes stop the recipe. The three checks cover a colour, a scale and a member of a hidden
    // group.
    EXPECT_EQ(compiled(with_palette(feature("a") + "," +
                                    feature("h", R"("hidden":true,"color":"green")"))),
              "Feature `h`: color `green` isn't in the palette");
    EXPECT_EQ(
        compiled(recipe_with(feature("a") + "," + feature("h", R"("hidden":true,"scale":0)"))),
        "Feature `h`: " + scale_message.substr(13));
    EXPECT_EQ(
        compiled(recipe_with(feature("a") + "," +
                             group("g", feature("m", R"("at":[0,0,"q"])"), R"("hidden":true)"))),
        "Feature `g` › `m`: at: unknown dimension `q`");
}

// ---- blends --------------------------------------------------------------------------------

struct BlendCase {
    std::string blend;
    std::string expected;  // the blend step, or the message
};
void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << c.blend;
}

class Blends : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blends, VoxelAndSmooth) {
    // Adds a dimension `v` of 0.25 so that a row can give the voxel as an expression: `v*2` comes
    // out as 0.5. The plain feature in front makes the blend step 1 with feature index 1.
    auto spec = compile_text(recipe_with(feature("a") + "," + GetParam().blend,
                                         R"({"id":"v","label":"V","value":0.25,"min":0,"max":1})"));
    if (!spec) {
        EXPECT_EQ(spec.error(), GetParam().expected);
        return;
    }
    EXPECT_EQ(tl::json::write(spec->find("objects")->as_array()[0].find("steps")->as_array()[1]),
              GetParam().expected);
}

// Shared by the rows that break either limit, since one message covers both values.
const std::string blend_message = "Feature `b`: blend needs voxel 0.1-5 mm and smooth 0-30";

INSTANTIATE_TEST_SUITE_P(
    Table, Blends,
    ::testing::Values(
        BlendCase{R"({"id":"b","op":"blend","voxel":0.5})",
                  R"({"id":"b","feature":1,"op":"blend","voxel":0.5,"smooth":6.0})"},
        BlendCase{R"({"id":"b","op":"blend","voxel":"v*2","smooth":2.5})",
                  R"({"id":"b","feature":1,"op":"blend","voxel":0.5,"smooth":3.0})"},
        BlendCase{R"({"id":"b","op":"blend","voxel":0.05})", blend_message},
        BlendCase{R"({"id":"b","op":"blend","voxel":5.01})", blend_message},
        BlendCase{R"({"id":"b","op":"blend","voxel":0.1,"smooth":30.6})", blend_message},
        BlendCase{R"({"id":"b","op":"blend","voxel":5,"smooth":30.4})",
                  R"({"id":"b","feature":1,"op":"blend","voxel":5.0,"smooth":30.0})"},
        BlendCase{R"({"id":"b","op":"blend","voxel":"w"})",
                  "Feature `b`: voxel: unknown dimension `w`"},
        BlendCase{R"({"id":"b","op":"blend","voxel":1,"smooth":"s"})",
                  "Feature `b`: smooth: unknown dimension `s`"},
        // A blend has no placements: its own are not read.
        BlendCase{R"({"id":"b","op":"blend","voxel":1,"at":["q",0,0]})",
                  R"({"id":"b","feature":1,"op":"blend","voxel":1.0,"smooth":6.0})"}));

// ---- framing -------------------------------------------------------------------------------

TEST(Framing, NamesEveryEnclosingFeature) {
    // The field name follows the feature, so the message leads to `at` without saying which of its
    // three numbers failed.
    EXPECT_EQ(compiled(recipe_with(feature("a", R"("at":[0,"q",0])"))),
              "Feature `a`: at: unknown dimension `q`");
    EXPECT_EQ(compiled(recipe_with(group("lid", feature("handle", R"("rotate":[0,0,"1/0"])")))),
              "Feature `lid` › `handle`: rotate: division by zero");
    // Two groups deep: all three ids, outermost first.
    EXPECT_EQ(
        compiled(recipe_with(
            feature("base") + "," +
            group("lid", feature("rim") + "," +
                             group("handle",
                                   feature("grip", R"("pattern":{"kind":"polar","count":0})"))))),
        "Feature `lid` › `handle` › `grip`: pattern count must be between 1 and 100");
    // The first failing member stops the group.
    EXPECT_EQ(
        compiled(recipe_with(group("g", feature("m1") + "," + feature("m2", R"("at":["x",0,0])") +
                                            "," + feature("m3", R"("at":["y",0,0])")))),
        "Feature `g` › `m2`: at: unknown dimension `x`");
    // A message of the group's own comes after its members'.
    EXPECT_EQ(
        compiled(recipe_with(group("g", feature("m", R"("at":["x",0,0])"), R"("at":["y",0,0])"))),
        "Feature `g`: at: unknown dimension `y`");
    // Both the group and its member have a bad scale, and the message names the group alone: the
    // group's own placement fields are evaluated before its members are compiled.
    EXPECT_EQ(compiled(recipe_with(group("g", feature("m", R"("scale":0)"), R"("scale":0)"))),
              "Feature `g`: " + scale_message.substr(13));
    // The pattern count of the group is likewise checked ahead of the member's scale. What waits
    // until after the members is adding the group's placements to the solid count, as the limit
    // tests show.
    EXPECT_EQ(compiled(recipe_with(group("g", feature("m", R"("scale":0)"),
                                         R"("pattern":{"kind":"polar","count":0})"))),
              "Feature `g`: pattern count must be between 1 and 100");
    // The same member in a group without a mistake of its own is reported, which shows that the
    // two checks before it didn't pass over a valid member.
    EXPECT_EQ(compiled(recipe_with(group("g", feature("m", R"("scale":0)")))),
              "Feature `g` › `m`: " + scale_message.substr(13));
}

// The recipes carry several mistakes at once, and the message tells which is met first. With a bad
// colour, position and radius the colour is reported; without the colour mistake it is the
// position. The order of the keys in the text plays no part: in the third recipe the shape is
// written before the pattern, yet the pattern is reported.
TEST(Framing, ColourBeforePlacementsBeforeShape) {
    EXPECT_EQ(
        compiled(with_palette(
            R"({"id":"a","op":"add","color":"x","at":["q",0,0],"shape":{"kind":"sphere","radius":"r"}})")),
        "Feature `a`: color `x` isn't in the palette");
    EXPECT_EQ(
        compiled(with_palette(
            R"({"id":"a","op":"add","at":["q",0,0],"shape":{"kind":"sphere","radius":"r"}})")),
        "Feature `a`: at: unknown dimension `q`");
    // The count of 1e9 is stopped by the general limit on evaluated values, before the range of 1
    // to 100 is looked at, hence the different wording.
    EXPECT_EQ(
        compiled(with_palette(
            R"({"id":"a","op":"add","shape":{"kind":"sphere","radius":"r"},"pattern":{"kind":"polar","count":1e9}})")),
        "Feature `a`: pattern count evaluates to 1000000000, outside ±10000 mm");
    // A missing shape is found by the compiler, so it is framed with the feature's name like the
    // other messages.
    EXPECT_EQ(compiled(with_palette(R"({"id":"a","op":"add"})")),
              "Feature `a`: the feature has no shape");
}

}  // namespace
}  // namespace quillmere::recipe::testing
