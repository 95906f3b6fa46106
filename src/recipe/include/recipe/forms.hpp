// The vocabulary of the key tables in keys.def: the form of a key's value and its presence.
// A form names the in-memory type of a value; the readers (and the writer) are chosen by form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-base/key_table.hpp"

namespace quillmere::recipe {

struct Scalar;
struct ScaleSpec;
struct Pt;
struct ArcSpec;
struct Edge;
struct Edges;
struct Ring;
struct Section;
struct Feature;
struct Shape;
struct Pattern;
struct Parameter;
struct Filament;
enum class Axis : std::uint8_t;

// Three numbers [x, y, z] and two numbers [x, y].
using Vec3 = std::array<Scalar, 3>;
using Vec2 = std::array<Scalar, 2>;

// Whether a key must be given and what its absence means (see keys.def).
enum class Presence : std::uint8_t { Required, Optional, Default, DefaultOmitted };

namespace form {

// clang-format off
struct Number { using type = Scalar; };        // a JSON number, an expression text or a ParamRef
struct Plain { using type = double; };         // a JSON number only
struct U8 { using type = std::uint8_t; };      // a whole JSON number 0..255
struct U32 { using type = std::uint32_t; };    // a whole JSON number 0..4294967295
struct Vector { using type = Vec3; };
struct Pair { using type = Vec2; };
struct Text { using type = std::string; };
struct Flag { using type = bool; };
template <class E>
struct Name { using type = E; };               // a member of a value set, by its name
struct Scale { using type = ScaleSpec; };      // one number or a vector
struct Point { using type = Pt; };             // a pair or an arc object
struct Json { using type = tl::json::Value; }; // any JSON value, held as it was parsed
template <class R>
struct Record { using type = R; };             // a record with its own key table
template <class T>
struct Tagged { using type = T; };             // a variant chosen by its "kind"
template <class F>
struct List { using type = std::vector<typename F::type>; };

using EdgeRecord = Record<Edge>;
using EdgesRecord = Record<Edges>;
using ArcSpecRecord = Record<ArcSpec>;
using TaggedShape = Tagged<Shape>;
using TaggedPattern = Tagged<Pattern>;
using PointList = List<Point>;
using RingList = List<Record<Ring>>;
using SectionList = List<Record<Section>>;
using FeatureList = List<Record<Feature>>;
using FilamentList = List<Record<Filament>>;
using ParameterList = List<Record<Parameter>>;
using TextList = List<Text>;
using AxisList = List<Name<Axis>>;
using JsonList = List<Json>;
// clang-format on

}  // namespace form

// The member type of a key: the form's type, held optionally when the key is optional.
template <class F, Presence P>
using member_t = tl::json::member_t<F, P == Presence::Optional>;

}  // namespace quillmere::recipe
