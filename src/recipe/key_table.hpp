// The key tables of keys.def as data the readers and the writer walk: per record, its text in
// messages and its keys in declared order, each with the member it fills, its form and its
// presence; and the strict reader's side of the record reader (tl-base/reader.hpp): the
// wording of each place a recipe is read from, and the readers of the recipe's own forms. The
// record types' deserialize functions (records.hpp) are thin wrappers over these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "recipe/records.hpp"
#include "tl-base/json.hpp"
#include "tl-base/key_table.hpp"
#include "tl-base/reader.hpp"
#include "tl-base/record.hpp"

namespace quillmere::recipe {

using tl::json::Key;

// KeyTable<R>::text is the record's text in messages ("struct Edge",
// "struct variant Shape::Box"); KeyTable<R>::keys a tuple of its Keys in declared order.
template <class R>
struct KeyTable;

// Records that skip keys outside their table instead of refusing them: only the arc object of
// an outline point.
template <class R>
inline constexpr auto unknown_keys = tl::json::UnknownKeys::Refuse;
template <>
inline constexpr auto unknown_keys<Pt::Arc> = tl::json::UnknownKeys::Skip;

#define QM_KEY_ENTRY(key, F, P, ...) Key<&Rec::key, form::F, Presence::P>{#key},
#define QM_KEY_TABLE(Type, KEYS, Text)                               \
    template <>                                                      \
    struct KeyTable<Type> {                                          \
        using Rec = Type;                                            \
        static constexpr std::string_view text = Text;               \
        static constexpr auto unknown = unknown_keys<Type>;          \
        static constexpr auto keys = std::tuple{KEYS(QM_KEY_ENTRY)}; \
    };
#define QM_RECORD_TABLE(Type, Keys, Text) QM_KEY_TABLE(Type, QM_KEYS_##Keys, Text)
#define QM_SHAPE_TABLE(V, name) \
    QM_KEY_TABLE(Shape::V, QM_SHAPE_KEYS_##V, "struct variant Shape::" #V)
#define QM_PATTERN_TABLE(V, name) \
    QM_KEY_TABLE(Pattern::V, QM_PATTERN_KEYS_##V, "struct variant Pattern::" #V)

QM_RECORDS(QM_RECORD_TABLE)
QM_SHAPE_KINDS(QM_SHAPE_TABLE)
QM_PATTERN_KINDS(QM_PATTERN_TABLE)

// QM_KEY_ENTRY and QM_KEY_TABLE stay defined for the change set's table (changes.cpp).
#undef QM_RECORD_TABLE
#undef QM_SHAPE_TABLE
#undef QM_PATTERN_TABLE

// The shared table helpers (tl-base/key_table.hpp), by record.
template <class R>
inline constexpr std::size_t key_count = tl::json::key_count<KeyTable<R>>;

template <class R>
inline constexpr auto fields_of = tl::json::fields_of<KeyTable<R>, Presence::Required>;

// A family of variants tagged by `kind`: the value set of its kinds, and the text a value of
// the wrong JSON kind is refused with.
template <class T>
struct TaggedFamily;
template <>
struct TaggedFamily<Shape> {
    using Kind = ShapeKind;
    static constexpr std::string_view expected = "internally tagged enum Shape";
};
template <>
struct TaggedFamily<Pattern> {
    using Kind = PatternKind;
    static constexpr std::string_view expected = "internally tagged enum Pattern";
};

namespace read {

using tl::json::Member;
using tl::json::Value;
template <class T>
using Result = tl::json::ReadResult<T>;

// Where a value is read from. From the parsed tree (the document, its lists, a top-level
// feature's own keys) keys and positions add to a failure's path, a too-long array expects
// "fewer elements in array", a kind must be a string and a one-entry name object must hold
// null. Buffered content (everything inside a shape, a pattern, a scale or a number) adds
// nothing to the path, expects "{n} elements in sequence", takes a kind's position as well and
// lets a name object hold {} too.
//
// A value is quoted by its JSON kind: null as "null" and a float in its shortest form (2.0,
// 1e21). The one exception is null met by the document's top-level readers (the document, its
// palette, parameters, a feature's own keys and a top-level feature's pattern), which quote it
// as "unit value"; a change set reads the tree under the general rules and says "null" there
// too. Shapes, group members and everything inside them keep "null".
struct Mode {
    tl::json::Source source = tl::json::Source::Buffered;
    // Group levels entered; it bounds the recursion through nested groups.
    std::uint32_t depth = 0;
    // How the tree's null is quoted.
    tl::json::NullText tree_null = tl::json::NullText::Unit;
    // How a buffered null is quoted: "null", but for the top-level pattern's content.
    tl::json::NullText content_null = tl::json::NullText::Null;

    constexpr bool tree() const { return source == tl::json::Source::Tree; }
    constexpr Mode buffered() const {
        return {tl::json::Source::Buffered, depth, tree_null, content_null};
    }
};
inline constexpr Mode tree_mode{tl::json::Source::Tree, 0};
inline constexpr Mode buffered_mode{};

// FormReader<F>::read(value, out, mode) reads a present value (null included) of form F into
// `out`. Reading in place keeps the large records (a feature, a shape) off the stack of each
// group level; on failure `out` is left partly read and the caller drops it.
template <class F>
struct FormReader;

}  // namespace read

}  // namespace quillmere::recipe

template <>
struct tl::json::ReaderSide<quillmere::recipe::read::Mode>
    : SideNames<quillmere::recipe::KeyTable, quillmere::recipe::read::FormReader,
                quillmere::recipe::Presence::Required> {
    using Mode = quillmere::recipe::read::Mode;
    // A float is always quoted in its shortest form; only null changes with the place.
    static constexpr Wording wording(Mode mode) {
        return {mode.source, mode.tree() ? mode.tree_null : mode.content_null, NullText::Null,
                RepeatedKeys::KeepLast};
    }
    static constexpr NameRules name_rules(Mode mode) { return {true, !mode.tree()}; }
};

namespace quillmere::recipe::read {

// ---- value readers -------------------------------------------------------------------------

// A number: a JSON number, else a string as an expression, else a ParamRef; nothing of the
// failed tries is kept. Numbers are buffered wherever they stand.
Result<Scalar> read_scalar(const Value& value);
// One number, else a vector.
Result<ScaleSpec> read_scale(const Value& value);
// Exactly three (two) numbers; from the tree each element's position adds to the path.
Result<Vec3> deserialize_vector(const Value& value, Mode mode);
Result<Vec2> deserialize_pair(const Value& value, Mode mode);
// A pair, else an arc object.
Result<Pt> read_point(const Value& value);

// ---- forms ---------------------------------------------------------------------------------

// Numbers, scales and points are buffered wherever they stand.
inline Result<Scalar> read_number_form(const Value& value, Mode) {
    return read_scalar(value);
}
inline Result<ScaleSpec> read_scale_form(const Value& value, Mode) {
    return read_scale(value);
}
inline Result<Pt> read_point_form(const Value& value, Mode) {
    return read_point(value);
}

template <>
struct FormReader<form::Number> : tl::json::Returning<read_number_form> {};
template <>
struct FormReader<form::Plain> : tl::json::F64Reader {};
template <>
struct FormReader<form::U8> : tl::json::UnsignedReader<std::uint8_t, tl::json::u8_text> {};
template <>
struct FormReader<form::U32> : tl::json::UnsignedReader<std::uint32_t, tl::json::u32_text> {};
template <>
struct FormReader<form::Vector> : tl::json::Returning<deserialize_vector> {};
template <>
struct FormReader<form::Pair> : tl::json::Returning<deserialize_pair> {};
template <>
struct FormReader<form::Text> : tl::json::TextReader {};
template <>
struct FormReader<form::Flag> : tl::json::FlagReader {};
template <>
struct FormReader<form::Scale> : tl::json::Returning<read_scale_form> {};
template <>
struct FormReader<form::Point> : tl::json::Returning<read_point_form> {};

// Any value, kept as it was parsed (the entries of a change set).
template <>
struct FormReader<form::Json> {
    [[nodiscard]] static Result<void> read(const Value& value, Value& out, Mode) {
        out = value;
        return {};
    }
};

template <class E>
struct FormReader<form::Name<E>> : tl::json::NameReader<E, ValueSet<E>::names> {};
template <class F>
struct FormReader<form::List<F>> : tl::json::ListReader<F> {};
template <class R>
struct FormReader<form::Record<R>> : tl::json::StructReader {};

// A feature, as a group member or at the top level (read_features.cpp).
template <>
struct FormReader<form::Record<Feature>> {
    [[nodiscard]] static Result<void> read(const Value& value, Feature& out, Mode mode);
};
// The shape dispatch (read_shapes.cpp) and the pattern's kind split (read_features.cpp).
template <>
struct FormReader<form::TaggedShape> {
    [[nodiscard]] static Result<void> read(const Value& value, Shape& out, Mode mode);
};
template <>
struct FormReader<form::TaggedPattern> {
    [[nodiscard]] static Result<void> read(const Value& value, Pattern& out, Mode mode);
};

using tl::json::read_struct;

// A shape or pattern: the kind split, then the kind's reader on the buffered rest.
template <class T>
[[nodiscard]] Result<void> read_tagged(const Value& value, T& out, Mode mode) {
    const auto wording = tl::json::ReaderSide<Mode>::wording(mode);
    auto split = tl::json::split_tagged(value, ValueSet<typename TaggedFamily<T>::Kind>::names,
                                        {.text = TaggedFamily<T>::expected,
                                         .value = wording,
                                         .tag = wording,
                                         .positions = !mode.tree()});
    if (!split) return std::unexpected(std::move(split.error()));
    return tl::json::read_alternative(*split, out, mode.buffered());
}

// A buffered reader's result as the message-only result of the records' deserialize calls.
template <class T>
std::expected<T, std::string> message_only(Result<T> result) {
    if (!result) return std::unexpected(std::move(result.error().message));
    return std::move(*result);
}

// Reads a whole buffered value with `read(value, out, mode)` for those calls.
template <class T, class Read>
std::expected<T, std::string> read_buffered(const Value& value, Read&& read) {
    T out{};
    if (auto done = read(value, out, buffered_mode); !done) {
        return std::unexpected(std::move(done.error().message));
    }
    return out;
}

}  // namespace quillmere::recipe::read
