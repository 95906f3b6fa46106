// The recipe document in memory: the design's records, their value sets, the strict reader
// that turns parsed recipe JSON into them, and the writer that turns them back into JSON.
//
// Every record's members are expanded from its key table in keys.def, one member per key,
// named as the key and declared in key order: an optional key is a std::optional, a key with a
// default starts at it. Records are aggregates: value-initialize them (`Parameter p{}`).
//
// The readers decide form only (which keys, which value forms, which keys are required);
// ranges and the meaning of an empty optional are the compiler's.
//
// Every `serialize` writes its record as a JSON value in key-table order, a shape or pattern
// with `kind` first, leaving out an optional key that holds none and a key that holds its
// default where the table says so (keys.def). Numbers go in as floats, `version` and
// `subdivision` as unsigned integers, and a number that is not finite as null. They never
// fail; the cost is linear in the record, and what they write reads back into an equal record
// wherever every number is finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recipe/forms.hpp"
#include "recipe/keys.def"
#include "tl-base/json.hpp"
#include "tl-base/record.hpp"

namespace quillmere::recipe {

// The member lists below are macro expansions that the formatter would run together.
// clang-format off

// A member starts at the key's default where the table gives one. Members of class type get
// no initializer: a group's list of features is declared before Feature is complete.
#define QM_MEMBER(key, F, P, ...) member_t<form::F, Presence::P> key __VA_OPT__({__VA_ARGS__});
#define QM_ENUMERATOR(enumerator, name) enumerator,
#define QM_NAME_TEXT(enumerator, name) name,
#define QM_COMMA_TYPE(variant, name) , variant

namespace detail {
template <class... T>
struct variant_after_void;
template <class... T>
struct variant_after_void<void, T...> {
    using type = std::variant<T...>;
};
}  // namespace detail

// ---- value sets ----------------------------------------------------------------------------

#define QM_VALUE_SET_ENUM(Set) enum class Set : std::uint8_t { QM_NAMES_##Set(QM_ENUMERATOR) };
QM_VALUE_SETS(QM_VALUE_SET_ENUM)
#undef QM_VALUE_SET_ENUM

// The 27 shape kinds and the 3 pattern kinds, in the order of their positions.
enum class ShapeKind : std::uint8_t { QM_SHAPE_KINDS(QM_ENUMERATOR) };
enum class PatternKind : std::uint8_t { QM_PATTERN_KINDS(QM_ENUMERATOR) };

// The names of a value set's members in position order, as JSON writes and reads them.
template <class E>
struct ValueSet;

#define QM_VALUE_SET_NAMES(Set)                                                                \
    template <>                                                                                \
    struct ValueSet<Set> {                                                                     \
        static constexpr std::string_view names[] = {QM_NAMES_##Set(QM_NAME_TEXT)};            \
    };
QM_VALUE_SETS(QM_VALUE_SET_NAMES)
#undef QM_VALUE_SET_NAMES

template <>
struct ValueSet<ShapeKind> {
    static constexpr std::string_view names[] = {QM_SHAPE_KINDS(QM_NAME_TEXT)};
};
template <>
struct ValueSet<PatternKind> {
    static constexpr std::string_view names[] = {QM_PATTERN_KINDS(QM_NAME_TEXT)};
};

// A member's name: "add", "fillet", "box", "polar".
template <class E>
constexpr std::string_view name_of(E member) {
    return ValueSet<E>::names[static_cast<std::size_t>(member)];
}

// An operation or a text alignment as the JSON string of its name; every writer of the system
// that carries one uses these, so the names are the same everywhere.
tl::json::Value serialize(Op op);
tl::json::Value serialize(TextAlign align);

// The optional values of shapes as the kernel input takes them: a thread profile ("iso",
// "trapezoid"), a spring's ends ("ground", "open") or a text, each JSON null when absent; and a
// text (an asset id) as a string.
tl::json::Value to_value(std::optional<ThreadProfile> profile);
tl::json::Value to_value(std::optional<SpringEnds> ends);
tl::json::Value opt_string_to_value(const std::optional<std::string>& text);
tl::json::Value string_to_value(std::string_view text);

// ---- numbers -------------------------------------------------------------------------------

// A parameter's value, multiplied by `scale`, plus `offset`.
struct ParamRef {
    QM_KEYS_ParamRef(QM_MEMBER)
    friend bool operator==(const ParamRef&, const ParamRef&) = default;
};

// A number of the recipe: the value itself, an expression over parameter ids (kept as the text
// that was read; the compiler evaluates it), or a reference to a parameter.
struct Scalar {
    struct Expression {
        std::string text;
        friend bool operator==(const Expression&, const Expression&) = default;
    };
    std::variant<double, Expression, ParamRef> value;

