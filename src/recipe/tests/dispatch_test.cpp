// The shape dispatch on `kind`, the value names, and the edge treatments.
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Checks how a shape's kind selects its reader, how value names such as an operation or an edge
// kind are read from a string or a one-entry object, and how edge treatments are read. Rows put a
// JSON fragment into a recipe, then compare the parsed value or the path and message of the
// failure. The same fragment can fail with another path or wording at the top level than inside a
// group, where the shape is buffered first, so the wrapper a row uses is part of what it tests.
constexpr std::string_view all_kinds =
    "one of `box`, `cylinder`, `cone`, `sphere`, `ellipsoid`, `torus`, `capsule`, `extrude`, "
    "`loft`, `revolve`, `sweep`, `wedge`, `roof`, `roundroof`, `halfsphere`, `polygon`, "
    "`star`, `tube`, `pyramid`, `paraboloid`, `gear`, `thread`, `spring`, `text`, `group`, "
    "`mesh`, `profile`";

// In an object the kind may stand at either place, but in an array it comes first and the
// remaining entries fill the fields in order. The cylinder has two different numbers, 5 and 10, so
// that swapped fields would be noticed.
TEST(ShapeDispatch, KindAnywhereOrFirstInTheArray) {
    const Shape sphere = read_shape(R"({"kind":"sphere","radius":5})");
    EXPECT_EQ(read_shape(R"({"radius":5,"kind":"sphere"})"), sphere);
    EXPECT_EQ(read_shape(R"(["sphere",5])"), sphere);
    EXPECT_TRUE(is_number(std::get<Shape::Sphere>(sphere.value).radius, 5));

    const Shape cylinder = read_shape(R"(["cylinder",5,10])");
    const auto& c = std::get<Shape::Cylinder>(cylinder.value);
    EXPECT_TRUE(is_number(c.radius, 5));
    EXPECT_TRUE(is_number(c.height, 10));
}

TEST(ShapeDispatch, Failures) {
    // Names match exactly, so `Box` is as unknown as `ball`. The list in the message follows the
    // order of all_kinds, which is also the order that positions count in.
    const std::string unknown = "unknown variant `ball`, expected " + std::string(all_kinds);
    const FailCase shapes[] = {
        {R"({"radius":5})", "features[0].shape", "missing field `kind`"},
        {"[]", "features[0].shape", "missing field `kind`"},
        {R"("sphere")", "features[0].shape",
         "invalid type: string \"sphere\", expected internally tagged enum Shape"},
        {"5", "features[0].shape",
         "invalid type: integer `5`, expected internally tagged enum Shape"},
        {"true", "features[0].shape",
         "invalid type: boolean `true`, expected internally tagged enum Shape"},
    };
    // These rows hold bare shapes, while the next table holds whole recipes, because there the
    // place of the shape decides the result.
    expect_shape_failures(shapes);

    // A failure read from the tree points at the kind itself, as shape.kind or shape[0]. Inside a
    // group the path stops at the outer features[0].shape. The wording differs too: a null kind is
    // `unit value` at the top level and `null` in a group, so neither row can stand in for the
    // other. With 27 kinds the last valid position is 26, which makes 27 the first one refused.
    const FailCase documents[] = {
        // At the top level the kind is read from the tree: its failure is recorded at the kind.
        {top_level(R"({"kind":"ball","radius":5})"), "features[0].shape.kind", unknown},
        {top_level(R"({"kind":"Box","size":[1,2,3]})"), "features[0].shape.kind",
         "unknown variant `Box`, expected " + std::string(all_kinds)},
        {top_level(R"({"kind":3,"radius":5})"), "features[0].shape.kind",
         "invalid type: integer `3`, expected variant identifier"},
        {top_level(R"({"radius":5,"kind":null})"), "features[0].shape.kind",
         "invalid type: unit value, expected variant identifier"},
        {top_level(R"([3,5])"), "features[0].shape[0]",
         "invalid type: integer `3`, expected variant identifier"},
        {top_level(R"(["ball",5])"), "features[0].shape[0]", unknown},
        // Inside a group the whole shape is buffered; a position selects a kind there.
        {in_group(R"({"kind":"ball","radius":5})"), "features[0].shape", unknown},
        {in_group(R"({"kind":27})"), "features[0].shape",
         "invalid value: integer `27`, expected variant index 0 <= i < 27"},
        {in_group(R"({"kind":-1})"), "features[0].shape",
         "invalid type: integer `-1`, expected variant identifier"},
        {in_group(R"({"kind":3.0,"radius":1})"), "features[0].shape",
         "invalid type: floating point `3.0`, expected variant identifier"},
        {in_group(R"({"kind":null})"), "features[0].shape",
         "invalid type: null, expected variant identifier"},
        {in_group(R"([27])"), "features[0].shape",
         "invalid value: integer `27`, expected variant index 0 <= i < 27"},
        // The kind is read when met, before the kind's reader sees the rest.
        {in_group(R"({"zz":1,"kind":"ball"})"), "features[0].shape", unknown},
    };
    expect_failures(documents);
}

