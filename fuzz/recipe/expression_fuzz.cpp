// Whatever the text, resolving it as an expression gives a finite value within ±10000 or one
// message that starts with the label; it never traps, whatever the nesting, NaN or infinity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "recipe/scalar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere::recipe;
    static const ParamValues params{{"w", 10}, {"wall", 2}, {"pi", 1}, {"big", 10000}};
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto value = eval_expression(params, Scalar{Scalar::Expression{text}}, "value");
    if (value) {
        if (!std::isfinite(*value) || std::fabs(*value) > max_magnitude) __builtin_trap();
    } else if (!value.error().starts_with("value")) {
        __builtin_trap();
    }
    return 0;
}
