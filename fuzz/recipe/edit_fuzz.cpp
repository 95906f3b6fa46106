// Whatever the text, the road from recipe JSON to the kernel input never crashes or hangs, and
// what it accepts holds: a recipe that passes the gate compiles and reads back equal, a change
// set that fails leaves its base recipe as it was, one that passes gives a valid recipe at
// version 3, and a dimension edit within range is valid or refused with a sentence.
//
// The text is one recipe document, or an array of a recipe and change sets applied in turn.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recipe/changes.hpp"
#include "recipe/compile.hpp"
#include "recipe/validate.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/spec.hpp"

namespace {

using quillmere::recipe::Recipe;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// An accepted recipe compiles, its input is read by the kernel (which may refuse it for limits
// of its own) and the recipe reads back equal through the gate.
void accepted(const Recipe& recipe) {
    auto spec = quillmere::recipe::compile_features(recipe);
    check(spec.has_value());
    auto reparsed = tl::json::parse(tl::json::write(*spec));
    check(reparsed.has_value());
    auto kernel = tl::kernel::read_spec(*reparsed, tl::kernel::LoadedAssets{},
                                        tl::kernel::KeySeeds{1, 2, 3, 4}, false);
    check(kernel.has_value() || !kernel.error().empty());
    // Written out, whole numbers gain a ".0", so a recipe near the bound may grow past it.
    auto again = quillmere::recipe::parse_recipe(recipe.serialize());
    check(again ? *again == recipe : again.error() == "The recipe exceeds 400 KB.");
}

void edit_dimensions(const Recipe& recipe) {
    quillmere::recipe::DimensionValues values;
    for (std::size_t i = 0; i < recipe.parameters.size(); ++i) {
        const auto& p = recipe.parameters[i];
        values[p.id] = i % 2 ? p.min : p.max;
    }
    const Recipe original = recipe;
    auto edited = quillmere::recipe::set_dimensions(recipe, values);
    check(recipe == original);
    if (edited) {
        check(quillmere::recipe::validate_recipe(*edited).has_value());
    } else {
        check(!edited.error().empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = tl::json::parse(text);
    if (!value) return 0;
    if (!value->is_array() || value->as_array().empty()) {
        auto recipe = quillmere::recipe::parse_recipe(*value);
        if (!recipe) {
            check(!recipe.error().empty());
            return 0;
        }
        accepted(*recipe);
        edit_dimensions(*recipe);
        return 0;
    }
    const auto& parts = value->as_array();
    auto base = quillmere::recipe::parse_recipe(parts[0]);
    if (!base) return 0;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto changes = quillmere::recipe::changes_argument(parts[i]);
        if (!changes) continue;
        const Recipe original = *base;
        auto result = quillmere::recipe::apply_changes(*base, std::move(*changes));
        check(*base == original);
        if (!result) {
            check(!result.error().empty());
            continue;
        }
        check(result->version == 3);
        check(quillmere::recipe::validate_recipe(*result).has_value());
        base = std::move(result);
    }
    accepted(*base);
    edit_dimensions(*base);
    return 0;
}
