// The record reader over key tables: one reader per value form, the record reader that walks a
// table, fixed-length arrays, value names and the split of records tagged by `kind`.
//
// A library that reads its records with it describes, as data, how each place it reads from
// words its failures (a `Wording`), and names its key tables and form readers once in a
// `ReaderSide` specialisation for its mode type. The sentences themselves are record.hpp's; the
// data only chooses among them, so two libraries that quote the same value differently keep
// doing so.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-base/key_table.hpp"
#include "tl-base/record.hpp"

namespace tl::json {

// ---- wordings ------------------------------------------------------------------------------

// How one place a library reads from words its failures and treats repeated keys.
struct Wording {
    // Whether keys and positions add to a failure's path, and what a too-long array expects.
    Source source = Source::Buffered;
    // How a null is named, and how a float is laid out (Unit: in plain decimals).
    NullText null_text = NullText::Null;
    NullText float_text = NullText::Null;
    RepeatedKeys repeated = RepeatedKeys::KeepLast;
    // Failures worded as a stream reader meets them in the text: one element too many in a
    // record or a fixed array is "trailing characters" at that element, and a name given as
    // neither string nor object is "expected value".
    bool stream = false;

    constexpr bool tree() const { return source == Source::Tree; }
    // The one switch describe() takes, chosen for the kind of value quoted.
    NullText text_of(const Value& value) const { return value.is_null() ? null_text : float_text; }
};

// "invalid type: {found}, expected {expected}", stopping on the value.
std::unexpected<ReadError> wrong_type(const Value& value, std::string_view expected,
                                      const Wording& wording);
// "trailing characters", stopping just inside the element that is one too many.
std::unexpected<ReadError> trailing(const Value& extra);

// ---- fixed-length arrays -------------------------------------------------------------------

// Exactly `count` elements, each read by `read_element(index, value)` -> ReadResult<void>;
// "an array of length {count}" is the expectation.
template <class ReadElement>
[[nodiscard]] ReadResult<void> read_fixed(const Value& value, std::size_t count,
                                          const Wording& wording, ReadElement&& read_element) {
    const std::string expected = "an array of length " + std::to_string(count);
    if (!value.is_array()) return wrong_type(value, expected, wording);
    const auto& elements = value.as_array();
    const std::size_t n = std::min(elements.size(), count);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = read_element(i, elements[i]);
        if (!r) {
            if (wording.tree()) r.error().prepend(i);
            return r;
        }
    }
    if (elements.size() < count) {
        return fail(invalid_length(elements.size(), expected), value.end_offset());
    }
    if (elements.size() > count) {
        if (wording.stream) return trailing(elements[count]);
        return fail(invalid_length(elements.size(), wording.tree() ? std::string(fewer_elements)
                                                                   : elements_in_sequence(count)),
                    value.end_offset());
    }
    return {};
}

// ---- names ---------------------------------------------------------------------------------

// What a name object may be besides one key holding null.
struct NameRules {
    // An object whose one key the text repeats is one entry holding the last value.
    bool repeated_key_is_one = false;
    // The key may hold an empty object as well as null.
    bool empty_object_is_unit = false;
};

// A name of `names` (a string, or an object of one key that is the name and holds null): its
// position. Fails, in this order, with "invalid type: {}, expected string or map", "invalid
// value: map, expected map with a single key", "unknown variant `{}`, expected {}" and, for a
// value other than null under the name, "invalid type: {}, expected unit". A stream wording
// says "expected value" where a stream reader stops.
ReadResult<std::size_t> read_name(const Value& value, std::span<const std::string_view> names,
                                  const Wording& wording, NameRules rules = {});

// ---- records tagged by `kind` --------------------------------------------------------------

// A value tagged by `kind`: the tag's position in its names, and the rest, either the other
// keys of the object form or the elements after the tag of the array form.
struct Tagged {
    std::size_t kind = 0;
    bool object = false;
    std::vector<const Member*> members;
    std::span<const Value> elements;
    std::size_t end_offset = 0;
};

struct TagRules {
    // The whole value in type errors ("internally tagged enum Shape").
    std::string_view text;
    // How a failure of the whole value is worded (from the tree its tag's key or position
    // adds to the path), and how a failure of the tag itself is.
    Wording value;
    Wording tag;
    // KeepLast: a repeated key keeps its last value; Refuse: a second `kind` fails.
    RepeatedKeys repeated = RepeatedKeys::KeepLast;
    // A tag may be given by its position as well as its name.
    bool positions = false;
    // An empty array is too short for `text` rather than missing its tag.
    bool empty_is_short = false;
};

