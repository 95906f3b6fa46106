// The key tables of keys.def as data the readers and the writer walk: per record, its text in
// messages, whether it skips unknown keys, and its keys in declared order, each with the member
// it fills, its form and its presence.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "records/records.hpp"
#include "tl-base/record.hpp"

namespace quillmere::records {

template <auto Member, class Form, Presence P>
struct Key {
    std::string_view name;
    static constexpr auto member = Member;
    using form = Form;
    static constexpr Presence presence = P;
};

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

template <class R>
inline constexpr std::size_t key_count = std::tuple_size_v<decltype(KeyTable<R>::keys)>;

// The keys as the record toolkit takes them: name and whether it is required.
template <class R>
inline constexpr auto fields_of = std::apply(
    [](const auto&... key) {
        return std::array<tl::json::Field, sizeof...(key)>{
            tl::json::Field{key.name, key.presence == Presence::Required}...};
    },
    KeyTable<R>::keys);

// The key names in declared order, as messages list them.
template <class R>
inline constexpr auto key_names = std::apply(
    [](const auto&... key) { return std::array<std::string_view, sizeof...(key)>{key.name...}; },
    KeyTable<R>::keys);

}  // namespace quillmere::records
