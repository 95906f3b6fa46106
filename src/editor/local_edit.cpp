/*
 * Turns dimension changes and sample picks into the user line and revision info that record them.
 * The same change set serves twice, once to produce the resized recipe and once to word what was
 * done.
 */
#include "editor/local_edit.hpp"

#include <fmt/format.h>

#include "projects/document.hpp"
#include "recipe/scalar.hpp"

namespace quillmere::editor {

namespace {

// Falls back to the id itself, so an id the recipe lacks still gives readable text.
std::string label_of(const recipe::Recipe& recipe, std::string_view id) {
    for (const auto& parameter : recipe.parameters)
        if (parameter.id == id) return parameter.label;
    return std::string(id);
}

// ASCII letters only: sample titles are the program's own texts.
std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

LocalEditText dimension_text(const recipe::Recipe& current,
                             const recipe::DimensionValues& dimensions) {
    // Items follow the map's own order; an empty map would leave a bare "Set ".
    std::string items;
    for (const auto& [id, value] : dimensions) {
        if (!items.empty()) items += ", ";
        items += fmt::format("{} = {}", label_of(current, id), recipe::number_text(value));
    }
    std::string line = "Set " + items;
    return {line, projects::new_revision_info(records::RevisionSource::Dimensions, line)};
}

// "Phone stand" becomes "Build the phone stand sample", while the revision keeps "Sample: Phone
// stand".
LocalEditText sample_text(std::string_view title) {
    return {fmt::format("Build the {} sample", lower_case(title)),
            projects::new_revision_info(records::RevisionSource::Sample,
                                        fmt::format("Sample: {}", title))};
}

std::expected<recipe::Recipe, std::string> recipe_with_dimensions(
    const recipe::Recipe& current, const recipe::DimensionValues& dimensions) {
    // An empty change is refused here, before it could become an identical revision.
    if (dimensions.empty()) return std::unexpected(std::string(no_dimensions_sentence));
    return recipe::set_dimensions(current, dimensions);
}

}  // namespace quillmere::editor
