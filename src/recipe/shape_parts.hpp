// What the shape compilers share: building the kernel's shape object (`kind` first, optional
// values left out when absent) and the arms that live in their own files. Internal to the
// compiler.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcs.hpp"
#include "recipe/compile.hpp"
#include "edges.hpp"

namespace quillmere::recipe::shape {

using tl::json::Value;
using Result = std::expected<Value, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

template <class T>
std::unexpected<std::string> pass(std::expected<T, std::string>& failed) {
    return std::unexpected(std::move(failed.error()));
}

inline Value numbers(std::span<const double> values) {
    tl::json::Array out(values.begin(), values.end());
    return Value(std::move(out));
}

// Points [x, y] as nested arrays.
inline Value points(const std::vector<OutlinePoint>& outline) {
    tl::json::Array out;
    out.reserve(outline.size());
    for (const OutlinePoint& p : outline) out.push_back(numbers(p));
    return Value(std::move(out));
}

// The shape object under construction: `kind` first.
inline Value object_of(ShapeKind kind) {
    Value object = Value::object();
    object.add("kind", name_of(kind));
    return object;
}

inline void add_optional(Value& object, const char* key, const std::optional<double>& value) {
    if (value) object.add(key, *value);
}

// A value that is null stands for an absent optional key, which is left out.
inline void add_present(Value& object, const char* key, Value value) {
    if (!value.is_null()) object.add(key, std::move(value));
}

inline void add_edges(Value& object, CompiledEdges& edges, bool with_corners) {
    if (edges.edges) object.add("edges", std::move(*edges.edges));
    if (with_corners) add_optional(object, "corners", edges.corners);
}

// Whether `id` has the form of an asset id: 1 to 40 of "a" to "z" and "0" to "9".
bool is_asset_id(std::string_view id);

// The arms of the other files, each resolving its fields in its fixed order.
Result polygon(const ParamValues& params, const Shape::Polygon& s);
Result star(const ParamValues& params, const Shape::Star& s);
Result extrude(const ParamValues& params, const Shape::Extrude& s);
Result profile(const ParamValues& params, const Shape::Profile& s);
Result revolve(const ParamValues& params, const Shape::Revolve& s);
Result loft(const ParamValues& params, const Shape::Loft& s);
Result sweep(const ParamValues& params, const Shape::Sweep& s);
Result gear(const ParamValues& params, const Shape::Gear& s);
Result thread(const ParamValues& params, const Shape::Thread& s);
Result spring(const ParamValues& params, const Shape::Spring& s);
Result text(const ParamValues& params, const Shape::Text& s);

}  // namespace quillmere::recipe::shape
