/*
 * Checks a command's JSON arguments against the kinds its row declares and words the refusals.
 * Args::get finds the key, applies the rule for optional ones and passes the value to check_kind,
 * whose sentence it wraps with the command and key. The pointer it returns leads into the Call
 * that Args was built on, so that call must outlive its use.
 */
#include "app/arguments.hpp"

#include <limits>

#include <fmt/format.h>

#include "tl-base/record.hpp"

namespace quillmere::app {

namespace json = tl::json;

std::string_view expected_words(ArgKind kind) {
    switch (kind) {
        case ArgKind::text:
            return "a string";
        case ArgKind::u64:
            return "u64";
        case ArgKind::i32:
            return "i32";
        case ArgKind::number:
            return "f64";
        case ArgKind::flag:
            return "a boolean";
        case ArgKind::texts:
        case ArgKind::array:
            return "a sequence";
        case ArgKind::object:
            return "a map";
        case ArgKind::value:
            return "any value";
        case ArgKind::body:
            return "bytes";
    }
    return "any value";
}

namespace {

std::string describe(const json::Value& value) {
    return json::describe(value, json::NullText::Null);
}

[[nodiscard]] std::expected<void, std::string> wrong_type(const json::Value& value,
                                                          std::string_view expected) {
    return std::unexpected(json::invalid_type(describe(value), expected));
}

}  // namespace

std::expected<void, std::string> check_kind(ArgKind kind, const json::Value& value) {
    switch (kind) {
        case ArgKind::text:
            if (!value.is_string()) return wrong_type(value, "a string");
            return {};
        case ArgKind::u64:
            if (value.kind() == json::Kind::UInt) return {};
            // Int is refused whatever its value, so this counts on non-negative integers arriving
            // as UInt. A -1 is thus the right type with a wrong value, while a string is a wrong
            // type.
            if (value.kind() == json::Kind::Int)
                return std::unexpected(json::invalid_value(describe(value), "u64"));
            return wrong_type(value, "u64");
        case ArgKind::i32: {
            std::int64_t n = 0;
            if (value.kind() == json::Kind::UInt) {
                // Compared unsigned, before any narrowing: 2147483647 fits and 2147483648 is
                // refused.
                if (value.as_uint() >
                    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                    return std::unexpected(json::invalid_value(describe(value), "i32"));
                return {};
            }
            if (value.kind() != json::Kind::Int) return wrong_type(value, "i32");
            n = value.as_int();
            // Only the lower bound is tested, as positive integers are expected as UInt:
            // -2147483648 fits and -2147483649 does not. The narrowing cast in read_field relies
            // on both bounds.
            if (n < std::numeric_limits<std::int32_t>::min())
                return std::unexpected(json::invalid_value(describe(value), "i32"));
            return {};
        }
        case ArgKind::number:
            if (!value.is_number()) return wrong_type(value, "f64");
            return {};
        case ArgKind::flag:
            if (!value.is_bool()) return wrong_type(value, "a boolean");
            return {};
        case ArgKind::texts:
            if (!value.is_array()) return wrong_type(value, "a sequence");
            // The sentence describes the element that fails, not the list: for ["a", 1] it is
            // about the 1. An empty list passes.
            for (const auto& element : value.as_array())
                if (!element.is_string()) return wrong_type(element, "a string");
            return {};
        case ArgKind::array:
            if (!value.is_array()) return wrong_type(value, "a sequence");
            return {};
        case ArgKind::object:
            if (!value.is_object()) return wrong_type(value, "a map");
            return {};
        case ArgKind::value:
        case ArgKind::body:
            return {};
    }
    return {};
}

std::string invalid_args(std::string_view command, std::string_view key,
                         std::string_view reader_text) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reader_text);
}

std::string Args::invalid(std::string_view key, std::string_view reader_text) const {
    return invalid_args(command_, key, reader_text);
}

std::expected<const json::Value*, std::string> Args::get(const ExpectedArg& arg) const {
    const auto* args = std::get_if<json::Value>(&call_->args);
    if (!args) {
        return std::unexpected(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload",
            command_, arg.key));
    }
    // JSON that is not an object counts as having no keys, so a required key is then reported as
    // missing.
    const json::Value* value = args->is_object() ? args->find(arg.key) : nullptr;
    // Null counts as missing only for an optional key. A required text given as null goes on to
    // check_kind and fails as a wrong type.
    if (!value || (arg.optional && value->is_null())) {
        // This is a success that holds a null pointer, so a caller tests the expected first and
        // the pointer second.
        if (arg.optional) return nullptr;
        return std::unexpected(
            fmt::format("command {} missing required key {}", command_, arg.key));
    }
    if (auto fits = check_kind(arg.kind, *value); !fits)
        return std::unexpected(invalid(arg.key, fits.error()));
    return value;
}

}  // namespace quillmere::app
