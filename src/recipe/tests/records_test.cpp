// The records, their key tables and value sets, and the points of an outline.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Checks what the records hold after reading: which values stay empty, which get a default, and
// how outline points and shape kinds are told apart. Most tests read a whole document and look
// into the result, while one calls the records' own deserialize functions on a parsed value and
// compares the bare message, without a path. The shape test walks the shared table minimal_shapes
// and depends on its order matching ShapeKind.
TEST(Records, AbsentPaletteDiffersFromEmptyPalette) {
    auto none = read_recipe(R"({"title":"t"})");
    auto empty = read_recipe(R"({"title":"t","palette":[]})");
    ASSERT_TRUE(none && empty);
    // The palette is an optional list, so a missing key and an empty array must give different
    // results. Parameters and features are plain lists, and for them a missing key simply reads as
    // empty.
    EXPECT_FALSE(none->palette.has_value());
    ASSERT_TRUE(empty->palette.has_value());
    EXPECT_TRUE(empty->palette->empty());
}

TEST(Records, DocumentDefaults) {
    auto r = read_recipe(R"({"title":"t"})");
    ASSERT_TRUE(r);
    // A document that gives no version is read as version 2.
    EXPECT_EQ(r->version, 2u);
    EXPECT_EQ(r->title, "t");
    EXPECT_TRUE(r->parameters.empty());
    EXPECT_TRUE(r->features.empty());
}

TEST(Records, ParamRefWithOnlyParamScalesByOneAndAddsZero) {
    Shape s = read_shape(R"({"kind":"sphere","radius":{"param":"w"}})");
    const auto& ref = std::get<ParamRef>(std::get<Shape::Sphere>(s.value).radius.value);
    EXPECT_EQ(ref, (ParamRef{"w", 1.0, 0.0}));
}

TEST(Records, ParameterStepIsOptional) {
    auto r = read_recipe(
        R"({"title":"t","parameters":[{"id":"w","label":"Width","value":40,"min":10,"max":100}]})");
    ASSERT_TRUE(r);
    const Parameter& p = r->parameters.at(0);
    EXPECT_EQ(p.id, "w");
    EXPECT_EQ(p.label, "Width");
    EXPECT_EQ(p.value, 40.0);
    EXPECT_EQ(p.min, 10.0);
    EXPECT_EQ(p.max, 100.0);
    // A missing step stays empty instead of being filled with a default, so code that uses it has
    // to check for it first.
    EXPECT_FALSE(p.step.has_value());
}

TEST(Records, ArcObjectSkipsItsOtherKeys) {
    // The keys beside arc are skipped, whatever their value and whether they come before or after
    // it. The arc's own object is strict: an extra key inside it rules the point out.
    Shape s = read_shape(
        R"({"kind":"extrude","height":1,"outline":[
              {"note":"round end","arc":{"center":[1,2],"radius":3,"from":0,"to":90},"x":[]}]})");
    const auto& outline = std::get<Shape::Extrude>(s.value).outline;
    ASSERT_EQ(outline.size(), 1u);
    const auto& arc = std::get<Pt::Arc>(outline[0].value).arc;
    EXPECT_TRUE(is_numbers(arc.center, {1, 2}));
    EXPECT_TRUE(is_number(arc.radius, 3));
    EXPECT_TRUE(is_number(arc.from, 0));
    EXPECT_TRUE(is_number(arc.to, 90));
    EXPECT_FALSE(arc.segments.has_value());
}

TEST(Records, Failures) {
    const FailCase cases[] = {
        {R"({"version":3})", ".", "missing field `title`"},
        {R"({"title":"t","parameters":[{"id":"w","label":"W","value":1,"max":2}]})",
         "parameters[0]", "missing field `min`"},
        {R"({"title":"t","features":[{"id":"a","op":"union"}]})", "features[0].op",
         "unknown variant `union`, expected one of `add`, `cut`, `intersect`, `paint`, `blend`"},
        {R"({"title":"t","palette":[{"id":"a","name":"A","color":"#fff","colour":"x"}]})",
         "palette[0].colour",
         "unknown field `colour`, expected one of `id`, `name`, `color`, `material`"},
    };
    expect_failures(cases);
}

TEST(Records, PointsThatAreNeitherPairNorArcObject) {
    // A point is either exactly two scalars or an object with an arc key. The rows come close to
    // one form or the other: an arc's keys without the arc wrapper, an arc that lacks to, an arc
    // with the extra key sweep, an arc wrapped in an array, and a pair whose second element is not
    // a scalar.
    const char* const points[] = {
        "[1,2,3]",
        "[1]",
        "5",
        "null",
        R"({"center":[0,0],"radius":1,"from":0,"to":90})",
        R"({"arc":{"center":[0,0],"radius":1,"from":0}})",
        R"({"arc":{"center":[0,0],"radius":1,"from":0,"to":90,"sweep":1}})",
        R"([{"arc":{"center":[0,0],"radius":1,"from":0,"to":90}}])",
        R"(["x",true])",
    };
    for (const char* point : points) {
        // A valid point stands first, so the refusal can come only from the point under test.
        const std::string shape =
            std::string(R"({"kind":"extrude","height":1,"outline":[[0,0],)") + point + "]}";
        const FailCase rows[] = {
            {shape, "features[0].shape", "data did not match any variant of untagged enum Pt"}};
        expect_shape_failures(rows);
    }
}

