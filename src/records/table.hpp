// The key tables of keys.def as data the readers and the writer walk: per record, its text in
// messages, whether it skips unknown keys, and its keys in declared order, each with the member
// it fills, its form and its presence.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "records/records.hpp"
#include "tl-base/key_table.hpp"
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

}  // namespace quillmere::records