ReadResult<Tagged> split_tagged(const Value& value, std::span<const std::string_view> names,
                                const TagRules& rules);

// ---- the reading side ----------------------------------------------------------------------

// What a library names once for its mode type `Mode`:
//   template <class R> using Table = ...;  its key table of record R (text, unknown, keys)
//   template <class F> using Form = ...;   its reader of form F: static read(value, out, mode)
//   static constexpr auto required = ...;  the presence of a key that must be given
//   static Wording wording(Mode);
//   static NameRules name_rules(Mode);
template <class Mode>
struct ReaderSide;

// The naming part of a ReaderSide, for it to derive from.
template <template <class> class TableOf, template <class> class FormOf, auto Required>
struct SideNames {
    template <class R>
    using Table = TableOf<R>;
    template <class F>
    using Form = FormOf<F>;
    static constexpr auto required = Required;
};

template <class Mode, class F>
using form_reader = typename ReaderSide<Mode>::template Form<F>;

// ---- generic forms -------------------------------------------------------------------------

// A form whose leaf reader `Read(value, mode)` returns its value.
template <auto Read>
struct Returning {
    template <class T, class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, T& out, Mode mode) {
        auto r = Read(value, mode);
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<T>(std::move(*r));
        return {};
    }
};

// A list of form F; the list read replaces what the key held.
template <class F>
struct ListReader {
    template <class Out, class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, Out& out, Mode mode) {
        out.clear();
        if (value.is_array()) out.reserve(value.as_array().size());
        const Wording wording = ReaderSide<Mode>::wording(mode);
        return read_list(value, wording.source, wording.text_of(value),
                         [&](std::size_t, const Value& element) {
                             return form_reader<Mode, F>::read(element, out.emplace_back(), mode);
                         });
    }
};

// A name of `Names`, held as the enumeration E.
template <class E, const auto& Names>
struct NameReader {
    template <class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, E& out, Mode mode) {
        auto index = read_name(value, Names, ReaderSide<Mode>::wording(mode),
                               ReaderSide<Mode>::name_rules(mode));
        if (!index) return std::unexpected(std::move(index.error()));
        out = static_cast<E>(*index);
        return {};
    }
};

// The leaf forms, each refused with record.hpp's standard message in the place's wording.
template <class T, auto Read>
struct LeafReader {
    template <class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, T& out, Mode mode) {
        auto r = Read(value, ReaderSide<Mode>::wording(mode).text_of(value));
        if (!r) return std::unexpected(std::move(r.error()));
        out = std::move(*r);
        return {};
    }
};
using TextReader = LeafReader<std::string, &read_string>;  // "a string"
using FlagReader = LeafReader<bool, &read_bool>;           // "a boolean"
using F64Reader = LeafReader<double, &read_f64>;           // "f64"

// Unsigned integers of type T up to `Max`, named `TypeText` ("u8", "u32", "usize").
template <class T, const std::string_view& TypeText,
          std::uint64_t Max = std::numeric_limits<T>::max()>
struct UnsignedReader {
    template <class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, T& out, Mode mode) {
        auto r =
            read_unsigned(value, Max, TypeText, ReaderSide<Mode>::wording(mode).text_of(value));
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<T>(*r);
        return {};
    }
};
inline constexpr std::string_view u8_text = "u8";
inline constexpr std::string_view u32_text = "u32";
inline constexpr std::string_view u64_text = "u64";
inline constexpr std::string_view usize_text = "usize";

struct I64Reader {
    template <class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, std::int64_t& out, Mode mode) {
        auto r = read_signed(value, "i64", ReaderSide<Mode>::wording(mode).text_of(value));
        if (!r) return std::unexpected(std::move(r.error()));
        out = *r;
        return {};
    }
};

template <class R, class Mode>
[[nodiscard]] ReadResult<void> read_struct(const Value& value, R& out, Mode mode);

// A record with its own key table.
struct StructReader {
    template <class R, class Mode>
    [[nodiscard]] static ReadResult<void> read(const Value& value, R& out, Mode mode) {
        return read_struct(value, out, mode);
    }
};

// ---- records -------------------------------------------------------------------------------

