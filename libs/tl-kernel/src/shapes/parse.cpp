// Shape objects by kind: each kind's keys read in the order of its table, then its builder,
// then the check every built shape passes.
#include <functional>

#include "../json_lookup.hpp"
#include "tl-kernel/edges.hpp"
#include "tl-kernel/generators.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/text.hpp"

namespace tl::kernel {
namespace {

using solid::Solid;
using Builder = ShapeResult<Solid> (*)(const json::Value&, const ShapeOptions&);

// Unwraps a reader's value or returns its sentence from the enclosing builder.
#define QM_READ(name, expression)                                             \
    auto name##_read = (expression);                                          \
    if (!name##_read) return std::unexpected(std::move(name##_read.error())); \
    const auto& name = *name##_read

// A box without edge treatment goes to box_solid, which takes the bevel; one with treatment is
// extruded from its rectangle instead. The two cannot be combined.
ShapeResult<Solid> box(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(size, read_vec3(shape, "size"));
    QM_READ(bevel, read_optional_number(shape, "bevel"));
    QM_READ(edges, read_edge_settings(shape, options));
    const double b = bevel.value_or(0);
    if (!edges.has_treatment()) return box_solid(size[0], size[1], size[2], b);
    // Only a positive bevel conflicts with edge treatment; an explicit bevel of 0 is accepted
    // alongside it.
    if (b > 0) return std::unexpected("a box takes either bevel or edges and corners");
    // This path bypasses box_solid, so the dimensions are checked here before the rectangle is
    // made from them.
    if (auto checked = check_dimensions({size[0], size[1], size[2]}); !checked)
        return std::unexpected(std::move(checked.error()));
    return extrude_with_edges(outline_cross_section(rectangle_points(size[0], size[1])), size[2],
                              edges);
}

// The reads run one after another and the first failure returns, so their order decides which
// sentence a shape with several bad keys gets. The other builders work the same way.
ShapeResult<Solid> cone(const json::Value& shape, const ShapeOptions&) {
    QM_READ(r1, read_number(shape, "r1"));
    QM_READ(r2, read_number(shape, "r2"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(segments, read_segments(shape));
    return cone_solid(r1, r2, height, segments);
}

ShapeResult<Solid> roof(const json::Value& shape, const ShapeOptions&) {
    QM_READ(size, read_vec3(shape, "size"));
    return roof_solid(size[0], size[1], size[2]);
}

// The count is read with the bounds 3 and 64, which is what makes the narrowing to int harmless.
// That outer exceeds inner is checked later, in star_solid.
ShapeResult<Solid> star(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(points, read_count(shape, "points", 3, 64));
    QM_READ(outer, read_number(shape, "outer"));
    QM_READ(inner, read_number(shape, "inner"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(edges, read_edge_settings(shape, options));
    return star_solid(static_cast<int>(points), outer, inner, height, edges);
}

// Only reads the keys; tube_solid compares the wall with the radius.
ShapeResult<Solid> tube(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(radius, read_number(shape, "radius"));
    QM_READ(wall, read_number(shape, "wall"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(segments, read_segments(shape));
    QM_READ(edges, read_edge_settings(shape, options));
    return tube_solid(radius, wall, height, segments, edges);
}

ShapeResult<Solid> torus(const json::Value& shape, const ShapeOptions&) {
    QM_READ(major, read_number(shape, "major"));
    QM_READ(minor, read_number(shape, "minor"));
    QM_READ(segments, read_segments(shape));
    return torus_solid(major, minor, segments);
}

ShapeResult<Solid> wedge(const json::Value& shape, const ShapeOptions&) {
    QM_READ(size, read_vec3(shape, "size"));
    return wedge_solid(size[0], size[1], size[2]);
}

// A sphere is an ellipsoid with three equal radii, so there is no separate builder for it.
ShapeResult<Solid> sphere(const json::Value& shape, const ShapeOptions&) {
    QM_READ(radius, read_number(shape, "radius"));
    return ellipsoid_solid(radius, radius, radius);
}

// As with the star, the bounds on sides matter here: polygon_solid passes the count on without
// testing it.
ShapeResult<Solid> polygon(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(sides, read_count(shape, "sides", 3, 64));
    QM_READ(radius, read_number(shape, "radius"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(edges, read_edge_settings(shape, options));
    return polygon_solid(static_cast<int>(sides), radius, height, edges);
}

ShapeResult<Solid> pyramid(const json::Value& shape, const ShapeOptions&) {
    const bool has_base = member(shape, "base") != nullptr;
    // The two flags are equal when both keys are present or both are absent, so this one test
    // refuses an ambiguous base as well as a missing one.
    if (has_base == (member(shape, "sides") != nullptr))
        return std::unexpected("a pyramid needs a base [x, y], or sides and a radius");
    // Declared outside the branches because the names QM_READ introduces end with their block. The
    // macro expands to several statements, so it needs the braces of these branches.
    Points base;
    if (has_base) {
        QM_READ(size, read_base(shape));
        // The sizes are checked before they become corner points, since pyramid_solid receives
        // only the points and the height.
        if (auto checked = check_dimensions({size[0], size[1]}); !checked)
            return std::unexpected(std::move(checked.error()));
        base = rectangle_points(size[0], size[1]);
    } else {
        QM_READ(sides, read_count(shape, "sides", 3, 64));
        QM_READ(radius, read_number(shape, "radius"));
        if (auto checked = check_dimensions({radius}); !checked)
            return std::unexpected(std::move(checked.error()));
        base = regular_polygon_points(static_cast<int>(sides), radius);
    }
    // Read after the base, so a bad base or radius is reported before a bad height.
    QM_READ(height, read_number(shape, "height"));
    return pyramid_solid(base, height);
}

// The two end points are passed on as read; nothing here compares them, so any rule about their
// distance belongs to capsule_solid.
ShapeResult<Solid> capsule(const json::Value& shape, const ShapeOptions&) {
    QM_READ(from, read_vec3(shape, "from"));
    QM_READ(to, read_vec3(shape, "to"));
    QM_READ(radius, read_number(shape, "radius"));
    return capsule_solid(from, to, radius);
}

// The key is required first and its value parsed second, so a missing outline and a malformed one
// fail in separate steps. outline_value refers to the JSON value itself, hence the dereference.
ShapeResult<Solid> extrude(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(outline_value, require_key(shape, "outline"));
    QM_READ(outline, read_points(*outline_value, "outline"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(edges, read_edge_settings(shape, options));
    return extrude_points(outline, height, edges);
}

// Follows the same two steps as extrude, for the profile.
ShapeResult<Solid> revolve(const json::Value& shape, const ShapeOptions&) {
    QM_READ(profile_value, require_key(shape, "profile"));
    QM_READ(profile, read_points(*profile_value, "profile"));
    QM_READ(segments, read_segments(shape));
    return revolve_profile(profile, segments);
}

// Without edge treatment a cylinder is a cone with equal radii. With treatment it is a circle
// extruded with edges.
ShapeResult<Solid> cylinder(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(radius, read_number(shape, "radius"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(edges, read_edge_settings(shape, options));
    QM_READ(segments, read_segments(shape));
    if (!edges.has_treatment()) return cone_solid(radius, radius, height, segments);
    // The circle is made directly from the radius, so the radius is checked before that happens.
    if (auto checked = check_dimensions({radius}); !checked)
        return std::unexpected(std::move(checked.error()));
    return extrude_with_edges(solid::CrossSection::circle(radius, segments), height, edges);
}

ShapeResult<Solid> ellipsoid(const json::Value& shape, const ShapeOptions&) {
    QM_READ(radii, read_vec3(shape, "radii"));
    return ellipsoid_solid(radii[0], radii[1], radii[2]);
}

ShapeResult<Solid> roundroof(const json::Value& shape, const ShapeOptions&) {
    QM_READ(size, read_vec3(shape, "size"));
    QM_READ(segments, read_segments(shape));
    return roundroof_solid(size[0], size[1], size[2], segments);
}

ShapeResult<Solid> halfsphere(const json::Value& shape, const ShapeOptions&) {
    QM_READ(radius, read_number(shape, "radius"));
    return halfsphere_solid(radius);
}

ShapeResult<Solid> paraboloid(const json::Value& shape, const ShapeOptions&) {
    QM_READ(radius, read_number(shape, "radius"));
    QM_READ(height, read_number(shape, "height"));
    QM_READ(segments, read_segments(shape));
    return paraboloid_solid(radius, height, segments);
}

// Reads the rings one by one and stops at the first bad one, before subdivision is looked at.
// Rising heights and equal point counts concern several rings together, so they are left to
// loft_solid and loft_mesh.
ShapeResult<Solid> loft(const json::Value& shape, const ShapeOptions&) {
    QM_READ(rings, read_list(shape, "rings"));
    std::vector<std::pair<double, Points>> read_rings;
    for (const json::Value& ring : *rings) {
        // The loop body gives each pass its own read variable. It is a const reference, so
        // push_back copies the ring.
        QM_READ(read, read_loft_ring(ring));
        read_rings.push_back(read);
    }
    QM_READ(subdivision, read_subdivision(shape));
    return loft_solid(read_rings, subdivision);
}

// Collects a centre and a radius for each section in list order, which is also the order of the
// path: sweep_solid takes its directions from neighbouring entries.
ShapeResult<Solid> sweep(const json::Value& shape, const ShapeOptions&) {
    QM_READ(sections, read_list(shape, "sections"));
    std::vector<std::pair<std::array<double, 3>, double>> read_sections;
    for (const json::Value& section : *sections) {
        QM_READ(read, read_sweep_section(section));
        read_sections.push_back(read);
    }
    QM_READ(subdivision, read_subdivision(shape));
    return sweep_solid(read_sections, subdivision);
}

// The reader gathers all parameters into one object, so this builder only joins reader and
// generator; spring and thread do the same.
ShapeResult<Solid> gear(const json::Value& shape, const ShapeOptions&) {
    QM_READ(params, read_gear_params(shape));
    return gear_solid(params);
}

ShapeResult<Solid> spring(const json::Value& shape, const ShapeOptions&) {
    QM_READ(params, read_spring_params(shape));
    return spring_solid(params);
}

ShapeResult<Solid> thread(const json::Value& shape, const ShapeOptions&) {
    QM_READ(params, read_thread_params(shape));
    return thread_solid(params);
}

// Alignment and font are optional and fall back to defaults, while the text itself, size and depth
// go through readers whose failure ends the build.
ShapeResult<Solid> text(const json::Value& shape, const ShapeOptions& options) {
    QM_READ(text_value, require_key(shape, "text"));
    if (!text_value->is_string()) return std::unexpected("text must be a string");
    TextAlign align = TextAlign::Center;
    // A missing align, or one that is not a string, leaves the text centred. A string must be
    // exactly left, right or center; anything else is refused by name.
    if (const json::Value* value = member(shape, "align"); value && value->is_string()) {
        const std::string& name = value->as_string();
        if (name == "left")
            align = TextAlign::Left;
        else if (name == "right")
            align = TextAlign::Right;
        else if (name != "center")
            return std::unexpected("unknown text alignment " + name);
    }
    // Kept as a pointer into the shape, so the view passed below refers to a string that outlives
    // the call. A missing font or one that is not a string becomes "sans".
    const json::Value* font = member(shape, "font");
    QM_READ(size, read_number(shape, "size"));
    QM_READ(depth, read_number(shape, "depth"));
    QM_READ(edges, read_edge_settings(shape, options));
    return text_solid(text_value->as_string(), size, depth, align,
                      font && font->is_string() ? std::string_view(font->as_string()) : "sans",
                      edges);
}

#undef QM_READ

// Pairs the value of the kind key with its builder. All builders share one signature, so a new
// kind needs a function above and one row in the table.
struct Kind {
    std::string_view name;
    Builder build;
};

// The 24 solid kinds.
constexpr Kind kinds[] = {
    {"box", box},
    {"cone", cone},
    {"roof", roof},
    {"star", star},
    {"tube", tube},
    {"gear", gear},
    {"loft", loft},
    {"text", text},
    {"torus", torus},
    {"wedge", wedge},
    {"sweep", sweep},
    {"sphere", sphere},
    {"thread", thread},
    {"spring", spring},
    {"polygon", polygon},
    {"pyramid", pyramid},
    {"capsule", capsule},
    {"extrude", extrude},
    {"revolve", revolve},
    {"cylinder", cylinder},
    {"ellipsoid", ellipsoid},
    {"roundroof", roundroof},
    {"halfsphere", halfsphere},
    {"paraboloid", paraboloid},
};

}  // namespace

// Finds the builder for the kind, runs it and passes a successful result through finish_shape; a
// builder's refusal is returned unchanged.
ShapeResult<Solid> parse_shape(const json::Value& shape, const ShapeOptions& options) {
    const json::Value* kind = member(shape, "kind");
    // A missing kind, one that is not a string and an empty one all get the same sentence, which
    // leaves the final refusal for names that can be quoted.
    if (!kind || !kind->is_string() || kind->as_string().empty())
        return std::unexpected("the shape has no kind");
    const std::string& name = kind->as_string();
    for (const Kind& entry : kinds) {
        // Names must match exactly, including case. They are all distinct, so the order of the
        // table does not affect which builder is chosen.
        if (entry.name != name) continue;
        auto built = entry.build(shape, options);
        if (!built) return built;
        // The solid is moved out of built, which is not used again.
        return finish_shape(std::move(*built));
    }
    return std::unexpected("unsupported shape " + name);
}

}  // namespace tl::kernel
