// What every record header shares: the key tables of keys.def, the macro that expands a table
// into members, and the value sets with their words.
//
// Every record's members are expanded from its key table in keys.def, one member per key,
// named as the key and declared in key order. Records are aggregates: value-initialize them.
//
// Writers write compact JSON (no blank or line break between tokens) in table order; whole
// numbers bare, floats always with a fraction or exponent (12.0), a non-finite float as null;
// inside strings only the quotation mark, the backslash and the controls below 32 are escaped.
// They never fail except where said, and what they write reads back into an equal record.
//
// File readers (`from_json`, `read_*_json`) take the whole of a file's bytes: one JSON value
// with only blank, tab, line feed and carriage return around it, nesting at most 128 deep. They
// refuse a key given twice, skip keys their record does not know (the palette entries inside
// an asset excepted) and take a record written as an array of its values in declared order.
// Their failures are the JSON reader's sentences followed by " at line {} column {}". The
// whole text is parsed before any record is read, so a syntax error anywhere is the failure
// even where a value before it has the wrong type.
//
// Readers of an already parsed value (`from_value`) keep a repeated key's last value and quote
// no position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/forms.hpp"
#include "records/keys.def"

namespace quillmere::records {

// The key tables name forms unqualified.
using namespace form;

// clang-format off

// A record's members: `QM_KEYS_Record(QM_RECORD_MEMBER)`. Left defined, as the key lists are,
// for every record header.
#define QM_RECORD_MEMBER(key, F, P, ...) member_t<F, Presence::P> key __VA_OPT__({__VA_ARGS__});
#define QM_ENUMERATOR(enumerator, word) enumerator,
#define QM_WORD_TEXT(enumerator, word) word,

// ---- value sets ----------------------------------------------------------------------------

#define QM_VALUE_SET_ENUM(Set) enum class Set : std::uint8_t { QM_WORDS_##Set(QM_ENUMERATOR) };
QM_VALUE_SETS(QM_VALUE_SET_ENUM)
#undef QM_VALUE_SET_ENUM

// The words of a value set in declared order, as JSON writes and reads them.
template <class E>
struct ValueSet;
#define QM_VALUE_SET_WORDS(Set)                                                                \
    template <>                                                                                \
    struct ValueSet<Set> {                                                                     \
        static constexpr std::string_view words[] = {QM_WORDS_##Set(QM_WORD_TEXT)};            \
    };
QM_VALUE_SETS(QM_VALUE_SET_WORDS)
#undef QM_VALUE_SET_WORDS

// "highPerformance", "lm-studio", "evenodd".
template <class E>
constexpr std::string_view word_of(E member) {
    return ValueSet<E>::words[static_cast<std::size_t>(member)];
}

#undef QM_ENUMERATOR
#undef QM_WORD_TEXT

// clang-format on

}  // namespace quillmere::records