// The shape table: every kind at its position, named by its name and, inside a group, by its
// position.
TEST(Records, ShapeKindsInPositionOrder) {
    // The counter ties three things together: the row in minimal_shapes, the numeric value of
    // ShapeKind and the number accepted as kind inside a group. A new or moved kind must change
    // them together, or the checks fail from that row on.
    std::size_t position = 0;
    for (const auto& k : minimal_shapes) {
        const std::string by_name =
            std::string(R"({"kind":")") + std::string(k.kind) + "\"," + std::string(k.keys) + "}";
        Shape s = read_shape(by_name);
        EXPECT_EQ(static_cast<std::size_t>(s.kind()), position) << by_name;
        EXPECT_EQ(name_of(s.kind()), k.kind);

        const std::string by_position =
            R"({"kind":)" + std::to_string(position) + "," + std::string(k.keys) + "}";
        auto r = read_recipe(in_group(by_position));
        ASSERT_TRUE(r) << by_position << ": " << r.error();
        const auto& group = std::get<Shape::Group>(r->features[0].shape->value);
        // Reading by number must give the same shape as reading by name, contents included and not
        // only the kind.
        EXPECT_EQ(*group.features[0].shape, s) << by_position;
        ++position;
    }
    // Guards against a table that is too short, which the loop alone would not notice. The valid
    // indices are therefore 0 to 26, and 27 is the first one refused in the next test.
    EXPECT_EQ(position, 27u);
}

// The records' own readers take a value as a group member's values are taken: buffered.
TEST(Records, BufferedReadersOfSingleRecords) {
    EXPECT_EQ(Shape::deserialize(parse(R"({"kind":27})")).error(),
              "invalid value: integer `27`, expected variant index 0 <= i < 27");
    // In array form the first element is the kind, here by its position 3, and the rest fill the
    // shape's keys in order, so the sphere gets radius 1.
    EXPECT_EQ(Shape::deserialize(parse(R"([3,1])"))->kind(), ShapeKind::Sphere);
    EXPECT_EQ(Feature::deserialize(parse("null")).error(),
              "invalid type: null, expected struct Feature");
    // A name from a value set can also be written as an object with that name as its key and an
    // empty object as its value.
    EXPECT_EQ(Feature::deserialize(parse(R"({"id":"a","op":{"cut":{}}})"))->op, Op::Cut);
    EXPECT_EQ(Edge::deserialize(parse(R"(["chamfer",1,2])")).error(),
              "invalid length 3, expected 2 elements in sequence");
    // An empty array is enough for Edges because its positions are optional; an Edge, by contrast,
    // needs both of its elements.
    EXPECT_EQ(Edges::deserialize(parse("[]")), Edges{});
    EXPECT_EQ(Scalar::deserialize(parse("[]")).error(),
              "data did not match any variant of untagged enum Scalar");
    EXPECT_TRUE(is_expression(*Scalar::deserialize(parse(R"("2*w")")), "2*w"));
    EXPECT_EQ(ScaleSpec::deserialize(parse("[1,2]")).error(),
              "data did not match any variant of untagged enum ScaleSpec");
    EXPECT_EQ(Pt::deserialize(parse("[1,2,3]")).error(),
              "data did not match any variant of untagged enum Pt");
}

TEST(Records, ValueSetNamesInPositionOrder) {
    // Each line samples one value set. The name must be the spelling used in JSON, since the
    // readers' messages list the same words, as with blend at the end of the list for op.
    EXPECT_EQ(name_of(Op::Blend), "blend");
    EXPECT_EQ(name_of(Axis::Y), "y");
    EXPECT_EQ(name_of(TextAlign::Center), "center");
    EXPECT_EQ(name_of(EdgeKind::Chamfer), "chamfer");
    EXPECT_EQ(name_of(GridAxes::Yz), "yz");
    EXPECT_EQ(name_of(SpringEnds::Open), "open");
    EXPECT_EQ(name_of(ThreadProfile::Trapezoid), "trapezoid");
    EXPECT_EQ(name_of(PatternKind::Polar), "polar");
    EXPECT_EQ(name_of(ShapeKind::Profile), "profile");
}

}  // namespace
}  // namespace quillmere::recipe::testing
