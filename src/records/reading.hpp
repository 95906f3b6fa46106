// The readers' machinery: the three reading modes, one reader per value form and one record
// reader driven by the key tables. The public readers (records.hpp) are thin wrappers.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "records/table.hpp"
#include "tl-base/json.hpp"
#include "tl-base/record.hpp"

namespace quillmere::records::read {

using tl::json::Member;
using tl::json::Value;
template <class T>
using Result = tl::json::ReadResult<T>;

// Where a value is read from, which decides the wording of failures:
//   File: a file's text, read as a stream reader reads it. A repeated key is refused, null is
//     quoted "null", a record or fixed array with one element too many fails with "trailing
//     characters" at that element, and a word given as anything but a string or an object
//     fails with "expected value".
//   Tree: an already parsed value (a command argument, a settings value). A repeated key keeps
//     its last value, one element too many expects "fewer elements in array", a word given as
//     another type expects "string or map".
//   Content: the keys of a tagged variant, buffered: as Tree, but null is "unit value", floats
//     are quoted in plain decimals and one element too many expects "{n} elements in sequence".
//   Argument: a command's or a tool's parsed arguments: as Tree, but a repeated key is
//     refused and values kept as JSON stay exactly as given.
enum class Mode : std::uint8_t { File, Tree, Content, Argument };

// Whether failures are worded as for an already parsed value.
inline bool tree_like(Mode mode) {
    return mode == Mode::Tree || mode == Mode::Argument;
}
inline tl::json::NullText null_text(Mode mode) {
    return mode == Mode::Content ? tl::json::NullText::Unit : tl::json::NullText::Null;
}
inline tl::json::Source source(Mode mode) {
    return tree_like(mode) ? tl::json::Source::Tree : tl::json::Source::Buffered;
}

// "invalid type: {found}, expected {expected}", stopping on the value.
std::unexpected<tl::json::ReadError> wrong_type(const Value& value, std::string_view expected,
                                                Mode mode);
// "trailing characters", stopping on the first byte of the element that is one too many.
std::unexpected<tl::json::ReadError> trailing(const Value& extra);

// ---- leaf readers --------------------------------------------------------------------------

Result<std::string> read_text(const Value& value, Mode mode);
Result<bool> read_flag(const Value& value, Mode mode);
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max,
                                    std::string_view type_text, Mode mode);
Result<std::int64_t> read_i64(const Value& value, Mode mode);
Result<double> read_f64(const Value& value, Mode mode);
// Exactly `out.size()` numbers: "an array of length {n}" is the expectation.
Result<void> read_numbers(const Value& value, std::span<double> out, Mode mode);
// A word of `words`: its position.
Result<std::size_t> read_word(const Value& value, std::span<const std::string_view> words,
                              Mode mode);
Result<LocalServer> read_server(const Value& value, Mode mode);
// A copy in which every object holds each key once, its last value at its first place.
Value last_values(const Value& value);
Result<void> read_provider(const Value& value, AiProvider& out);

// ---- forms ---------------------------------------------------------------------------------

// FormReader<F>::read(value, out, mode) reads a present value (null included) of form F.
template <class F>
struct FormReader;