namespace detail {

template <class Mode, class R>
using table_of = typename ReaderSide<Mode>::template Table<R>;

// `null_text` quotes the record's value when it is neither object nor array.
template <class R, class Mode>
RecordShape record_shape(const Wording& wording, NullText null_text) {
    using Table = table_of<Mode, R>;
    return {Table::text, fields_of<Table, ReaderSide<Mode>::required>,
            RecordRules{wording.source, Table::unknown, wording.repeated, null_text}};
}

// Reads one key's value into `record`: null is none for a key held optionally and goes to
// the form's reader otherwise.
template <class R, class K, class Mode>
[[nodiscard]] ReadResult<void> read_key_value(R& record, const Value& value, Mode mode) {
    auto& field = record.*(K::member);
    using Reader = form_reader<Mode, typename K::form>;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>,
                                 std::optional<typename K::form::type>>) {
        if (value.is_null()) {
            field.reset();
            return {};
        }
        return Reader::read(value, field.emplace(), mode);
    } else {
        return Reader::read(value, field, mode);
    }
}

// The key readers of R's table, by position.
template <class R, class Mode>
inline constexpr auto key_readers =
    map_keys<ReadResult<void> (*)(R&, const Value&, Mode), table_of<Mode, R>>([](const auto& key) {
        return &read_key_value<R, std::remove_cvref_t<decltype(key)>, Mode>;
    });

}  // namespace detail

// Reads `value` as the record R into `out`, which holds R's initial values.
template <class R, class Mode>
[[nodiscard]] ReadResult<void> read_struct(const Value& value, R& out, Mode mode) {
    const Wording wording = ReaderSide<Mode>::wording(mode);
    const auto shape = detail::record_shape<R, Mode>(wording, wording.text_of(value));
    auto read_field = [&](std::size_t index, const Value& field) {
        return detail::key_readers<R, Mode>[index](out, field, mode);
    };
    constexpr std::size_t n = key_count<detail::table_of<Mode, R>>;
    if (wording.stream && value.is_array() && value.as_array().size() > n) {
        const auto& elements = value.as_array();
        auto done = read_record_elements(std::span(elements).first(n), value.end_offset(), shape,
                                         read_field);
        if (!done) return done;
        return trailing(elements[n]);
    }
    return read_record(value, shape, read_field);
}

template <class R, class Mode>
ReadResult<R> read_struct(const Value& value, Mode mode) {
    R record{};
    if (auto done = read_struct(value, record, mode); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return record;
}

// Reads the rest of a tagged value as the record R; its keys are read as given, so a key
// held twice among them fails.
template <class R, class Mode>
[[nodiscard]] ReadResult<void> read_rest(const Tagged& rest, R& out, Mode mode) {
    const Wording wording = ReaderSide<Mode>::wording(mode);
    // The rest is an object or an array by construction: its null text is never quoted.
    const auto shape = detail::record_shape<R, Mode>(wording, wording.null_text);
    auto read_field = [&](std::size_t index, const Value& field) {
        return detail::key_readers<R, Mode>[index](out, field, mode);
    };
    return rest.object ? read_record_members(rest.members, rest.end_offset, shape, read_field)
                       : read_record_elements(rest.elements, rest.end_offset, shape, read_field);
}

namespace detail {
template <class T, class Mode, std::size_t I>
[[nodiscard]] ReadResult<void> read_alternative_at(const Tagged& rest, T& out, Mode mode) {
    return read_rest(rest, out.value.template emplace<I>(), mode);
}
template <class T, class Mode, std::size_t... I>
constexpr auto make_alternative_readers(std::index_sequence<I...>) {
    return std::array<ReadResult<void> (*)(const Tagged&, T&, Mode), sizeof...(I)>{
        &read_alternative_at<T, Mode, I>...};
}
// One reader per alternative, in the order of the variant.
template <class T, class Mode>
inline constexpr auto alternative_readers = make_alternative_readers<T, Mode>(
    std::make_index_sequence<std::variant_size_v<decltype(T::value)>>{});
}  // namespace detail

// The rest of a tagged value into the alternative of `out.value` (a variant in the order of
// the tag's names) that its tag names.
template <class T, class Mode>
[[nodiscard]] ReadResult<void> read_alternative(const Tagged& rest, T& out, Mode mode) {
    return detail::alternative_readers<T, Mode>[rest.kind](rest, out, mode);
}

}  // namespace tl::json
