// The proposal of an edit and the texts and recipe of a local edit.
#include "editor/edit_args.hpp"
#include "editor/local_edit.hpp"
#include "recipe/scalar.hpp"
#include <limits>

#include "support.hpp"

namespace quillmere::editor::testing {
namespace {

// One call of into_recipe: exactly one of `changes` and `recipe` may be given, and the JSON text
// "null" stands for the one left out.
struct ProposalRow {
    std::string name;
    std::string changes;  // JSON text
    std::string recipe;   // JSON text
    std::string answer;   // "title {title}" or the sentence's start
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const ProposalRow& row, std::ostream* os) {
    *os << row.name;
}

struct Proposals : ::testing::TestWithParam<ProposalRow> {};

TEST_P(Proposals, TakeExactlyOneForm) {
    const auto& row = GetParam();
    auto current = titled("Stand");
    // value() throws if a row's own JSON is malformed, so a typing mistake in the table cannot
    // pass for a refusal by into_recipe.
    auto proposed = into_recipe(current, tl::json::parse(row.changes).value(),
                                tl::json::parse(row.recipe).value());
    std::string got = proposed ? "title " + proposed->title : proposed.error();
    // Only the start is compared, since some sentences go on with details the row leaves open:
    // "Invalid recipe at" checks 17 characters. The full text is printed on failure.
    EXPECT_EQ(got.substr(0, row.answer.size()), row.answer) << got;
}

// Its title differs from the "Stand" given to titled(), so "title Peg" shows that the proposed
// recipe replaced the current one.
const std::string one_feature_recipe =
    R"({"version":3,"title":"Peg","features":[{"id":"peg","op":"add","shape":{"kind":"box","size":[1,2,3]}}]})";

INSTANTIATE_TEST_SUITE_P(
    Table, Proposals,
    ::testing::Values(
        ProposalRow{"neither", "null", "null", std::string(exactly_one_sentence)},
        ProposalRow{"both", R"({"title":"A"})", one_feature_recipe,
                    std::string(exactly_one_sentence)},
        ProposalRow{"changes", R"({"title":"Tall stand"})", "null", "title Tall stand"},
        ProposalRow{"recipe", "null", one_feature_recipe, "title Peg"},
        ProposalRow{"changes not a record", "5", "null", "Invalid changes: invalid type"},
        ProposalRow{"changes with an unknown key", R"({"colour":1})", "null",
                    "Invalid changes: unknown field `colour`"},
        ProposalRow{"changes that do not apply", R"({"removeFeatures":["nope"]})", "null",
                    "Nothing to remove named `nope`."},
        ProposalRow{"recipe that does not read", "null", R"({"title":3})", "Invalid recipe at"}),
    [](const auto& info) {
        // GoogleTest does not allow spaces in test names, so "changes not a record" becomes
        // "changes_not_a_record".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A known id is shown by its label and an unknown one, such as "foo", by the id itself. The first
// row also shows that the line need not follow the order in which the values were written.
TEST(LocalEditTexts, NameTheDimensionsByLabelAndTheSampleByTitle) {
    auto stand = titled("Phone stand");
    struct Row {
        recipe::DimensionValues dimensions;
        std::string line;
    } rows[] = {
        {{{"width", 100}, {"phone", 9.5}}, "Set Phone thickness = 9.5, Width = 100"},
        {{{"foo", 12}}, "Set foo = 12"},
        {{{"slot", 0.1}}, "Set Cable slot width = 0.1"},
        {{}, "Set "},
    };
    for (const auto& row : rows) {
        auto text = dimension_text(stand, row.dimensions);
        EXPECT_EQ(text.prompt, row.line);
        // The label is the same line after clean_revision_label, so the expectation follows that
        // function's rules and does not repeat them here.
        EXPECT_EQ(text.info.label, projects::clean_revision_label(row.line));
        EXPECT_EQ(text.info.source, records::RevisionSource::Dimensions);
    }
    auto sample = sample_text("Wall hook");
    // The prompt puts the title in lower case inside the sentence, while the label below keeps
    // "Wall hook" as given.
    EXPECT_EQ(sample.prompt, "Build the wall hook sample");
    EXPECT_EQ(sample.info.label, "Sample: Wall hook");
    EXPECT_EQ(sample.info.source, records::RevisionSource::Sample);
}

// Both ends of the range belong to it: 50 and 120 are accepted, 49.5 and 120.0001 are not.
// Infinity gets the same range sentence, and an empty set of values is refused, not treated as an
// unchanged recipe.
TEST(LocalEditRecipes, KeepEachDimensionWithinItsRange) {
    auto stand = titled("Phone stand");
    struct Row {
        recipe::DimensionValues dimensions;
        std::string answer;  // "width {value}" or the sentence
    } rows[] = {
        {{}, "No dimensions changed."},
        {{{"width", 50}}, "width 50"},
        {{{"width", 120}}, "width 120"},
        {{{"width", 120.0001}}, "Width must be between 50 and 120."},
        {{{"width", 49.5}}, "Width must be between 50 and 120."},
        {{{"width", std::numeric_limits<double>::infinity()}}, "Width must be between 50 and 120."},
        {{{"foo", 12}}, "Unknown dimension `foo`."},
    };
    for (const auto& row : rows) {
        auto changed = recipe_with_dimensions(stand, row.dimensions);
        // The width is the first parameter of this recipe, so index 0 reads back the value just
        // set.
        std::string got = changed ? "width " + recipe::number_text(changed->parameters[0].value)
                                  : changed.error();
        EXPECT_EQ(got, row.answer);
    }
}

}  // namespace
}  // namespace quillmere::editor::testing