// The forms whose leaf reader returns the value.
template <auto Read>
struct Returning {
    template <class T>
    static Result<void> read(const Value& v, T& out, Mode m) {
        auto r = Read(v, m);
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<T>(std::move(*r));
        return {};
    }
};
inline Result<std::uint64_t> read_u32(const Value& v, Mode m) {
    return read_unsigned(v, 0xFFFF'FFFFu, "u32", m);
}
inline Result<std::uint64_t> read_u64(const Value& v, Mode m) {
    return read_unsigned(v, ~std::uint64_t{0}, "u64", m);
}
inline Result<std::uint64_t> read_usize(const Value& v, Mode m) {
    return read_unsigned(v, ~std::uint64_t{0}, "usize", m);
}

template <>
struct FormReader<Text> : Returning<read_text> {};
template <>
struct FormReader<Flag> : Returning<read_flag> {};
template <>
struct FormReader<U32> : Returning<read_u32> {};
template <>
struct FormReader<U64> : Returning<read_u64> {};
template <>
struct FormReader<USize> : Returning<read_usize> {};
template <>
struct FormReader<I64> : Returning<read_i64> {};
template <>
struct FormReader<F64> : Returning<read_f64> {};
template <>
struct FormReader<Pair> {
    static Result<void> read(const Value& v, std::array<double, 2>& out, Mode m) {
        return read_numbers(v, out, m);
    }
};
template <>
struct FormReader<Triple> {
    static Result<void> read(const Value& v, std::array<double, 3>& out, Mode m) {
        return read_numbers(v, out, m);
    }
};
template <>
struct FormReader<Json> {
    static Result<void> read(const Value& v, Value& out, Mode m) {
        // An argument's value goes to its own reader, which judges repeated keys itself.
        out = m == Mode::Argument ? v : last_values(v);
        return {};
    }
};
template <class E>
struct FormReader<Name<E>> {
    static Result<void> read(const Value& v, E& out, Mode m) {
        auto r = read_word(v, ValueSet<E>::words, m);
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<E>(*r);
        return {};
    }
};
template <>
struct FormReader<Server> : Returning<read_server> {};
template <class F>
struct FormReader<List<F>> {
    static Result<void> read(const Value& v, typename List<F>::type& out, Mode m) {
        // A list read replaces the key's default.
        out.clear();
        if (v.is_array()) out.reserve(v.as_array().size());
        return tl::json::read_list(v, source(m), null_text(m),
                                   [&](std::size_t, const Value& element) {
                                       return FormReader<F>::read(element, out.emplace_back(), m);
                                   });
    }
};
template <class F>
struct FormReader<Maybe<F>> {
    static Result<void> read(const Value& v, typename Maybe<F>::type& out, Mode m) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        return FormReader<F>::read(v, out.emplace(), m);
    }
};
template <>
struct FormReader<Provider> {
    static Result<void> read(const Value& v, AiProvider& out, Mode) {
        return read_provider(v, out);
    }
};

template <class R>
Result<void> read_struct(const Value& value, R& out, Mode mode);

// The argument forms (arguments.cpp).
template <>
struct FormReader<Choice> {
    static Result<void> read(const Value& v, FilamentChoice& out, Mode m);
};
template <>
struct FormReader<MixPartForm> {
    static Result<void> read(const Value& v, MixPart& out, Mode m);
};
template <>
struct FormReader<LeadingTriple> {
    static Result<void> read(const Value& v, std::array<double, 3>& out, Mode m);
};
template <>
struct FormReader<LenientCount> {
    static Result<void> read(const Value& v, std::uint64_t& out, Mode m);
};

template <class R>
struct FormReader<Record<R>> {
    static Result<void> read(const Value& v, R& out, Mode m) { return read_struct(v, out, m); }
};

// The settings file's forgiving forms (settings.cpp): they take what they can and leave the
// key's default otherwise; they never fail.
#define QM_LENIENT_READER(F)                                                     \
    template <>                                                                  \
    struct FormReader<F> {                                                       \
        static Result<void> read(const Value& v, typename F::type& out, Mode m); \
    };
QM_LENIENT_READER(LenientProvider)
QM_LENIENT_READER(LenientTier)
QM_LENIENT_READER(LenientByokList)
QM_LENIENT_READER(LenientLocal)
QM_LENIENT_READER(LenientAms)
QM_LENIENT_READER(LenientGpu)
QM_LENIENT_READER(LenientAppearance)
QM_LENIENT_READER(LenientFlag)
#undef QM_LENIENT_READER

// ---- records -------------------------------------------------------------------------------

template <class R>
tl::json::RecordShape record_shape(Mode mode) {
    return {KeyTable<R>::text, fields_of<R>,
            tl::json::RecordRules{source(mode), KeyTable<R>::unknown,
                                  mode == Mode::File || mode == Mode::Argument
                                      ? tl::json::RepeatedKeys::Refuse
                                      : tl::json::RepeatedKeys::KeepLast,
                                  null_text(mode)}};
}

