// Features, at the top level and as group members, and their patterns.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Reads recipe features and their patterns from JSON text and checks the resulting values, or the
// path and wording of the refusal. Accepted texts go mostly through read_feature, which reads the
// same text as a top-level feature and as a group member, compares the two and returns the
// top-level one. Refused texts stand in tables of FeatureFailure, which expect_feature_failures
// doubles into FailCase rows for the shared check. Both places are tested because a member's
// failure is reported at another path and sometimes in other words.
constexpr std::string_view feature_keys =
    "one of `id`, `name`, `op`, `color`, `hidden`, `locked`, `object`, `shape`, `at`, "
    "`rotate`, `scale`, `mirror`, `mirrorX`, `pattern`, `voxel`, `smooth`";

// The feature, read at the top level and as a group's member; both must read alike.
Feature read_feature(std::string_view feature) {
    auto top = read_recipe(with_feature(feature));
    auto member = read_recipe(
        top_level(std::string(R"({"kind":"group","features":[)") + std::string(feature) + "]}"));
    // ADD_FAILURE records the problem without leaving the function, so the return below is what
    // keeps a result holding an error from being dereferenced.
    if (!top || !member) {
        ADD_FAILURE() << feature << "\n  top level: " << (top ? "read" : top.error().message)
                      << "\n  in a group: " << (member ? "read" : member.error().message);
        return {};
    }
    // The outer feature is the group and its own first feature is the text under test; std::get
    // throws if the shape was read as anything but a group.
    const Feature& nested = std::get<Shape::Group>(member->features[0].shape->value).features[0];
    // A mismatch does not stop the test. Since the top-level reading is returned, this comparison
    // is what extends the caller's later checks to the group member.
    EXPECT_EQ(top->features[0], nested) << feature;
    return top->features[0];
}

// A feature failing at the top level at `path`, and inside a group at the group's shape.
struct FeatureFailure {
    // JSON of one feature, as an object or an array; it is pasted unescaped between the brackets
    // of the group's list.
    std::string feature;
    // Used for the top-level row only.
    std::string path;
    std::string top_message;
    std::string member_message;  // empty: as at the top level
};

void expect_feature_failures(std::span<const FeatureFailure> cases) {
    std::vector<FailCase> rows;
    for (const auto& c : cases) {
        rows.push_back({with_feature(c.feature), c.path, c.top_message});
        // However deep the fault lies, the member's row expects the path to end at the shape: a
        // bad axis found at `features[0].mirror[0]` at the top level is expected at
        // `features[0].shape` here.
        rows.push_back({top_level(R"({"kind":"group","features":[)" + c.feature + "]}"),
                        "features[0].shape",
                        c.member_message.empty() ? c.top_message : c.member_message});
    }
    expect_failures(rows);
}

// Only `id` and `op` are required. A left-out `mirror` is an empty list, and left-out flags read
// as false.
TEST(Features, DefaultsOfAnIdAndAnOp) {
    const Feature f = read_feature(R"({"id":"a","op":"add"})");
    EXPECT_EQ(f.id, "a");
    EXPECT_EQ(f.op, Op::Add);
    EXPECT_FALSE(f.name || f.color || f.shape || f.at || f.rotate || f.scale || f.mirrorX ||
                 f.pattern || f.voxel || f.smooth);
    EXPECT_FALSE(f.hidden || f.locked || f.object);
    EXPECT_TRUE(f.mirror.empty());

    // Neither a blend nor an add is refused for lacking a shape.
    EXPECT_FALSE(read_feature(R"({"id":"b","op":"blend","voxel":0.5,"smooth":"s"})").shape);
    // An explicit null counts as left out for `shape` and `mirrorX`, whereas `hidden` and `mirror`
    // refuse it in the failure table below.
    EXPECT_FALSE(read_feature(R"({"id":"b","op":"add","shape":null,"mirrorX":null})").mirrorX);
}

