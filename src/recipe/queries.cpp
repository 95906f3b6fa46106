// Feature paths, the palette in force and showing a hidden part.
#include <fmt/format.h>

#include "recipe/queries.hpp"

namespace quillmere::recipe {
namespace {

// The features of a group's shape, or null for any other feature.
template <class F>
auto* members(F& feature) {
    using List =
        std::conditional_t<std::is_const_v<F>, const std::vector<Feature>, std::vector<Feature>>;
    List* list = nullptr;
    if (feature.shape) {
        if (auto* group = std::get_if<Shape::Group>(&feature.shape->value)) list = &group->features;
    }
    return list;
}

// Walks `path` through `features`, calling `visit` on the feature each segment matches;
// returns the last one, or null when a segment matches nothing or a feature before the last
// segment is not a group.
template <class List, class Visit>
auto* walk(List& features, std::string_view path, Visit visit) {
    List* list = &features;
    decltype(&features[0]) found = nullptr;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash - start);
        found = nullptr;
        for (auto& f : *list) {
            if (f.id == segment) {
                found = &f;
                break;
            }
        }
        if (!found) return found;
        visit(*found);
        if (slash == std::string_view::npos) return found;
        list = members(*found);
        if (!list) return decltype(found){nullptr};
        start = slash + 1;
    }
}

}  // namespace

const Feature* find_feature(const Recipe& recipe, std::string_view path) {
    return walk(recipe.features, path, [](const Feature&) {});
}

Filament Filament::main() {
    return Filament{"main", "Main", "#D28F61", std::nullopt};
}

std::vector<Filament> effective_palette(const Recipe& recipe) {
    if (recipe.palette && !recipe.palette->empty()) return *recipe.palette;
    return {Filament::main()};
}

std::expected<Recipe, std::string> with_part_shown(const Recipe& recipe, std::string_view path) {
    Recipe copy = recipe;
    if (!walk(copy.features, path, [](Feature& f) { f.hidden = false; })) {
        return std::unexpected(fmt::format("The model has no part `{}`.", path));
    }
    return copy;
}

}  // namespace quillmere::recipe
