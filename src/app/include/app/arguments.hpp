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
// record reader of the part that owns it; `body` is the raw body of a bytes call with its
// headers (none for a keyed call).
enum class ArgKind { text, u64, i32, number, flag, texts, array, object, value, body };

// One argument a command of the table takes: its key, its kind and whether it may be missing.
struct ExpectedArg {
    std::string_view key;
    ArgKind kind;
    bool optional = false;
};

// The expected-type words of the JSON reader: "a string", "u64", "i32", "f64", "a boolean",
// "a sequence", "a map".
std::string_view expected_words(ArgKind kind);

// "invalid args `{key}` for command `{command}`: {reader_text}".
std::string invalid_args(std::string_view command, std::string_view key,
                         std::string_view reader_text);

// Checks `value` against `kind`; the reader's sentence when it does not fit.
[[nodiscard]] std::expected<void, std::string> check_kind(ArgKind kind,
                                                          const tl::json::Value& value);

// The dispatcher's reader of one call's keyed arguments; commands get their arguments as the
// records of command_args.hpp, never through this.
class Args {
  public:
    Args(std::string_view command, const Call& call) : command_(command), call_(&call) {}

    // The value of `key` as given (never null), none when missing or null; fails for a raw-body
    // call, and for a missing required key.
    std::expected<const tl::json::Value*, std::string> get(const ExpectedArg& arg) const;

    std::string invalid(std::string_view key, std::string_view reader_text) const;

  private:
    std::string_view command_;
    const Call* call_;
};

}  // namespace quillmere::app
