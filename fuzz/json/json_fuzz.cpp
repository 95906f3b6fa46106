// Whatever the bytes, parsing returns a value or a failure; a value written in either form
// reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tl-base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = tl::json::parse(text);
    if (!value) {
        const auto [line, column] = tl::json::line_column(text, value.error().offset);
        if (line != value.error().line || column != value.error().column) __builtin_trap();
        return 0;
    }
    for (const auto& written : {tl::json::write(*value), tl::json::write_pretty(*value)}) {
        const auto again = tl::json::parse(written);
        if (!again || !(*again == *value)) __builtin_trap();
    }
    return 0;
}
