// The recipe reader on arbitrary bytes: a sentence or a table whose recipes keep their
// invariants.
#include <cstdlib>
#include <string_view>

#include "tl-formats/bambu/mixing.hpp"

using namespace tl::formats::bambu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = parse_mixing_recipes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!table) return 0;
    for (const auto& recipe : table->recipes)
        if (recipe.colors.size() < 2 || recipe.keys.size() != recipe.colors.size() ||
            recipe.ratios.size() != recipe.colors.size())
            std::abort();
    (void)kit_colors(*table, palette_kit);
    return 0;
}
