// Member lookup as the kernel's readers see a JSON object: only objects have keys, and a key
// that the text repeats reads with its last value.
#pragma once

#include <string_view>

#include "tl-base/json.hpp"

namespace tl::kernel {

inline const json::Value* member(const json::Value& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const json::Object& members = value.as_object();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

// The member's value unless it is absent or null.
inline const json::Value* given(const json::Value& value, std::string_view key) {
    const json::Value* found = member(value, key);
    return found && !found->is_null() ? found : nullptr;
}

inline bool is_finite_number(const json::Value& value, double& out) {
    if (!value.is_number()) return false;
    out = value.as_number();
    return out - out == 0;  // false for NaN and the infinities
}

}  // namespace tl::kernel