// Positions count from 0 in the order of all_kinds: 0 is box, 1 cylinder, 2 cone and 3 sphere.
// Reordering the kinds would therefore change what such a recipe means. At the top level the same
// number 3 is refused, as the failure table shows.
TEST(ShapeDispatch, PositionsSelectKindsInsideGroups) {
    auto r = read_recipe(in_group(R"({"kind":3,"radius":5})"));
    ASSERT_TRUE(r) << r.error();
    const auto& member = std::get<Shape::Group>(r->features[0].shape->value).features[0];
    EXPECT_EQ(member.shape->kind(), ShapeKind::Sphere);
    auto array = read_recipe(in_group(R"([1,5,10])"));
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(std::get<Shape::Group>(array->features[0].shape->value).features[0].shape->kind(),
              ShapeKind::Cylinder);
}

// Reads the edges by way of a complete cylinder. A shape of another kind would give nullopt, just
// as a cylinder without edges does, so callers compare with an Edges value, which neither case can
// equal.
std::optional<Edges> edges_of(std::string_view edges) {
    Shape s = read_shape(std::string(R"({"kind":"cylinder","radius":1,"height":1,"edges":)") +
                         std::string(edges) + "}");
    const auto* c = std::get_if<Shape::Cylinder>(&s.value);
    return c ? c->edges : std::nullopt;
}

TEST(ValueNames, StringOrOneEntryObject) {
    // Edges holds the top first and the bottom second. The plain name, the name with null and the
    // name with {} must give this same value; {} is accepted for an edge kind although a top-level
    // operation refuses it.
    const Edges fillet{Edge{EdgeKind::Fillet, Scalar{1.0}}, std::nullopt};
    EXPECT_EQ(edges_of(R"({"top":{"kind":"fillet","size":1}})"), fillet);
    EXPECT_EQ(edges_of(R"({"top":{"kind":{"fillet":null},"size":1}})"), fillet);
    EXPECT_EQ(edges_of(R"({"top":{"kind":{"fillet":{}},"size":1}})"), fillet);

    // A recipe that does not read is recorded with its text and gives nullopt, so the comparison
    // fails as well but the rows after it still run.
    auto op_of = [](std::string_view feature) -> std::optional<Op> {
        auto r = read_recipe(with_feature(feature));
        if (!r) {
            ADD_FAILURE() << feature << ": " << r.error();
            return std::nullopt;
        }
        return r->features.at(0).op;
    };
    EXPECT_EQ(op_of(R"({"id":"a","op":{"cut":null}})"), Op::Cut);
    // A repeated key is one entry.
    EXPECT_EQ(op_of(R"({"id":"a","op":{"cut":null,"cut":null}})"), Op::Cut);
    // A group member's names are buffered, where {} is empty too.
    auto group = read_recipe(top_level(
        R"({"kind":"group","features":[{"id":"m","op":{"paint":{}},"mirror":[{"y":{}}]}]})"));
    ASSERT_TRUE(group) << group.error();
    // The outer feature holds the group as its shape; the names under test belong to the member
    // inside it.
    const Feature& m = std::get<Shape::Group>(group->features[0].shape->value).features[0];
    EXPECT_EQ(m.op, Op::Paint);
    EXPECT_EQ(m.mirror, std::vector<Axis>{Axis::Y});
}

TEST(ValueNames, Failures) {
    // Places the text under test as the kind of the top edge and keeps the rest valid, so that the
    // kind alone can cause the failure.
    auto edge = [](std::string_view kind) {
        return std::string(R"({"kind":"cylinder","radius":1,"height":1,"edges":{"top":{"kind":)") +
               std::string(kind) + R"(,"size":1}}})";
    };
    // The value beside a name must be empty: 1 and [] are refused, and so is an object with no
    // entry or with two different ones. An unknown name gives the same message in both forms. The
    // path ends at the shape and does not name the edge.
    const FailCase shapes[] = {
        {edge(R"({"fillet":1})"), "features[0].shape", "invalid type: integer `1`, expected unit"},
        {edge(R"({"fillet":[]})"), "features[0].shape", "invalid type: sequence, expected unit"},
        {edge("{}"), "features[0].shape", "invalid value: map, expected map with a single key"},
        {edge(R"({"fillet":null,"chamfer":null})"), "features[0].shape",
         "invalid value: map, expected map with a single key"},
        {edge("1"), "features[0].shape", "invalid type: integer `1`, expected string or map"},
        {edge("null"), "features[0].shape", "invalid type: null, expected string or map"},
        {edge(R"("round")"), "features[0].shape",
         "unknown variant `round`, expected `fillet` or `chamfer`"},
        {edge(R"({"round":null})"), "features[0].shape",
         "unknown variant `round`, expected `fillet` or `chamfer`"},
        {edge(R"("Fillet")"), "features[0].shape",
         "unknown variant `Fillet`, expected `fillet` or `chamfer`"},
    };
    expect_shape_failures(shapes);

    // A feature's own fields are read from the tree, so the path reaches the field and even the
    // list entry, as in mirror[1]. Here {"add":{}} is refused because {} is a map and not a unit,
    // whereas {"paint":{}} in a buffered group member is accepted.
    const FailCase features[] = {
        {with_feature(R"({"id":"a","op":{"add":{}}})"), "features[0].op",
         "invalid type: map, expected unit"},
        {with_feature(R"({"id":"a","op":5})"), "features[0].op",
         "invalid type: integer `5`, expected string or map"},
        {with_feature(R"({"id":"a","op":null})"), "features[0].op",
         "invalid type: unit value, expected string or map"},
        {with_feature(R"({"id":"a","op":{"add":null,"cut":null}})"), "features[0].op",
         "invalid value: map, expected map with a single key"},
        {with_feature(R"({"id":"a","op":{"union":null}})"), "features[0].op",
         "unknown variant `union`, expected one of `add`, `cut`, `intersect`, `paint`, `blend`"},
        {with_feature(R"({"id":"a","op":"add","mirror":["x",{"y":{}}]})"), "features[0].mirror[1]",
         "invalid type: map, expected unit"},
    };
    expect_failures(features);
}

