// Shapes compiled into the kernel's shape objects: the dispatch, the solid primitives, groups
// and imported meshes; the other kinds' arms have files of their own. Each arm resolves its
// fields in a fixed order (the first failure is returned as it is) and writes `kind` first,
// then its keys in their fixed order; an optional value the recipe leaves out is not written,
// so the kernel's default applies.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "shape_parts.hpp"

namespace quillmere::recipe {
namespace {

using namespace shape;

// Turns one shape of the recipe into the kernel's object for it. compile_shape builds a compiler
// for a single std::visit, which picks the overload for the alternative held. An arm reads its
// numbers through the eval helpers, hands the first error back through `pass`, and returns its
// object only once all of them resolved. Kinds that are just a list of measurements share
// `measures` or `sized`. A group sends its members to compile_feature_ops with the same tally and
// member context, and the kinds from Polygon to Text go to free functions that get the parameters
// alone.
class ShapeCompiler {
  public:
    ShapeCompiler(const CompileContext& context, FeatureTally& tally, const MemberContext& members)
        : context_(context), params_(context.params), tally_(tally), members_(members) {}

    Result operator()(const Shape::Box& s) {
        auto size = eval_triple(params_, s.size, "size");
        if (!size) return pass(size);
        auto bevel = eval_optional(params_, s.bevel, "bevel");
        if (!bevel) return pass(bevel);
        const auto [x, y, z] = *size;
        // The height z is shared by the top and bottom edges, and half the smaller footprint side
        // caps every edge size and the corner radius. A 20 x 10 x 5 box therefore allows sizes
        // below 5 whose top and bottom sum is at most 5.
        auto edges = compile_edges(params_, s.edges, s.corners, {z, true, std::min(x, y) / 2});
        if (!edges) return pass(edges);
        // A bevel of 0 counts as no bevel, but corners count as soon as they are given, even as 0,
        // because this tests presence and not value. Bevel 1 with corners 0 is refused.
        if (bevel->value_or(0) > 0 && (edges->edges || edges->corners)) {
            return fail("a box takes either bevel or edges and corners");
        }
        Value o = object_of(ShapeKind::Box);
        o.add("size", numbers(*size));
        // Unlike the optional keys elsewhere, bevel is written even when the recipe leaves it out,
        // as 0.
        o.add("bevel", bevel->value_or(0));
        add_edges(o, *edges, true);
        return o;
    }

    Result operator()(const Shape::Cylinder& s) {
        auto radius = eval_expression(params_, s.radius, "radius");
        if (!radius) return pass(radius);
        auto height = eval_expression(params_, s.height, "height");
        if (!height) return pass(height);
        // The radius is already half the width, so it is passed undivided: with radius 5 an edge
        // size must stay below 5. Edges are resolved before segments, so an edge error is the one
        // reported when both are bad.
        auto edges = compile_edges(params_, s.edges, std::nullopt, {*height, true, *radius});
        if (!edges) return pass(edges);
        auto segments = eval_segments(params_, s.segments);
        if (!segments) return pass(segments);
        Value o = object_of(ShapeKind::Cylinder);
        o.add("radius", *radius);
        o.add("height", *height);
        add_optional(o, "segments", *segments);
        add_edges(o, *edges, false);
        return o;
    }

    Result operator()(const Shape::Cone& s) {
        // The order of this list is both the order of evaluation, and so of errors, and the order
        // of the keys written.
        return measures(ShapeKind::Cone, {{"r1", &s.r1}, {"r2", &s.r2}, {"height", &s.height}},
                        &s.segments);
    }
    Result operator()(const Shape::Sphere& s) {
        return measures(ShapeKind::Sphere, {{"radius", &s.radius}});
    }
    Result operator()(const Shape::Halfsphere& s) {
        return measures(ShapeKind::Halfsphere, {{"radius", &s.radius}});
    }
    Result operator()(const Shape::Torus& s) {
        return measures(ShapeKind::Torus, {{"major", &s.major}, {"minor", &s.minor}});
    }
    Result operator()(const Shape::Paraboloid& s) {
        return measures(ShapeKind::Paraboloid, {{"radius", &s.radius}, {"height", &s.height}},
                        &s.segments);
    }

