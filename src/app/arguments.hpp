// Reading a command's keyed arguments, with the desktop shell's sentences: "command {} missing
// required key {}", "invalid args `{}` for command `{}`: {}" (the JSON reader's text), and the
// bytes-payload refusal for a raw-body call. Keys the command does not take are ignored; an
// optional argument may be missing or null.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/call.hpp"

namespace quillmere::app {

// The argument kinds the command table names. `value` is any JSON value, read later by the
// record reader of the part that owns it.
enum class ArgKind { text, u64, i32, number, flag, texts, array, object, value };

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    bool optional = false;
};

// The expected-type words of the JSON reader: "a string", "u64", "i32", "f64", "a boolean",
// "a sequence", "a map".
std::string_view expected_words(ArgKind kind);

// Checks `value` against `kind`; the reader's sentence when it does not fit.
std::expected<void, std::string> check_kind(ArgKind kind, const tl::json::Value& value);

class Args {
  public:
    Args(std::string_view command, const Call& call) : command_(command), call_(&call) {}

    // The value of `key` as given (never null), none when missing or null; fails for a raw-body
    // call, and for a missing required key.
    std::expected<const tl::json::Value*, std::string> get(const ArgSpec& spec) const;

    // Reads every argument of `specs` in order, stopping at the first failure.
    std::expected<void, std::string> check_all(const std::vector<ArgSpec>& specs) const;

    // Typed reads of a key already checked by `check_all` (or checked again here).
    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const;
    std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
    std::expected<std::int32_t, std::string> i32(std::string_view key) const;
    std::expected<bool, std::string> flag(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
    // The JSON value of a key (for records read by their owners); null when absent.
    const tl::json::Value& value(std::string_view key) const;
    // The whole argument object (an empty object for a raw call).
    const tl::json::Value& object() const;
    const RawBody* raw() const { return std::get_if<RawBody>(&call_->args); }

    std::string invalid(std::string_view key, std::string_view reader_text) const;

  private:
    std::string_view command_;
    const Call* call_;
};

}  // namespace quillmere::app