    // Reads a number from a value: a JSON number of any kind, else a string as an expression,
    // else a ParamRef object or array; otherwise "data did not match any variant of untagged
    // enum Scalar".
    static std::expected<Scalar, std::string> deserialize(const tl::json::Value& value);
    // A number, the expression's text as read, or a ParamRef object with all three keys.
    tl::json::Value serialize() const;
    friend bool operator==(const Scalar&, const Scalar&) = default;
};

// A scale factor: one number for x, y and z alike, or one per axis.
struct ScaleSpec {
    std::variant<Scalar, Vec3> value;

    // One number first, then a vector; otherwise "data did not match any variant of untagged
    // enum ScaleSpec". ["w", 1, 1] is therefore the reference w * 1 + 1, uniform.
    static std::expected<ScaleSpec, std::string> deserialize(const tl::json::Value& value);
    // One number, or an array of three. A per-axis scale [text, number, number] reads back as
    // the uniform reference it then spells; no reader makes one, since it reads that way.
    tl::json::Value serialize() const;
    friend bool operator==(const ScaleSpec&, const ScaleSpec&) = default;
};

// ---- outlines ------------------------------------------------------------------------------

// Points along a circular arc around `center`, counter-clockwise from `from` to `to` degrees.
struct ArcSpec {
    QM_KEYS_ArcSpec(QM_MEMBER)
    tl::json::Value serialize() const;
    friend bool operator==(const ArcSpec&, const ArcSpec&) = default;
};

// One point of an outline: a pair [x, y], or an arc object {"arc": ArcSpec}.
struct Pt {
    struct Arc {
        QM_KEYS_PtArc(QM_MEMBER)
        friend bool operator==(const Arc&, const Arc&) = default;
    };
    std::variant<Vec2, Arc> value;

    // A pair first, then an arc object (whose keys other than `arc` are skipped); otherwise
    // "data did not match any variant of untagged enum Pt".
    static std::expected<Pt, std::string> deserialize(const tl::json::Value& value);
    // A two-element array, or {"arc": ArcSpec}.
    tl::json::Value serialize() const;
    friend bool operator==(const Pt&, const Pt&) = default;
};

// ---- edge treatments -----------------------------------------------------------------------

// The treatment of one rim: a fillet of radius `size` or a chamfer of that size.
struct Edge {
    QM_KEYS_Edge(QM_MEMBER)
    static std::expected<Edge, std::string> deserialize(const tl::json::Value& value);
    tl::json::Value serialize() const;
    friend bool operator==(const Edge&, const Edge&) = default;
};

// The rims of a shape's top and bottom faces; none leaves a rim untreated.
struct Edges {
    QM_KEYS_Edges(QM_MEMBER)
    static std::expected<Edges, std::string> deserialize(const tl::json::Value& value);
    tl::json::Value serialize() const;
    friend bool operator==(const Edges&, const Edges&) = default;
};

// ---- parts of lofts and sweeps -------------------------------------------------------------

// One cross-section of a loft: an outline at height z.
struct Ring {
    QM_KEYS_Ring(QM_MEMBER)
    tl::json::Value serialize() const;
    friend bool operator==(const Ring&, const Ring&) = default;
};

// One station of a sweep: the tube's centre and radius there.
struct Section {
    QM_KEYS_Section(QM_MEMBER)
    tl::json::Value serialize() const;
    friend bool operator==(const Section&, const Section&) = default;
};

// ---- shapes --------------------------------------------------------------------------------

struct Feature;

// A parametric solid: one of 27 kinds, each a record of its own (Shape::Box ...
// Shape::Profile). A group's features are again Features, so groups nest.
struct Shape {
#define QM_SHAPE_VARIANT(V, name)                                                              \
    struct V {                                                                                 \
        QM_SHAPE_KEYS_##V(QM_MEMBER)                                                           \
        friend bool operator==(const V&, const V&) = default;                                  \
    };
    QM_SHAPE_KINDS(QM_SHAPE_VARIANT)
#undef QM_SHAPE_VARIANT

