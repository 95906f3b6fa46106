// The generic part of a key table: a library describes each of its records once as a tuple of
// Keys (the member a key fills, the form of its value and its presence) and expands readers,
// writers and messages from it. The forms and the presence kinds are each library's own; a
// table is any type with a `keys` tuple of Keys.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tl-base/record.hpp"

namespace tl::json {

// One key of a record: the member it fills, the form of its value and its presence.
template <auto Member, class Form, auto P>
struct Key {
    std::string_view name;
    static constexpr auto member = Member;
    using form = Form;
    static constexpr auto presence = P;
};

template <class Table>
inline constexpr std::size_t key_count = std::tuple_size_v<decltype(Table::keys)>;

// `make(key)` of every key of the table, in declared order.
template <class T, class Table, class Make>
constexpr std::array<T, key_count<Table>> map_keys(Make make) {
    return std::apply(
        [&](const auto&... key) { return std::array<T, sizeof...(key)>{make(key)...}; },
        Table::keys);
}

// The keys as the record toolkit takes them: name and whether it is required.
template <class Table, auto Required>
inline constexpr auto fields_of = map_keys<Field, Table>([](const auto& key) {
    return Field{key.name, key.presence == Required};
});

// The key names in declared order, as messages list them.
template <class Table>
inline constexpr auto key_names = map_keys<std::string_view, Table>([](const auto& key) {
    return key.name;
});

// The member type of a key of form F: the form's type, held optionally when absence is none.
template <class F, bool Optional>
using member_t = std::conditional_t<Optional, std::optional<typename F::type>, typename F::type>;

}  // namespace tl::json