TEST(Features, EveryKey) {
    // The keys run backwards from the order in feature_keys, and the pattern's `count` precedes
    // its `kind`, so reading must not depend on key order.
    const Feature f = read_feature(R"({"smooth":3,"voxel":0.25,"pattern":{"count":3,"kind":"polar"},
        "mirrorX":false,"mirror":["x","x",{"y":null}],"scale":[1,2,"k"],"rotate":[0,0,"a"],
        "at":[1,{"param":"w","scale":0.5},3],"shape":["sphere",2],"object":true,"locked":true,
        "hidden":true,"color":"red","op":{"intersect":null},"name":"Ball","id":"f"})");
    EXPECT_EQ(f.id, "f");
    EXPECT_EQ(f.name, "Ball");
    // An enum value may also be an object with the variant as its key and null as its content; the
    // `y` in `mirror` uses the same form.
    EXPECT_EQ(f.op, Op::Intersect);
    EXPECT_EQ(f.color, "red");
    EXPECT_TRUE(f.hidden && f.locked && f.object);
    EXPECT_EQ(f.shape->kind(), ShapeKind::Sphere);
    // The third member is absent from the text and reads as 0. A left-out `scale` would read as 1,
    // as the polar count in the pattern tests shows.
    EXPECT_EQ(std::get<ParamRef>((*f.at)[1].value), (ParamRef{"w", 0.5, 0}));
    EXPECT_TRUE(is_expression((*f.rotate)[2], "a"));
    EXPECT_TRUE(is_expression(std::get<Vec3>(f.scale->value)[2], "k"));
    // Repeated axes are kept, and in the order written.
    EXPECT_EQ(f.mirror, (std::vector<Axis>{Axis::X, Axis::X, Axis::Y}));
    EXPECT_EQ(f.mirrorX, false);
    EXPECT_EQ(f.pattern->kind(), PatternKind::Polar);
    EXPECT_TRUE(is_number(f.voxel, 0.25));
    EXPECT_TRUE(is_number(f.smooth, 3));
}

// In array form a feature's values stand in the order of feature_keys, so inserting or moving a
// field changes the meaning of such arrays.
TEST(Features, ArrayForm) {
    // Three elements are enough because `op`, the last required value, is at index 2; everything
    // after it takes its default.
    const Feature f = read_feature(R"(["a",null,"add"])");
    EXPECT_EQ(f.id, "a");
    EXPECT_FALSE(f.name || f.shape);
    // All sixteen positions are filled. The null at index 9 is `rotate`, and the 2 after it is a
    // single number for `scale`.
    const Feature all = read_feature(
        R"(["a","n","cut","c",true,false,true,["box",[1,2,3]],[1,2,3],null,2,["y"],true,
            ["linear",4,[12,0,0]],1,2])");
    EXPECT_EQ(all.op, Op::Cut);
    // The flags alternate true, false, true, so swapping `locked` with either neighbour would be
    // noticed.
    EXPECT_TRUE(all.hidden && !all.locked && all.object);
    EXPECT_EQ(all.mirror, std::vector<Axis>{Axis::Y});
    EXPECT_EQ(all.mirrorX, true);
    const auto& linear = std::get<Pattern::Linear>(all.pattern->value);
    EXPECT_TRUE(is_number(linear.count, 4) && is_numbers(linear.step, {12, 0, 0}));
}

// A path names the key in object form but the index in array form: the null for `hidden` fails at
// `features[0].hidden` or at `features[0][4]`. Likewise index 8 is `at` and index 11 is `mirror`.
TEST(Features, Failures) {
    // Member messages differ in two ways here: null is called "null" instead of "unit value", and
    // an overlong array gets "expected 3 elements in sequence" instead of "expected fewer elements
    // in array". An array that is too short reports its own length, so `["a","n"]`, which ends
    // before `op`, gives 2. The overlong feature array has seventeen elements whose first sixteen
    // are acceptable, which leaves the length as the only fault.
    const FeatureFailure cases[] = {
        {R"({"name":"x"})", "features[0]", "missing field `id`", ""},
        {R"({"id":"a"})", "features[0]", "missing field `op`", ""},
        {R"({"id":"a","op":"add","hidden":null})", "features[0].hidden",
         "invalid type: unit value, expected a boolean", "invalid type: null, expected a boolean"},
        {R"({"id":"a","op":"add","locked":0})", "features[0].locked",
         "invalid type: integer `0`, expected a boolean", ""},
        {R"({"id":"a","op":"add","object":"yes"})", "features[0].object",
         "invalid type: string \"yes\", expected a boolean", ""},
        {R"({"id":"a","op":"add","mirror":null})", "features[0].mirror",
         "invalid type: unit value, expected a sequence",
         "invalid type: null, expected a sequence"},
        {R"({"id":"a","op":"add","mirror":["z"]})", "features[0].mirror[0]",
         "unknown variant `z`, expected `x` or `y`", ""},
        {R"({"id":"a","op":"add","mirrorx":true})", "features[0].mirrorx",
         "unknown field `mirrorx`, expected " + std::string(feature_keys), ""},
        {R"({"id":7,"op":"add"})", "features[0].id", "invalid type: integer `7`, expected a string",
         ""},
        {R"({"id":"a","op":"add","color":5})", "features[0].color",
         "invalid type: integer `5`, expected a string", ""},
        {R"({"id":"a","op":"add","at":[0,0]})", "features[0].at",
         "invalid length 2, expected an array of length 3", ""},
        {R"({"id":"a","op":"add","at":[0,0,0,0]})", "features[0].at",
         "invalid length 4, expected fewer elements in array",
         "invalid length 4, expected 3 elements in sequence"},
        {R"({"id":"a","op":"add","rotate":[0,null,0]})", "features[0].rotate[1]",
         "data did not match any variant of untagged enum Scalar", ""},
        {R"({"id":"a","op":"add","voxel":true})", "features[0].voxel",
         "data did not match any variant of untagged enum Scalar", ""},
        {R"({"id":"a","op":"add","scale":[1,2]})", "features[0].scale",
         "data did not match any variant of untagged enum ScaleSpec", ""},
        {R"(["a","n"])", "features[0]",
         "invalid length 2, expected struct Feature with 16 elements", ""},
        {R"([])", "features[0]", "invalid length 0, expected struct Feature with 16 elements", ""},
        {R"(["a",null,"add",null,false,false,false,null,null,null,null,
            [],null,null,null,null,null])",
         "features[0]", "invalid length 17, expected fewer elements in array",
         "invalid length 17, expected 16 elements in sequence"},
        {R"(["a",null,"add",null,null])", "features[0][4]",
         "invalid type: unit value, expected a boolean", "invalid type: null, expected a boolean"},
        {R"(["a",null,"add",null,false,false,false,null,[1,2]])", "features[0][8]",
         "invalid length 2, expected an array of length 3", ""},
        {R"(["a",null,"add",null,false,false,false,null,null,null,null,null])", "features[0][11]",
         "invalid type: unit value, expected a sequence", "invalid type: null, expected a sequence"},
        {R"(["a",null,"add",null,false,false,false,null,null,null,null,["x","z"]])",
         "features[0][11][1]", "unknown variant `z`, expected `x` or `y`", ""},
        {"5", "features[0]", "invalid type: integer `5`, expected struct Feature", ""},
    };
    expect_feature_failures(cases);
}

