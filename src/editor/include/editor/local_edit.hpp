// The texts and the recipe of a change made on this computer without the assistant: new values
// for some of the design's dimensions, or a built-in sample loaded into an empty design.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "projects/store.hpp"
#include "recipe/validate.hpp"

namespace quillmere::editor {

inline constexpr std::string_view local_reply = "Updated on this computer.";
inline constexpr std::string_view building_text = "Building…";
inline constexpr std::string_view no_dimensions_sentence = "No dimensions changed.";
inline constexpr std::string_view samples_start_new_sentence =
    "Samples start a new project. Choose New first.";

// What the conversation and the history are told about the change.
struct LocalEditText {
    std::string prompt;  // the user line
    projects::RevisionInfo info;
};

// "Set {label} = {value}, …" (a key naming no dimension shows as itself), which is also the
// revision's label; source `dimensions`. Formed from the current recipe before anything is
// applied. Numbers in their shortest decimal form without exponent.
LocalEditText dimension_text(const recipe::Recipe& current,
                             const recipe::DimensionValues& dimensions);
// "Build the {title in lower case} sample", labelled "Sample: {title}"; source `sample`.
LocalEditText sample_text(std::string_view title);

// The recipe a dimension edit builds: "No dimensions changed." for none, else the dimensions
// set and the recipe checked again (the first failure is the answer).
std::expected<recipe::Recipe, std::string> recipe_with_dimensions(
    const recipe::Recipe& current, const recipe::DimensionValues& dimensions);

}  // namespace quillmere::editor