// Reads one key's value into `record`: null is none for an optional key and goes to the
// form's reader otherwise.
template <class R, class K>
Result<void> read_key_value(R& record, const Value& value, Mode mode) {
    auto& field = record.*(K::member);
    if constexpr (K::presence == Presence::Optional || K::presence == Presence::Nullable) {
        if (value.is_null()) {
            field.reset();
            return {};
        }
        return FormReader<typename K::form>::read(value, field.emplace(), mode);
    } else {
        return FormReader<typename K::form>::read(value, field, mode);
    }
}

template <class R>
inline constexpr auto key_readers =
    tl::json::map_keys<Result<void> (*)(R&, const Value&, Mode), KeyTable<R>>([](const auto& key) {
        return &read_key_value<R, std::remove_cvref_t<decltype(key)>>;
    });

// Reads `value` as the record R into `out`, which holds R's initial values.
template <class R>
Result<void> read_struct(const Value& value, R& out, Mode mode) {
    const auto shape = record_shape<R>(mode);
    auto read_field = [&](std::size_t index, const Value& field) {
        return key_readers<R>[index](out, field, mode);
    };
    constexpr std::size_t n = key_count<R>;
    if (mode == Mode::File && value.is_array() && value.as_array().size() > n) {
        const auto& elements = value.as_array();
        auto done = tl::json::read_record_elements(std::span(elements).first(n), value.end_offset(),
                                                   shape, read_field);
        if (!done) return done;
        return trailing(elements[n]);
    }
    return tl::json::read_record(value, shape, read_field);
}

template <class R>
Result<R> read_struct(const Value& value, Mode mode) {
    R record{};
    if (auto done = read_struct(value, record, mode); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return record;
}

// ---- records tagged by `kind` --------------------------------------------------------------

// A value tagged by `kind`: the position of the tag's word, and the other keys of the object
// or the elements after the tag of the array form.
struct Tagged {
    std::size_t kind = 0;
    bool object = false;
    std::vector<const Member*> rest;
    std::span<const Value> elements;
};

// `text` describes the whole value in type errors ("internally tagged enum AiProvider"). With
// `repeated` KeepLast a repeated key keeps its last value; with Refuse a second `kind` fails.
Result<Tagged> split_tagged(const Value& value, std::string_view text,
                            std::span<const std::string_view> words,
                            tl::json::RepeatedKeys repeated);

// The keys of the variant `Alternative` into `out.value`, read as buffered content; a key
// given twice among them fails.
template <class Alternative, class Holder>
Result<void> read_tagged_keys(const Tagged& tagged, std::size_t end, Holder& out) {
    auto& alternative = out.value.template emplace<Alternative>();
    const auto shape = record_shape<Alternative>(Mode::Content);
    auto read_field = [&](std::size_t index, const Value& field) {
        return key_readers<Alternative>[index](alternative, field, Mode::Content);
    };
    return tagged.object ? tl::json::read_record_members(tagged.rest, end, shape, read_field)
                         : tl::json::read_record_elements(tagged.elements, end, shape, read_field);
}

// A file's bytes as the record R: the parse, then the record; either failure with its place.
template <class R>
std::expected<R, std::string> read_file(std::string_view bytes) {
    auto value = tl::json::parse(bytes);
    if (!value) return std::unexpected(value.error().with_position());
    auto record = read_struct<R>(*value, Mode::File);
    if (!record) {
        const auto [line, column] = tl::json::line_column(bytes, record.error().offset);
        return std::unexpected(record.error().message + " at line " + std::to_string(line) +
                               " column " + std::to_string(column));
    }
    return std::move(*record);
}

// A parsed value as the record R, the message alone on failure.
template <class R>
std::expected<R, std::string> read_tree(const Value& value, Mode mode = Mode::Tree) {
    auto record = read_struct<R>(value, mode);
    if (!record) return std::unexpected(std::move(record.error().message));
    return std::move(*record);
}

}  // namespace quillmere::records::read
