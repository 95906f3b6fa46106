// The argument records of the page's commands, one per row of commands.def: `arguments::name`
// holds a field per key, of the type its kind reads as. The dispatcher fills the record before
// the command's handler runs, so a handler only ever sees arguments that were read and fit.
//
//   text -> std::string    u64 -> std::uint64_t   i32 -> std::int32_t   number -> double
//   flag -> bool           texts -> std::vector<std::string>
//   array, object, value -> tl::json::Value (null when an optional one is missing)
//   body -> std::optional<RawBody> (none for a keyed call)
//
// An optional argument of a scalar kind is a std::optional of that type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/arguments.hpp"
#include "app/call.hpp"

namespace quillmere::app {

template <ArgKind K>
struct ArgType {
    using type = tl::json::Value;
};
template <>
struct ArgType<ArgKind::text> {
    using type = std::string;
};
template <>
struct ArgType<ArgKind::u64> {
    using type = std::uint64_t;
};
template <>
struct ArgType<ArgKind::i32> {
    using type = std::int32_t;
};
template <>
struct ArgType<ArgKind::number> {
    using type = double;
};
template <>
struct ArgType<ArgKind::flag> {
    using type = bool;
};
template <>
struct ArgType<ArgKind::texts> {
    using type = std::vector<std::string>;
};

// A JSON-valued argument is already able to say "absent" (null); the others need optional.
constexpr bool is_json_kind(ArgKind kind) {
    return kind == ArgKind::array || kind == ArgKind::object || kind == ArgKind::value;
}

template <ArgKind K, bool Optional>
using ArgField = std::conditional_t<Optional && !is_json_kind(K),
                                    std::optional<typename ArgType<K>::type>,
                                    typename ArgType<K>::type>;

namespace arguments {

#define QM_ARG(key, kind) ArgField<ArgKind::kind, false> key{};
#define QM_OPT(key, kind) ArgField<ArgKind::kind, true> key{};
#define QM_BODY() std::optional<RawBody> body{};
// The fields arrive expanded, commas and all, hence the variadic step.
#define QM_RECORD(name, ...) \
    struct name {            \
        __VA_ARGS__          \
    };
#define QM_COMMAND(name, runs, answer, fields) QM_RECORD(name, fields)
#define QM_MISSING(name, runs, answer, sentence, fields) QM_RECORD(name, fields)
#include "commands.def"
#undef QM_ARG
#undef QM_OPT
#undef QM_BODY
#undef QM_RECORD
#undef QM_COMMAND
#undef QM_MISSING

}  // namespace arguments

}  // namespace quillmere::app
