// Whatever the bytes, reading a recipe returns the recipe or a failure; a recipe that reads is
// written, printed, parsed and read again into an equal recipe, and prints the same text. The
// same value read as a change set returns one or a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recipe/changes.hpp"
#include "recipe/records.hpp"
#include "tl-base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillmere::recipe::Recipe;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = tl::json::parse(text);
    if (!value) return 0;
    (void)quillmere::recipe::Changes::deserialize(*value);
    const auto recipe = Recipe::deserialize(*value);
    if (!recipe) {
        if (recipe.error().message.empty()) __builtin_trap();
        return 0;
    }
    const std::string written = tl::json::write(recipe->serialize());
    const auto reparsed = tl::json::parse(written);
    if (!reparsed) __builtin_trap();
    const auto again = Recipe::deserialize(*reparsed);
    if (!again || !(*again == *recipe)) __builtin_trap();
    if (tl::json::write(again->serialize()) != written) __builtin_trap();
    return 0;
}
