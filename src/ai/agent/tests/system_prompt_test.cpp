// The system message: its slots, its headings, and examples that really build.
#include <gtest/gtest.h>

#include "system_prompt.hpp"
#include "recipe/changes.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

// Matches the exact bytes, so case, spaces and line breaks in the expected part all count.
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(SystemPrompt, VisionSlots) {
    const std::string plain = recipe_system_prompt(false);
    const std::string vision = recipe_system_prompt(true);
    // The expected text runs from before a slot to after it. With the slot empty, a doubled space
    // or a lost full stop at the seam would break the match.
    EXPECT_TRUE(has(plain, "verify with more small builds rather than large blind changes. Every "
                           "build returns measurements and a printability check. Check them"));
    EXPECT_TRUE(has(plain, "You have 24 builds per turn;"));
    // As a substring this also rules out "renders", "rendered" and `render_view`: a model without
    // vision must not read about a tool it isn't offered.
    EXPECT_FALSE(has(plain, "render"));
    EXPECT_TRUE(has(vision, "verify with more small builds and renders rather than"));
    EXPECT_TRUE(has(vision, "four rendered views, and `render_view` shows any other view (another "
                            "direction, a zoomed-in feature, a section, an X-ray). Check them"));
    EXPECT_TRUE(has(vision, "You have 24 builds and 24 renders per turn;"));
    EXPECT_TRUE(plain.starts_with("You are the design engine of Quillmere, a Windows app"));
    // Matches the end of the instructions and the start of the reference in one piece, which fixes
    // the blank lines between them.
    EXPECT_TRUE(has(plain, "Decline weapons or parts meant to cause harm.\n\nRecipe reference:\n\n# Quillmere recipe (version 3)\n"));
    EXPECT_TRUE(plain.ends_with("\n```\n"));
}

TEST(SystemPrompt, ReferenceHeadingsAndSentences) {
    const std::string_view reference = recipe_reference();
    const std::vector<std::string_view> headings = {
        "\n## Dimensions (`parameters`)\n", "\n## Numbers\n", "\n## Features\n",
        "\n## Shapes (`shape.kind`, local coordinates)\n", "\n## Generators: `gear`, `thread`, `spring`\n",
        "\n## Organic forms: `blend`\n", "\n## Colors and filaments\n", "\n## Selection\n",
        "\n## Detailed scenes\n", "\n## Printability\n", "\n## Imported models: `mesh`\n", "\n## Examples\n"};
    // Holds the position of the previous heading. Each search starts from the top of the text and
    // finds the first occurrence, so a heading that moved ahead of its predecessor gives a smaller
    // position and fails.
    std::size_t at = 0;
    for (auto heading : headings) {
        const std::size_t found = reference.find(heading);
        // Has to stop the test here: npos is the largest size_t, so a missing heading would pass
        // the order check below.
        ASSERT_NE(found, std::string_view::npos) << heading;
        EXPECT_GT(found, at) << heading;
        at = found;
    }
    // EXPECT keeps the loop going, so one run names all the sentences that are missing.
    for (std::string_view sentence : {
             "The first feature (skipping hidden and `object` features) and the first inside each group must be `add`.",
             "At most 2,000 solids and 300 features in total (counting features inside groups). Use patterns for repeated details.",
             "A feature's path is its id, or `group/inner` inside groups, as in get_model's `featureBounds` and `selection`.",
             "Parts that belong together must overlap by at least 0.5 mm; touching surfaces or edges are rejected (the error says where).",
             "Each build's printability check (0.4 mm nozzle, 0.2 mm layers) reports overhangs, the thinnest wall, parts off the bed, bodies per print object (each should be 1), grams per filament and color changes.",
             "`selection` (in get_model, also listed in the message) gives each selected part's path, op, shape, color and world bounds."})
        EXPECT_TRUE(has(reference, sentence)) << sentence;
    EXPECT_GT(reference.size(), 18'000u);
}

// Every example builds: recipes as they stand, change sets on the recipe shown before them.
TEST(SystemPrompt, ExamplesBuild) {
    // Cuts the text of each fenced JSON block out of the reference, without its fences, in reading
    // order.
    const std::string_view reference = recipe_reference();
    std::vector<std::string> blocks;
    for (std::size_t at = reference.find("```json\n"); at != std::string_view::npos;
         at = reference.find("```json\n", at)) {
        // 8 is the length of the opening fence: three backticks, "json" and the line break.
        at += 8;
        // Finds the line break before the closing fence, which stays out of the block. If there
        // were no closing fence, end would be npos: substr would take the rest of the text, and
        // the next find would end the loop.
        const std::size_t end = reference.find("\n```", at);
        blocks.emplace_back(reference.substr(at, end - at));
        at = end;
    }
    // An example added to or dropped from the reference needs this number and the one at the end
    // of the test changed.
    ASSERT_EQ(blocks.size(), 6u);
    testing::Turn turn(false);
    // The recipe built last. It is empty at first, so the first block must be a complete recipe
    // and not a change set.
    std::optional<recipe::Recipe> base;
    int built = 0;
    for (const auto& block : blocks) {
        const auto value = testing::parse(block);
        // Starts as an error and gets its value from one of the two branches, so both kinds of
        // example share the checks and the build below.
        std::expected<recipe::Recipe, std::string> recipe = std::unexpected("");
        if (const auto* changes = value.find("changes")) {
            ASSERT_TRUE(base);
            auto set = recipe::changes_argument(*changes);
            ASSERT_TRUE(set) << set.error();
            recipe = recipe::apply_changes(*base, std::move(*set));
        } else {
            recipe = recipe::parse_recipe(value);
        }
        ASSERT_TRUE(recipe) << recipe.error() << "\n" << block;
        geometry::BuildInput input{*recipe, turn.context->asset_source, turn.context->engine_cache,
                                   [] { return false; }};
        auto model = turn.runtime.block_on(geometry::build_recipe(turn.runtime, std::move(input)));
        ASSERT_TRUE(model) << model.error() << "\n" << block;
        // An example that builds but draws a warning fails too, since the model is meant to copy
        // these.
        EXPECT_TRUE(model->report.warnings.empty()) << block;
        // Set after change sets as well, so two change sets in a row add up: the second applies to
        // the result of the first.
        base = *recipe;
        ++built;
    }
    EXPECT_EQ(built, 6);
}

}  // namespace
}  // namespace quillmere::agent