// The feature must have a pattern. The result refers into the feature passed in, so with a
// temporary it is valid only until the end of the full expression.
const Pattern& pattern_of(const Feature& f) {
    return *f.pattern;
}

TEST(Patterns, Reads) {
    // Held by value on purpose: the feature is a temporary, and a reference to its pattern would
    // dangle after this statement. The same goes for the grid and polar values below.
    const auto linear = std::get<Pattern::Linear>(
        pattern_of(
            read_feature(
                R"({"id":"a","op":"add","pattern":{"count":3,"kind":"linear","step":[10,0,0]}})"))
            .value);
    EXPECT_TRUE(is_number(linear.count, 3) && is_numbers(linear.step, {10, 0, 0}));

    const auto grid = std::get<Pattern::Grid>(
        pattern_of(
            read_feature(
                R"({"id":"a","op":"add","pattern":{"kind":"grid","count":[4,6],"step":[6.5,9]}})"))
            .value);
    EXPECT_TRUE(is_numbers(grid.count, {4, 6}) && is_numbers(grid.step, {6.5, 9}));
    EXPECT_FALSE(grid.axes);
    // The array form puts `axes` after `count` and `step`.
    EXPECT_EQ(
        std::get<Pattern::Grid>(
            pattern_of(read_feature(R"({"id":"a","op":"add","pattern":["grid",[1,2],[3,4],"xz"]})"))
                .value)
            .axes,
        GridAxes::Xz);

    const auto polar = std::get<Pattern::Polar>(
        pattern_of(read_feature(R"({"id":"a","op":"add","pattern":{"kind":"polar","count":6}})"))
            .value);
    EXPECT_TRUE(is_number(polar.count, 6));
    EXPECT_FALSE(polar.angle || polar.center);
    // Trailing optional values may be dropped from the array, and both forms must then compare
    // equal.
    EXPECT_EQ(
        read_feature(R"({"id":"a","op":"add","pattern":["polar",6]})").pattern,
        read_feature(R"({"id":"a","op":"add","pattern":{"kind":"polar","count":6}})").pattern);
    // The three values after the kind are `count`, `angle` and `center`; a count may be a
    // parameter reference and an angle an expression.
    const auto full = std::get<Pattern::Polar>(
        pattern_of(
            read_feature(R"({"id":"a","op":"add","pattern":["polar",{"param":"n"},"a",[1,2]]})"))
            .value);
    EXPECT_EQ(std::get<ParamRef>(full.count.value), (ParamRef{"n", 1, 0}));
    EXPECT_TRUE(is_expression(*full.angle, "a") && is_numbers(*full.center, {1, 2}));

    EXPECT_FALSE(read_feature(R"({"id":"a","op":"add","pattern":null})").pattern);
}