    Result operator()(const Shape::Ellipsoid& s) {
        // The null pointer says that the kind has no segment count at all, which differs from one
        // the recipe left out.
        return sized(ShapeKind::Ellipsoid, "radii", s.radii, nullptr);
    }
    Result operator()(const Shape::Wedge& s) {
        return sized(ShapeKind::Wedge, "size", s.size, nullptr);
    }
    Result operator()(const Shape::Roof& s) {
        return sized(ShapeKind::Roof, "size", s.size, nullptr);
    }
    Result operator()(const Shape::Roundroof& s) {
        return sized(ShapeKind::Roundroof, "size", s.size, &s.segments);
    }

    Result operator()(const Shape::Capsule& s) {
        auto from = eval_triple(params_, s.from, "from");
        if (!from) return pass(from);
        auto to = eval_triple(params_, s.to, "to");
        if (!to) return pass(to);
        auto radius = eval_expression(params_, s.radius, "radius");
        if (!radius) return pass(radius);
        Value o = object_of(ShapeKind::Capsule);
        o.add("from", numbers(*from));
        o.add("to", numbers(*to));
        o.add("radius", *radius);
        return o;
    }

    Result operator()(const Shape::Tube& s) {
        // Wall and height come first because the edge check needs them. Radius is resolved after
        // the edges, yet it is written as the first key after `kind`.
        auto wall = eval_expression(params_, s.wall, "wall");
        if (!wall) return pass(wall);
        auto height = eval_expression(params_, s.height, "height");
        if (!height) return pass(height);
        // The rim of a tube is only as wide as its wall, so a wall of 4 limits edge sizes to below
        // 2, whatever the radius.
        auto edges = compile_edges(params_, s.edges, std::nullopt, {*height, true, *wall / 2});
        if (!edges) return pass(edges);
        auto radius = eval_expression(params_, s.radius, "radius");
        if (!radius) return pass(radius);
        auto segments = eval_segments(params_, s.segments);
        if (!segments) return pass(segments);
        Value o = object_of(ShapeKind::Tube);
        o.add("radius", *radius);
        o.add("wall", *wall);
        o.add("height", *height);
        add_optional(o, "segments", *segments);
        add_edges(o, *edges, false);
        return o;
    }

    Result operator()(const Shape::Pyramid& s) {
        auto height = eval_expression(params_, s.height, "height");
        if (!height) return pass(height);
        // Exactly one complete form must be given. Mixing them, such as base with sides, or giving
        // sides without radius, makes both flags false and fails.
        const bool rectangular = s.base && !s.sides && !s.radius;
        const bool regular = !s.base && s.sides && s.radius;
        if (!rectangular && !regular) {
            return fail("a pyramid needs `base` [x, y], or `sides` and `radius`");
        }
        // The object is started early because each branch adds its own keys; if a later number
        // fails, it is simply dropped with the return.
        Value o = object_of(ShapeKind::Pyramid);
        if (rectangular) {
            auto base = eval_pair(params_, *s.base, "base");
            if (!base) return pass(base);
            o.add("base", numbers(*base));
        } else {
            auto sides = eval_polygon_count(params_, *s.sides, "sides");
            if (!sides) return pass(sides);
            auto radius = eval_expression(params_, *s.radius, "radius");
            if (!radius) return pass(radius);
            o.add("sides", *sides);
            o.add("radius", *radius);
        }
        o.add("height", *height);
        return o;
    }

    Result operator()(const Shape::Group& s) {
        Value o = object_of(ShapeKind::Group);
        // `steps` refers to the array already stored inside `o`, so the pushes below land there
        // and nothing has to be copied back.
        Value& steps = o.add("steps", Value::array());
        for (const Feature& member : s.features) {
            auto step = compile_feature_ops(context_, member, tally_, members_);
            if (!step) return pass(step);
            // A member can succeed and still yield no step; it is skipped. If that holds for all
            // of them, or the group is empty, `steps` is written as an empty array.
            if (*step) steps.push(std::move(**step));
        }
        return o;
    }

