// A recipe of every shape kind, with parameters, palette, patterns, numbers in their three
// forms, references, arcs and nested groups, read from end to end.
#include <fstream>
#include <sstream>

#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Reads one fixture file whole and parses it. A parse failure is recorded with ADD_FAILURE, which
// does not stop the test, and an empty Recipe comes back, so the caller has to check the number of
// features before it indexes them.
Recipe read_data(const char* name) {
    std::ifstream in(std::string(QM_RECIPE_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    auto r = read_recipe(text.str());
    if (!r) {
        ADD_FAILURE() << name << ": " << r.error();
        return {};
    }
    // *r is an lvalue, so without the move the whole recipe would be copied.
    return std::move(*r);
}

// Gives the shape of feature i as kind V, by reference into r, which must outlive the result. at()
// throws for an index out of range and std::get for a shape of another kind. An empty shape is not
// checked here; the loop over the kinds asserts that first.
template <class V>
const V& shape_at(const Recipe& r, std::size_t i) {
    return std::get<V>(r.features.at(i).shape->value);
}

TEST(EveryKind, ReadsFromEndToEnd) {
    const Recipe r = read_data("every_kind.json");
    // 27 kinds plus the closing blend feature. This must be an ASSERT: after a failed read the
    // recipe is empty, and lines below index it with [].
    ASSERT_EQ(r.features.size(), 28u);
    EXPECT_EQ(r.version, 3u);
    EXPECT_EQ(r.title, "Every kind");
    ASSERT_TRUE(r.palette);
    EXPECT_EQ(r.palette->at(1), (Filament{"red", "Red", "#ff0000", "PLA"}));
    EXPECT_EQ(r.parameters.at(0), (Parameter{"w", "Width", 40, 10, 100, 1}));
    EXPECT_EQ(r.parameters.at(1), (Parameter{"h", "Height", 12.5, 1, 50, std::nullopt}));

    // One feature per kind, in position order, each with the kind's name as its id.
    for (std::size_t i = 0; i < 27; ++i) {
        ASSERT_TRUE(r.features[i].shape) << i;
        // The fixture's order is the numeric order of ShapeKind, so a kind inserted in the middle
        // shifts the index in the shape_at calls for all later kinds.
        EXPECT_EQ(static_cast<std::size_t>(r.features[i].shape->kind()), i);
        EXPECT_EQ(r.features[i].id, name_of(r.features[i].shape->kind()));
    }

    const auto& box = shape_at<Shape::Box>(r, 0);
    EXPECT_TRUE(is_expression(box.size[0], "w"));
    // A reference holds a name, a factor and an offset, and reading does not resolve it: this one
    // stands for h * 1 + 0.
    EXPECT_EQ(std::get<ParamRef>(box.size[2].value), (ParamRef{"h", 1, 0}));
    EXPECT_EQ(box.edges,
              (Edges{Edge{EdgeKind::Fillet, Scalar{1.0}}, Edge{EdgeKind::Chamfer, Scalar{0.5}}}));
    const Feature& first = r.features[0];
    EXPECT_EQ(first.color, "main");
    EXPECT_TRUE(is_expression((*first.at)[2], "h/2"));
    // scale holds either one number, as here, or a Vec3, as in feature 4.
    EXPECT_TRUE(is_number(std::get<Scalar>(first.scale->value), 2));
    EXPECT_TRUE(is_numbers(std::get<Pattern::Linear>(first.pattern->value).step, {50, 0, 0}));

    // Here the first slot is empty and the second filled: a lone edge must keep its slot.
    EXPECT_EQ(shape_at<Shape::Cylinder>(r, 1).edges,
              (Edges{std::nullopt, Edge{EdgeKind::Fillet, Scalar{1.0}}}));
    EXPECT_EQ(r.features[1].op, Op::Cut);
    EXPECT_EQ(r.features[1].mirror, (std::vector<Axis>{Axis::X, Axis::Y}));
    EXPECT_EQ(r.features[1].mirrorX, true);
    EXPECT_TRUE(is_number(shape_at<Shape::Cone>(r, 2).segments, 32));
    EXPECT_TRUE(r.features[2].hidden);
    // With w = 40 this reference would resolve to 40 * 0.25 + 1 = 11.
    EXPECT_EQ(std::get<ParamRef>(shape_at<Shape::Sphere>(r, 3).radius.value),
              (ParamRef{"w", 0.25, 1}));
    EXPECT_TRUE(is_numbers(shape_at<Shape::Ellipsoid>(r, 4).radii, {3, 4, 5}));
    EXPECT_TRUE(is_expression(std::get<Vec3>(r.features[4].scale->value)[2], "k"));
    const auto& polar = std::get<Pattern::Polar>(r.features[5].pattern->value);
    EXPECT_TRUE(is_number(polar.angle, 180) && is_numbers(*polar.center, {0, 0}));
    EXPECT_TRUE(is_numbers(shape_at<Shape::Capsule>(r, 6).to, {0, 0, 10}));

    const auto& outline = shape_at<Shape::Extrude>(r, 7).outline;
    // Guards the unchecked outline[2] and outline[3] below.
    ASSERT_EQ(outline.size(), 4u);
    const auto& arc = std::get<Pt::Arc>(outline[2].value).arc;
    EXPECT_TRUE(is_number(arc.from, -90) && is_number(arc.segments, 16));
    // An outline point is an arc or a plain pair. The second number of this pair stands for 2 * h
    // + 1, which is 26 for h = 12.5.
    EXPECT_EQ(std::get<ParamRef>(std::get<Vec2>(outline[3].value)[1].value), (ParamRef{"h", 2, 1}));

    const auto& loft = shape_at<Shape::Loft>(r, 8);
    EXPECT_EQ(loft.subdivision, 1);
    EXPECT_TRUE(is_number(loft.rings.at(1).z, 5));
    EXPECT_TRUE(is_number(shape_at<Shape::Revolve>(r, 9).segments, 64));
    EXPECT_EQ(shape_at<Shape::Sweep>(r, 10).sections.size(), 2u);
    EXPECT_TRUE(is_numbers(shape_at<Shape::Roof>(r, 12).size, {10, 20, 5}));
    EXPECT_TRUE(is_number(shape_at<Shape::Roundroof>(r, 13).segments, 24));
    EXPECT_TRUE(is_number(shape_at<Shape::Halfsphere>(r, 14).radius, 8));
    EXPECT_EQ(shape_at<Shape::Polygon>(r, 15).edges, Edges{});
    EXPECT_TRUE(is_number(shape_at<Shape::Star>(r, 16).corners, 0.5));
    EXPECT_TRUE(is_number(shape_at<Shape::Tube>(r, 17).wall, 1));
    EXPECT_TRUE(is_numbers(*shape_at<Shape::Pyramid>(r, 18).base, {20, 30}));
    // The optional stays empty after reading; no default is filled in.
    EXPECT_FALSE(shape_at<Shape::Paraboloid>(r, 19).segments);
    EXPECT_TRUE(is_number(shape_at<Shape::Gear>(r, 20).backlash, 0.1));
    const auto& thread = shape_at<Shape::Thread>(r, 21);
    EXPECT_TRUE(thread.internal);
    EXPECT_EQ(thread.profile, ThreadProfile::Iso);
    EXPECT_FALSE(thread.clearance);
    EXPECT_EQ(shape_at<Shape::Spring>(r, 22).ends, SpringEnds::Ground);
    const auto& text = shape_at<Shape::Text>(r, 23);
    EXPECT_EQ(text.align, TextAlign::Center);
    EXPECT_EQ(text.font, "Sans");
    EXPECT_EQ(r.features[23].op, Op::Paint);

    const auto& group = shape_at<Shape::Group>(r, 24);
    ASSERT_EQ(group.features.size(), 2u);
    const Feature& post = group.features[0];
    EXPECT_EQ(post.shape->kind(), ShapeKind::Cylinder);
    EXPECT_EQ(std::get<Pattern::Grid>(post.pattern->value).axes, GridAxes::Xz);
    const Feature& lid = group.features[1];
    EXPECT_EQ(lid.name, "Lid");
    // A group inside a group: the lid's own shape is a Group, so its feature is two levels down.
    const auto& inner = std::get<Shape::Group>(lid.shape->value).features.at(0);
    EXPECT_EQ(inner.id, "inner");
    EXPECT_EQ(inner.shape->kind(), ShapeKind::Sphere);

    EXPECT_EQ(shape_at<Shape::Mesh>(r, 25).paint, (std::vector<std::string>{"main", "red"}));
    EXPECT_TRUE(r.features[25].object);
    EXPECT_TRUE(is_numbers(*shape_at<Shape::Profile>(r, 26).size, {30, 10}));
    EXPECT_TRUE(r.features[26].locked);

    // The one feature without a shape. It is read directly, since shape_at would dereference the
    // empty shape.
    const Feature& blend = r.features[27];
    EXPECT_EQ(blend.op, Op::Blend);
    EXPECT_FALSE(blend.shape);
    EXPECT_TRUE(is_number(blend.voxel, 0.4));
    EXPECT_TRUE(is_expression(*blend.smooth, "passes"));
}

}  // namespace
}  // namespace quillmere::recipe::testing
