// The JSON value, parser and writers shared by every reader and writer of the system.
//
// Packaged JSON libraries either merge repeated keys, reorder members or lose the kind of a
// number; our readers need all three kept as written, so the value type is our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tl::json {

// The six JSON kinds, with numbers split into the three kinds the readers tell apart.
enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

class Value;
struct Member;

using Array = std::vector<Value>;
// Members in document order. A key that the text repeats is kept at each of its places; readers
// decide whether to refuse it or to take the later value (see record.hpp).
using Object = std::vector<Member>;

class Value {
  public:
    // ---- construction --------------------------------------------------------------------
    // (Defined after Member, which must be complete wherever the variant is built.)
    Value();  // null
    Value(std::nullptr_t);
    Value(bool b);
    // Integers keep their sign: negative values are Int, the others UInt.
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value(I i);
    Value(double d);
    Value(float f);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);

    static Value array();
    static Value object();

    // ---- kind ----------------------------------------------------------------------------
    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const {
        return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float;
    }
    bool is_integer() const { return kind() == Kind::UInt || kind() == Kind::Int; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // ---- access (the kind must match; checked with an exception, an internal fault) -------
    bool as_bool() const { return std::get<bool>(v_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    double as_float() const { return std::get<double>(v_); }
    // Any of the three number kinds as a 64-bit float, integers rounded to nearest.
    double as_number() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // ---- building ------------------------------------------------------------------------
    // Appends a member to an object (the value must be an object); returns the new value.
    Value& add(std::string key, Value value);
    // Appends an element to an array (the value must be an array); returns the new element.
    Value& push(Value value);
    // The first member with this key, or null when there is none or this is not an object.
    const Value* find(std::string_view key) const;

    // ---- source position -----------------------------------------------------------------
    // Byte offsets of the value's first character and of the position just past its last one
    // in the text it was parsed from; 0 for values built in code.
    std::uint32_t begin_offset() const { return begin_; }
    std::uint32_t end_offset() const { return end_; }
    void set_offsets(std::uint32_t begin, std::uint32_t end) {
        begin_ = begin;
        end_ = end;
    }

    // Structural equality: same kinds, same members in the same order; floats compare by
    // their bits (so -0.0 differs from 0.0). Source positions are ignored.
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        v_;
    std::uint32_t begin_ = 0;
    std::uint32_t end_ = 0;
};

struct Member {
    std::string key;
    Value value;
    // Byte offset of the ':' after the key in the parsed text (0 for members built in code):
    // where a reader of the text stands when it refuses the key itself (unknown or repeated).
    std::uint32_t colon_offset = 0;
    // Key and value; source positions are ignored as in Value's equality.
    friend bool operator==(const Member& a, const Member& b) {
        return a.key == b.key && a.value == b.value;
    }
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value::Value(I i) {
    if constexpr (std::is_signed_v<I>) {
        if (i < 0) {
            v_ = static_cast<std::int64_t>(i);
            return;
        }
    }
    v_ = static_cast<std::uint64_t>(i);
}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(float f) : v_(static_cast<double>(f)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value Value::array() {
    return Value(Array{});
}
inline Value Value::object() {
    return Value(Object{});
}

// ---- parsing -------------------------------------------------------------------------------

// The deepest nesting of arrays and objects a parse accepts; one more opening bracket fails
// with "recursion limit exceeded". The parser recurses once per level, so this bounds its stack.
inline constexpr std::size_t max_depth = 128;

struct ParseError {
    // One of the fixed descriptions, e.g. "trailing characters" or "EOF while parsing a value".
    std::string message;
    std::size_t line = 1;    // counted from 1
    std::size_t column = 0;  // bytes into the line at which the parser stopped
    std::size_t offset = 0;  // byte offset at which the parser stopped
    // message + " at line {} column {}".
    std::string with_position() const;
};

// Parses strict RFC 8259 text: one value with only blank, tab, line feed and carriage return
// around it. Strings must be valid UTF-8 and escapes must form valid code points (surrogate
// pairs are joined). Non-negative integers that fit 64 bits are UInt, negative ones Int; every
// other number is a correctly rounded Float ("-0" is -0.0, a literal beyond the float range
// fails with "number out of range", one below it is 0.0). Every value records its offsets.
// Linear in the text; the failure is the first one met, worded and positioned as serde_json
// does ("expected `,` or `]`", "EOF while parsing a string", ...).
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text);

// The line and column (as ParseError counts them) of a byte offset within `text`.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset);

// ---- writing -------------------------------------------------------------------------------

// Compact text: no blank or line break outside strings.
std::string write(const Value& value);
void write(std::string& out, const Value& value);
// Two-space indentation, ": " between key and value, "[]" and "{}" for empty containers.
std::string write_pretty(const Value& value);

// A JSON string literal: quote and backslash escaped, \b \t \n \f \r for those controls,
// \u00xx (lower-case hex) for the other controls below U+0020; everything else as its bytes.
void write_string(std::string& out, std::string_view text);
// A number in shortest round-trip form, laid out as 2.0, 0.001, 1e21, 1.5e-7 (never "1e+21");
// a non-finite value is written as null.
void write_float(std::string& out, double value);

}  // namespace tl::json