    Result operator()(const Shape::Mesh& s) {
        if (!is_asset_id(s.asset)) {
            return fail(fmt::format("`{}` is not an imported model id", s.asset));
        }
        tl::json::Array paint;
        paint.reserve(s.paint.size());
        for (const std::string& color : s.paint) {
            // Colors become palette indexes in the order given, duplicates included, and one color
            // that cannot be resolved fails the whole mesh.
            auto index = palette_index(context_, color);
            if (!index) return pass(index);
            paint.emplace_back(*index);
        }
        Value o = object_of(ShapeKind::Mesh);
        o.add("asset", string_to_value(s.asset));
        if (!paint.empty()) o.add("paint", Value(std::move(paint)));
        return o;
    }

    // These calls find free functions of namespace `shape` through the using directive. A member
    // of this class with the same name, say `gear`, would hide the free one.
    Result operator()(const Shape::Polygon& s) { return polygon(params_, s); }
    Result operator()(const Shape::Star& s) { return star(params_, s); }
    Result operator()(const Shape::Extrude& s) { return extrude(params_, s); }
    Result operator()(const Shape::Profile& s) { return profile(params_, s); }
    Result operator()(const Shape::Revolve& s) { return revolve(params_, s); }
    Result operator()(const Shape::Loft& s) { return loft(params_, s); }
    Result operator()(const Shape::Sweep& s) { return sweep(params_, s); }
    Result operator()(const Shape::Gear& s) { return gear(params_, s); }
    Result operator()(const Shape::Thread& s) { return thread(params_, s); }
    Result operator()(const Shape::Spring& s) { return spring(params_, s); }
    Result operator()(const Shape::Text& s) { return text(params_, s); }

  private:
    // Holds only pointers into the shape being visited, so a list of fields must not outlive the
    // call it is written in.
    struct Field {
        const char* key;  // also the label
        const Scalar* value;
    };

    // Plain measurements in order, then the optional segment count.
    Result measures(ShapeKind kind, std::initializer_list<Field> fields,
                    const std::optional<Scalar>* segments = nullptr) {
        // Room for four fields, with no check on the list's length. The longest one passed, the
        // cone's, has three; enlarge this before passing more than four.
        double values[4];
        std::size_t n = 0;
        for (const Field& f : fields) {
            auto v = eval_expression(params_, *f.value, f.key);
            if (!v) return pass(v);
            values[n++] = *v;
        }
        // Stays empty both when the kind has no segments (null pointer) and when the recipe omits
        // them (empty optional), and then no key is written.
        std::optional<double> count;
        if (segments) {
            auto v = eval_segments(params_, *segments);
            if (!v) return pass(v);
            count = *v;
        }
        Value o = object_of(kind);
        // The second pass walks the same list from the start, so each value meets the key it was
        // evaluated for.
        n = 0;
        for (const Field& f : fields) o.add(f.key, values[n++]);
        add_optional(o, "segments", count);
        return o;
    }

    // Three numbers under one key, then the optional segment count.
    Result sized(ShapeKind kind, const char* key, const Vec3& size,
                 const std::optional<Scalar>* segments) {
        auto v = eval_triple(params_, size, key);
        if (!v) return pass(v);
        std::optional<double> count;
        if (segments) {
            auto c = eval_segments(params_, *segments);
            if (!c) return pass(c);
            count = *c;
        }
        Value o = object_of(kind);
        o.add(key, numbers(*v));
        add_optional(o, "segments", count);
        return o;
    }

    // The members are references, so a compiler must not outlive the arguments of compile_shape.
    const CompileContext& context_;
    const ParamValues& params_;
    // The only member that is not const: compiling a group may change the caller's tally.
    FeatureTally& tally_;
    const MemberContext& members_;
};

}  // namespace

std::expected<tl::json::Value, std::string> compile_shape(const CompileContext& context,
                                                          const Shape& shape, FeatureTally& tally,
                                                          const MemberContext& members) {
    // std::visit needs an overload for every alternative, so a new shape kind does not build until
    // it has an arm above.
    return std::visit(ShapeCompiler(context, tally, members), shape.value);
}

}  // namespace quillmere::recipe
