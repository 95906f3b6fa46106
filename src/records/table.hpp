// The key tables of keys.def as data the readers and the writer walk: per record, its text in
// messages, whether it skips unknown keys, and its keys in declared order, each with the member
// it fills, its form and its presence; and the records' side of the record reader
// (tl-base/reader.hpp): the wording of each place a record is read from, and the readers of the
// records' own forms. The public readers (records.hpp) are thin wrappers over these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "records/records.hpp"
#include "tl-base/json.hpp"
#include "tl-base/key_table.hpp"
#include "tl-base/reader.hpp"
#include "tl-base/record.hpp"

namespace quillmere::records {

using tl::json::Key;

template <class R>
struct KeyTable;

// A member named after a C++ keyword carries a trailing "_" that its JSON key does not.
constexpr std::string_view json_key(std::string_view member) {
    return member.ends_with('_') ? member.substr(0, member.size() - 1) : member;
}

#define QM_KEY_ENTRY(key, F, P, ...) Key<&Rec::key, F, Presence::P>{json_key(#key)},
#define QM_RECORD_TABLE(Type, Keys, Text, Unknown)                             \
    template <>                                                                \
    struct KeyTable<Type> {                                                    \
        using Rec = Type;                                                      \
        static constexpr std::string_view text = Text;                         \
        static constexpr auto unknown = tl::json::UnknownKeys::Unknown;        \
        static constexpr auto keys = std::tuple{QM_KEYS_##Keys(QM_KEY_ENTRY)}; \
    };
QM_RECORDS(QM_RECORD_TABLE)
#undef QM_RECORD_TABLE
#undef QM_KEY_ENTRY

// The shared table helpers (tl-base/key_table.hpp), by record.
template <class R>
inline constexpr std::size_t key_count = tl::json::key_count<KeyTable<R>>;

template <class R>
inline constexpr auto fields_of = tl::json::fields_of<KeyTable<R>, Presence::Required>;

template <class R>
inline constexpr auto key_names = tl::json::key_names<KeyTable<R>>;

namespace read {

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

namespace tj = tl::json;
inline constexpr std::array<tj::Wording, 4> wordings{{
    {tj::Source::Buffered, tj::NullText::Null, tj::NullText::Null, tj::RepeatedKeys::Refuse, true},
    {tj::Source::Tree, tj::NullText::Null, tj::NullText::Null, tj::RepeatedKeys::KeepLast},
    {tj::Source::Buffered, tj::NullText::Unit, tj::NullText::Unit, tj::RepeatedKeys::KeepLast},
    {tj::Source::Tree, tj::NullText::Null, tj::NullText::Null, tj::RepeatedKeys::Refuse},
}};
constexpr const tj::Wording& wording(Mode mode) {
    return wordings[static_cast<std::size_t>(mode)];
}

// A value tagged by `kind` anywhere among its keys, or by its first element: the whole value
// refused as from the tree (without a path), the tag as buffered content.
constexpr tj::TagRules tag_rules(std::string_view text, tj::RepeatedKeys repeated) {
    return {.text = text,
            .value = {},
            .tag = wording(Mode::Content),
            .repeated = repeated,
            .empty_is_short = true};
}

// FormReader<F>::read(value, out, mode) reads a present value (null included) of form F.
template <class F>
struct FormReader;

}  // namespace read

}  // namespace quillmere::records

template <>
struct tl::json::ReaderSide<quillmere::records::read::Mode>
    : SideNames<quillmere::records::KeyTable, quillmere::records::read::FormReader,
                quillmere::records::Presence::Required> {
    using Mode = quillmere::records::read::Mode;
    static constexpr Wording wording(Mode mode) { return quillmere::records::read::wording(mode); }
    static constexpr NameRules name_rules(Mode) { return {}; }
};

namespace quillmere::records::read {

// A copy in which every object holds each key once, its last value at its first place.
Value last_values(const Value& value);
Result<LocalServer> read_server(const Value& value, Mode mode);
[[nodiscard]] Result<void> read_provider(const Value& value, AiProvider& out);

[[nodiscard]] inline Result<void> read_numbers(const Value& value, std::span<double> out,
                                               Mode mode) {
    return tj::read_fixed(value, out.size(), wording(mode), [&](std::size_t i, const Value& v) {
        auto number = tj::read_f64(v, wording(mode).text_of(v));
        if (!number) return Result<void>(std::unexpected(std::move(number.error())));
        out[i] = *number;
        return Result<void>{};
    });
}

template <>
struct FormReader<Text> : tj::TextReader {};
template <>
struct FormReader<Flag> : tj::FlagReader {};
template <>
struct FormReader<U32> : tj::UnsignedReader<std::uint32_t, tj::u32_text> {};
template <>
struct FormReader<U64> : tj::UnsignedReader<std::uint64_t, tj::u64_text> {};
template <>
struct FormReader<USize> : tj::UnsignedReader<std::uint64_t, tj::usize_text> {};
template <>
struct FormReader<I64> : tj::I64Reader {};
template <>
struct FormReader<F64> : tj::F64Reader {};
template <>
struct FormReader<Pair> {
    [[nodiscard]] static Result<void> read(const Value& v, std::array<double, 2>& out, Mode m) {
        return read_numbers(v, out, m);
    }
};
template <>
struct FormReader<Triple> {
    [[nodiscard]] static Result<void> read(const Value& v, std::array<double, 3>& out, Mode m) {
        return read_numbers(v, out, m);
    }
};
template <>
struct FormReader<Json> {
    [[nodiscard]] static Result<void> read(const Value& v, Value& out, Mode m) {
        // An argument's value goes to its own reader, which judges repeated keys itself.
        out = m == Mode::Argument ? v : last_values(v);
        return {};
    }
};
template <>
struct FormReader<RecipeJson> : FormReader<Json> {};
template <class E>
struct FormReader<Name<E>> : tj::NameReader<E, ValueSet<E>::words> {};
template <>
struct FormReader<Server> : tj::Returning<read_server> {};
template <class F>
struct FormReader<List<F>> : tj::ListReader<F> {};
template <class F>
struct FormReader<Maybe<F>> {
    [[nodiscard]] static Result<void> read(const Value& v, typename Maybe<F>::type& out, Mode m) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        return FormReader<F>::read(v, out.emplace(), m);
    }
};
template <>
struct FormReader<Provider> {
    [[nodiscard]] static Result<void> read(const Value& v, AiProvider& out, Mode) {
        return read_provider(v, out);
    }
};
template <class R>
struct FormReader<Record<R>> : tj::StructReader {};

// The argument forms (arguments.cpp).
template <>
struct FormReader<Choice> {
    [[nodiscard]] static Result<void> read(const Value& v, FilamentChoice& out, Mode m);
};
template <>
struct FormReader<MixPartForm> {
    [[nodiscard]] static Result<void> read(const Value& v, MixPart& out, Mode m);
};
template <>
struct FormReader<LeadingTriple> {
    [[nodiscard]] static Result<void> read(const Value& v, std::array<double, 3>& out, Mode m);
};
template <>
struct FormReader<LenientCount> {
    [[nodiscard]] static Result<void> read(const Value& v, std::uint64_t& out, Mode m);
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

using tl::json::read_struct;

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
