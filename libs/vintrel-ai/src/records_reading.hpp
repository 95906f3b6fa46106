// The reading rules shared by every record of this library.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "tl-base/record.hpp"
#include "vintrel/errors.hpp"
#include "vintrel/records.hpp"

namespace vintrel {

namespace json = tl::json;

// Keys a record doesn't know are skipped, so the service may add some, while a repeated key fails
// the read.
inline constexpr json::RecordRules answer_rules{json::Source::Tree, json::UnknownKeys::Skip,
                                                 json::RepeatedKeys::Refuse, json::NullText::Null};

// A reader's failure worded with the place in the text where it stopped.
inline std::string positioned(const json::ReadError& e, std::string_view text) {
    auto [line, column] = json::line_column(text, e.offset);
    return fmt::format("{} at line {} column {}", e.message, line, column);
}

// Parses `text` and reads it with `read(value)` -> json::ReadResult<T>.
template <class T, class F>
Read<T> read_text(std::string_view text, F&& read) {
    // The tree lives until this function returns, so read may keep pointers into it while it runs,
    // but its result must not.
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error().with_position());
    json::ReadResult<T> r = read(*value);
    if (!r) return std::unexpected(positioned(r.error(), text));
    return std::move(*r);
}

// ---- leaf readers into members -------------------------------------------------------------

[[nodiscard]] inline json::ReadResult<void> into(const json::Value& v, std::string& out) {
    auto r = json::read_string(v, json::NullText::Null);
    if (!r) return std::unexpected(r.error());
    // Assigned only after a successful read, so a failure leaves out as it was.
    out = std::move(*r);
    return {};
}
[[nodiscard]] inline json::ReadResult<void> into(const json::Value& v,
                                                 std::optional<std::string>& out) {
    // An explicit null clears the member instead of failing.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    auto r = json::read_string(v, json::NullText::Null);
    if (!r) return std::unexpected(r.error());
    out = std::move(*r);
    return {};
}
[[nodiscard]] inline json::ReadResult<void> into(const json::Value& v, std::int64_t& out) {
    auto r = json::read_signed(v, "i64", json::NullText::Null);
    if (!r) return std::unexpected(r.error());
    out = *r;
    return {};
}
[[nodiscard]] inline json::ReadResult<void> into(const json::Value& v, std::uint64_t& out) {
    // The limit admits the full 64-bit range.
    auto r = json::read_unsigned(v, UINT64_MAX, "u64", json::NullText::Null);
    if (!r) return std::unexpected(r.error());
    out = *r;
    return {};
}
[[nodiscard]] inline json::ReadResult<void> into(const json::Value& v,
                                                 std::optional<std::uint64_t>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    std::uint64_t n = 0;
    // Range and type checks are those of the plain uint64 reader; out changes only on success.
    if (auto r = into(v, n); !r) return r;
    out = n;
    return {};
}
[[nodiscard]] inline json::ReadResult<void> into(const json::Value& v, bool& out) {
    auto r = json::read_bool(v, json::NullText::Null);
    if (!r) return std::unexpected(r.error());
    out = *r;
    return {};
}

// Reads the record whose fields are listed with pointers to the members they fill:
// read_fields(value, "struct Me", {{"uid", true}, ...}, m.uid, m.email, ...).
template <class... Members>
[[nodiscard]] json::ReadResult<void> read_fields(const json::Value& value,
                                                 std::string_view record_text,
                                                 std::initializer_list<json::Field> fields,
                                                 Members&... members) {
    // fields and members pair up by position, so both lists need the same length and order. The
    // table stays in scope because shape is built over it.
    std::vector<json::Field> table(fields);
    json::RecordShape shape{record_text, table, answer_rules};
    return json::read_record(value, shape, [&](std::size_t index, const json::Value& v) {
        // The fold walks the members with i and reads v into the one at index. For struct Me,
        // index 1 skips uid and fills email. An index without a member would leave result as
        // success and the value unread.
        json::ReadResult<void> result;
        std::size_t i = 0;
        ((i++ == index ? (void)(result = into(v, members)) : (void)0), ...);
        return result;
    });
}

// The `error` record of a failed answer's body, or none.
std::optional<ApiError> parse_error_body(std::string_view body);

}  // namespace vintrel