    using Variant = typename detail::variant_after_void<void QM_SHAPE_KINDS(QM_COMMA_TYPE)>::type;
    Variant value;

    ShapeKind kind() const { return static_cast<ShapeKind>(value.index()); }

    // Reads a shape from a value (as a group member's shape is read): an object whose `kind`
    // names the kind, anywhere among its keys, or an array whose first element does; the kind
    // may also be given by its position 0 to 26.
    static std::expected<Shape, std::string> deserialize(const tl::json::Value& value);
    // An object with `kind` first, then the kind's keys; a group's features to any depth.
    tl::json::Value serialize() const;
    friend bool operator==(const Shape&, const Shape&) = default;
};

// ---- patterns ------------------------------------------------------------------------------

// Repeats a placed shape: in a row, in a grid, or around a vertical axis.
struct Pattern {
#define QM_PATTERN_VARIANT(V, name)                                                            \
    struct V {                                                                                 \
        QM_PATTERN_KEYS_##V(QM_MEMBER)                                                         \
        friend bool operator==(const V&, const V&) = default;                                  \
    };
    QM_PATTERN_KINDS(QM_PATTERN_VARIANT)
#undef QM_PATTERN_VARIANT

    using Variant =
        typename detail::variant_after_void<void QM_PATTERN_KINDS(QM_COMMA_TYPE)>::type;
    Variant value;

    PatternKind kind() const { return static_cast<PatternKind>(value.index()); }
    // An object with `kind` first, then the kind's keys.
    tl::json::Value serialize() const;
    friend bool operator==(const Pattern&, const Pattern&) = default;
};

// ---- features ------------------------------------------------------------------------------

// One step of a design: an operation with a shape, placed, scaled, mirrored and repeated.
struct Feature {
    QM_KEYS_Feature(QM_MEMBER)

    // Reads a feature as a group member is read (from a buffered value).
    static std::expected<Feature, std::string> deserialize(const tl::json::Value& value);
    // `id` and `op` always; `hidden`, `locked`, `object` only when true, `mirror` only when
    // not empty, the optional keys only when present.
    tl::json::Value serialize() const;
    friend bool operator==(const Feature&, const Feature&) = default;
};

// ---- the document --------------------------------------------------------------------------

// A named dimension that the user edits and expressions refer to by id.
struct Parameter {
    QM_KEYS_Parameter(QM_MEMBER)
    tl::json::Value serialize() const;
    friend bool operator==(const Parameter&, const Parameter&) = default;
};

// A palette entry: a record of its own, apart from the model document's filament.
struct Filament {
    QM_KEYS_Filament(QM_MEMBER)
    // The default entry, the palette in force of a recipe without one: id "main", name "Main",
    // color "#D28F61", no material.
    static Filament main();
    tl::json::Value serialize() const;
    // Appends the entry to JSON text being written, compact: `id`, `name`, `color` and
    // `material` only when present.
    void write_json(std::string& out) const;
    friend bool operator==(const Filament&, const Filament&) = default;
};

// Where reading a recipe failed: the keys and array positions from the document down to the
// failing value, and the reader's message.
struct RecipeReadError {
    std::vector<tl::json::PathSegment> path;
    std::string message;

    // "." for the document itself, else features[2].shape, parameters[1].min, title.
    std::string path_text() const;
    friend bool operator==(const RecipeReadError&, const RecipeReadError&) = default;
};

// The design document. Without `version` it reads as version 2; without `palette` it has no
// palette, which differs from an empty one.
struct Recipe {
    QM_KEYS_Recipe(QM_MEMBER)

    // The one entry point: reads a whole parsed document. The first failure, in document
    // order, comes back with the path of the value that failed. Linear in the document's size;
    // the nesting of groups is bounded by the JSON parser's depth limit.
    static std::expected<Recipe, RecipeReadError> deserialize(const tl::json::Value& value);
    // `version`, `title`, `palette` only when present (an empty one as []), `parameters` and
    // `features` always.
    tl::json::Value serialize() const;
    friend bool operator==(const Recipe&, const Recipe&) = default;
};

// clang-format on

#undef QM_MEMBER
#undef QM_ENUMERATOR
#undef QM_NAME_TEXT
#undef QM_COMMA_TYPE

}  // namespace quillmere::recipe
