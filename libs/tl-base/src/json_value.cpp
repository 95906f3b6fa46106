// The value tree's building, lookup and equality.
#include <bit>
#include <stdexcept>

#include "tl-base/json.hpp"

namespace tl::json {

// Integers beyond 2^53 may be rounded, since a double cannot hold them all exactly.
double Value::as_number() const {
    switch (kind()) {
        case Kind::UInt:
            return static_cast<double>(as_uint());
        case Kind::Int:
            return static_cast<double>(as_int());
        case Kind::Float:
            return as_float();
        default:
            throw std::logic_error("JSON value is not a number");
    }
}

// Appends without looking for the key, so adding it twice keeps both members.
Value& Value::add(std::string key, Value value) {
    auto& members = as_object();
    members.push_back(Member{std::move(key), std::move(value)});
    return members.back().value;
}

Value& Value::push(Value value) {
    auto& elements = as_array();
    elements.push_back(std::move(value));
    return elements.back();
}

// A linear search in which the first of several equal keys wins. A value that is not an object
// gives null, like a missing key.
const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& member : as_object()) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

bool operator==(const Value& a, const Value& b) {
    // Kinds must match first, so the integer 1 and the float 1.0 differ.
    if (a.kind() != b.kind()) return false;
    if (a.kind() == Kind::Float) {
        // Comparing bits makes a NaN equal to an identical NaN, and 0.0 different from -0.0.
        return std::bit_cast<std::uint64_t>(a.as_float()) ==
               std::bit_cast<std::uint64_t>(b.as_float());
    }
    return a.v_ == b.v_;
}

}  // namespace tl::json
