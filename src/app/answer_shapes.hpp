// What each row of commands.def says its command answers, as a check of the answer: the
// answer column's words become types here, and `answer_mismatch<A>` says how an answer departs
// from its row (none when it does not). Test builds hold every answer to its row.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "app/call.hpp"
#include "records/replies.hpp"
#include "records/shapes.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::answers {

// The answer column's words (commands.def), and the records of api/types.ts by their names.
struct none {};
struct bytes {};
struct text {};
struct texts {};
struct value {};
struct array {};
struct object {};
template <class A>
struct List {};
template <class A>
struct Maybe {};
template <class A>
struct Map {};
using namespace records;

using Found = std::optional<std::string>;

template <class A>
struct Shape {
    // A record of keys.def (or Attachment).
    static Found json(const tl::json::Value& v, const std::string& at) {
        return records::shape_mismatch<A>(v, at);
    }
};
inline Found expected(const std::string& at, std::string_view what) {
    return fmt::format("{}: expected {}", at.empty() ? "the answer" : at, what);
}
template <>
struct Shape<none> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        return v.is_null() ? Found{} : expected(at, "null");
    }
};
template <>
struct Shape<text> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        return v.is_string() ? Found{} : expected(at, "a text");
    }
};
template <>
struct Shape<value> {
    static Found json(const tl::json::Value&, const std::string&) { return {}; }
};
template <>
struct Shape<array> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        return v.is_array() ? Found{} : expected(at, "a list");
    }
};
template <>
struct Shape<object> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        return v.is_object() ? Found{} : expected(at, "an object");
    }
};
template <class A>
struct Shape<List<A>> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        if (!v.is_array()) return expected(at, "a list");
        for (std::size_t i = 0; i < v.as_array().size(); ++i)
            if (auto found = Shape<A>::json(v.as_array()[i], fmt::format("{}[{}]", at, i))) return found;
        return {};
    }
};
template <>
struct Shape<texts> : Shape<List<text>> {};
template <class A>
struct Shape<Maybe<A>> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        return v.is_null() ? Found{} : Shape<A>::json(v, at);
    }
};

template <class A>
struct Shape<Map<A>> {
    static Found json(const tl::json::Value& v, const std::string& at) {
        if (!v.is_object()) return expected(at, "an object");
        for (const auto& member : v.as_object())
            if (auto found = Shape<A>::json(member.value, fmt::format("{}[\"{}\"]", at, member.key))) return found;
        return {};
    }
};

template <class A>
constexpr bool answers_bytes = std::is_same_v<A, bytes> || std::is_same_v<A, Maybe<bytes>>;

// How `answer` departs from the row's answer A; a failure sentence departs from no row.
template <class A>
Found answer_mismatch(const Answer& answer) {
    if (std::holds_alternative<FailureAnswer>(answer)) return {};
    if (const auto* raw = std::get_if<BytesAnswer>(&answer); raw)
        return answers_bytes<A> ? Found{} : Found{"raw bytes where its row says JSON"};
    const auto& text = std::get<JsonAnswer>(answer).text;
    if constexpr (std::is_same_v<A, bytes>) {
        return "JSON where its row says raw bytes";
    } else if constexpr (std::is_same_v<A, Maybe<bytes>>) {
        return text == "null" ? Found{} : Found{"JSON other than null where its row says raw bytes"};
    } else {
        auto parsed = tl::json::parse(text);
        if (!parsed) return "text that is not JSON";
        return Shape<A>::json(*parsed, std::string());
    }
}

}  // namespace quillmere::app::answers
