// Arbitrary JSON shape objects through the shape reader and builders: never a crash, and a
// built shape never exceeds the triangle budget of one placed tool.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tl-base/json.hpp"
#include "tl-kernel/shapes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = tl::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto solid = tl::kernel::parse_shape(*value);
    if (solid && solid->num_tri() > 2'000'000) __builtin_trap();
    return 0;
}
