// The key tables of keys.def as data the readers and the writer walk: per record, its text in
// messages and its keys in declared order, each with the member it fills, its form and its
// presence.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "recipe/records.hpp"
#include "tl-base/key_table.hpp"
#include "tl-base/record.hpp"

namespace quillmere::recipe {

using tl::json::Key;

// KeyTable<R>::text is the record's text in messages ("struct Edge",
// "struct variant Shape::Box"); KeyTable<R>::keys a tuple of its Keys in declared order.
template <class R>
struct KeyTable;

#define QM_KEY_ENTRY(key, F, P, ...) Key<&Rec::key, form::F, Presence::P>{#key},
#define QM_KEY_TABLE(Type, KEYS, Text)                               \
    template <>                                                      \
    struct KeyTable<Type> {                                          \
        using Rec = Type;                                            \
        static constexpr std::string_view text = Text;               \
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

// Records that skip keys outside their table instead of refusing them: only the arc object of
// an outline point.
template <class R>
inline constexpr bool skips_unknown_keys = false;
template <>
inline constexpr bool skips_unknown_keys<Pt::Arc> = true;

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

}  // namespace quillmere::recipe