// An empty object, an empty array and a null top all give an Edges with neither treatment. That is
// a value and differs from nullopt, which stands for edges that were left out.
TEST(EdgeTreatments, EdgeAndEdgesForms) {
    EXPECT_EQ(edges_of("{}"), Edges{});
    EXPECT_EQ(edges_of(R"({"top":null})"), Edges{});
    EXPECT_EQ(edges_of("[]"), Edges{});
    // The members are written bottom first here, yet the result has the top first: the object form
    // goes by name.
    EXPECT_EQ(
        edges_of(R"({"bottom":{"kind":"chamfer","size":0.5},"top":{"kind":"fillet","size":"r"}})"),
        (Edges{Edge{EdgeKind::Fillet, Scalar{Scalar::Expression{"r"}}},
               Edge{EdgeKind::Chamfer, Scalar{0.5}}}));
    // The array form goes by position, top and then bottom, so null is needed to skip the top.
    EXPECT_EQ(edges_of(R"([null,{"kind":"chamfer","size":0.5}])"),
              (Edges{std::nullopt, Edge{EdgeKind::Chamfer, Scalar{0.5}}}));
    // An array that ends early leaves the bottom empty. The inner array is one edge, its kind
    // followed by its size.
    EXPECT_EQ(edges_of(R"([["fillet",2]])"),
              (Edges{Edge{EdgeKind::Fillet, Scalar{2.0}}, std::nullopt}));
    EXPECT_EQ(edges_of(R"({"top":{"size":1,"kind":"chamfer"}})"),
              (Edges{Edge{EdgeKind::Chamfer, Scalar{1.0}}, std::nullopt}));
}

// An edge needs both its fields, so an array of one entry fails, while the list of edges may be
// short but not longer than two.
TEST(EdgeTreatments, Failures) {
    auto with_edges = [](std::string_view edges) {
        return std::string(R"({"kind":"cylinder","radius":1,"height":1,"edges":)") +
               std::string(edges) + "}";
    };
    // When both fields are missing, `kind` is the one named, so the order of the fields shows in
    // the message. A null size does not count as missing: it is tried as a scalar and fails with
    // the scalar's message.
    const FailCase shapes[] = {
        {with_edges(R"({"top":{"kind":"fillet"}})"), "features[0].shape", "missing field `size`"},
        {with_edges(R"({"top":{}})"), "features[0].shape", "missing field `kind`"},
        {with_edges(R"({"top":{"kind":"fillet","size":1,"angle":45}})"), "features[0].shape",
         "unknown field `angle`, expected `kind` or `size`"},
        {with_edges(R"({"top":["fillet"]})"), "features[0].shape",
         "invalid length 1, expected struct Edge with 2 elements"},
        {with_edges(R"({"top":[]})"), "features[0].shape",
         "invalid length 0, expected struct Edge with 2 elements"},
        {with_edges(R"({"top":{"kind":"fillet","size":null}})"), "features[0].shape",
         "data did not match any variant of untagged enum Scalar"},
        {with_edges(R"({"left":null})"), "features[0].shape",
         "unknown field `left`, expected `top` or `bottom`"},
        {with_edges("[null,null,null]"), "features[0].shape",
         "invalid length 3, expected 2 elements in sequence"},
        {with_edges(R"("fillet")"), "features[0].shape",
         "invalid type: string \"fillet\", expected struct Edges"},
        {with_edges(R"({"top":"fillet"})"), "features[0].shape",
         "invalid type: string \"fillet\", expected struct Edge"},
    };
    expect_shape_failures(shapes);
}

}  // namespace
}  // namespace quillmere::recipe::testing