// Inside a group `kind` may be an index counted from 0 in the order linear, grid, polar, so 1 is a
// grid. The top level refuses a number there, which is why read_recipe is called directly:
// read_feature would fail on the disagreement.
TEST(Patterns, KindsInsideGroupsMayBePositions) {
    auto r = read_recipe(top_level(
        R"({"kind":"group","features":[{"id":"m","op":"add","pattern":{"kind":1,"count":[1,2],
            "step":[3,4]}}]})"));
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(r) << r.error();
    const auto& m = std::get<Shape::Group>(r->features[0].shape->value).features[0];
    EXPECT_EQ(m.pattern->kind(), PatternKind::Grid);
}

// Only a bad `kind` adds a step to the path. Faults in the other values are reported at
// `features[0].pattern`, so the bad axes `xx` do not yield a path ending in `axes`.
TEST(Patterns, Failures) {
    const std::string pattern_kinds = "one of `linear`, `grid`, `polar`";
    // Lengths in array form leave out the kind: `["linear",4]` has length 1 of 2, and the
    // five-element polar array has length 4. An unknown field is reported ahead of missing ones,
    // as with `zz` in a grid that also lacks `count` and `step`. A numeric kind fails differently
    // in a group: 1 is taken as a grid, which then lacks `count`, while 3 is outside the range 0
    // to 2.
    const FeatureFailure cases[] = {
        {R"({"id":"a","op":"add","pattern":{"count":3}})", "features[0].pattern",
         "missing field `kind`", ""},
        {R"({"id":"a","op":"add","pattern":[]})", "features[0].pattern", "missing field `kind`",
         ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"spiral"}})", "features[0].pattern.kind",
         "unknown variant `spiral`, expected " + pattern_kinds, ""},
        {R"({"id":"a","op":"add","pattern":["spiral"]})", "features[0].pattern[0]",
         "unknown variant `spiral`, expected " + pattern_kinds, ""},
        {R"({"id":"a","op":"add","pattern":{"kind":1}})", "features[0].pattern.kind",
         "invalid type: integer `1`, expected variant identifier", "missing field `count`"},
        {R"({"id":"a","op":"add","pattern":{"kind":3}})", "features[0].pattern.kind",
         "invalid type: integer `3`, expected variant identifier",
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {R"({"id":"a","op":"add","pattern":"linear"})", "features[0].pattern",
         "invalid type: string \"linear\", expected internally tagged enum Pattern", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"linear","count":2,"step":[1,0,0],"gap":1}})",
         "features[0].pattern", "unknown field `gap`, expected `count` or `step`", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"linear","count":4,"step":[1,0,0],
            "axes":"xy"}})",
         "features[0].pattern", "unknown field `axes`, expected `count` or `step`", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"grid","zz":1}})", "features[0].pattern",
         "unknown field `zz`, expected one of `count`, `step`, `axes`", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"polar","zz":1}})", "features[0].pattern",
         "unknown field `zz`, expected one of `count`, `angle`, `center`", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"linear","count":4}})", "features[0].pattern",
         "missing field `step`", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"linear"}})", "features[0].pattern",
         "missing field `count`", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"grid","count":4,"step":[1,2]}})",
         "features[0].pattern", "invalid type: integer `4`, expected an array of length 2", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"polar","count":null}})", "features[0].pattern",
         "data did not match any variant of untagged enum Scalar", ""},
        {R"({"id":"a","op":"add","pattern":{"kind":"grid","count":[1,2],"step":[1,2],
            "axes":"xx"}})",
         "features[0].pattern", "unknown variant `xx`, expected one of `xy`, `xz`, `yz`", ""},
        {R"({"id":"a","op":"add","pattern":["linear"]})", "features[0].pattern",
         "invalid length 0, expected struct variant Pattern::Linear with 2 elements", ""},
        {R"({"id":"a","op":"add","pattern":["linear",4]})", "features[0].pattern",
         "invalid length 1, expected struct variant Pattern::Linear with 2 elements", ""},
        {R"({"id":"a","op":"add","pattern":["grid",[1,2]]})", "features[0].pattern",
         "invalid length 1, expected struct variant Pattern::Grid with 3 elements", ""},
        {R"({"id":"a","op":"add","pattern":["polar"]})", "features[0].pattern",
         "invalid length 0, expected struct variant Pattern::Polar with 3 elements", ""},
        {R"({"id":"a","op":"add","pattern":["polar",6,60,[0,0],1]})", "features[0].pattern",
         "invalid length 4, expected 3 elements in sequence", ""},
    };
    expect_feature_failures(cases);
}

}  // namespace
}  // namespace quillmere::recipe::testing
