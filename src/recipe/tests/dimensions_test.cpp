// Dimension edits: values within their ranges, the range message in the label's words, and
// validation again (through the compiler) before anything is kept.
#include <limits>

#include "recipe/scalar.hpp"
#include "recipe/validate.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Checks edits of a recipe's dimensions through set_dimensions, on one recipe whose box draws its
// size and corners from three parameters. The recipe is parsed anew for each edit, and the outcome
// is flattened to one string, either the message or the resulting values, so a row is a single
// comparison. The rows move from accepted values to range messages, unknown ids and a limit set by
// the shape itself.
const std::string recipe_text = R"({"title":"t","parameters":[
    {"id":"w","label":"Width","value":5,"min":1,"max":10,"step":1},
    {"id":"f","label":"Fraction","value":1,"min":0.5,"max":2.25},
    {"id":"r","label":"Radius","value":2,"min":0,"max":10}],
  "features":[{"id":"a","op":"add","shape":{"kind":"box","size":["w","w*f",1],"corners":"r"}}]})";

Recipe base() {
    auto recipe = parse_recipe(parse(recipe_text));
    EXPECT_TRUE(recipe) << recipe.error();
    return *recipe;
}

// Comparing with a copy taken before the call makes each row also check that set_dimensions leaves
// its input unchanged, on failure as well as on success.
std::string edit(const DimensionValues& values) {
    const Recipe recipe = base();
    const Recipe original = recipe;
    auto edited = set_dimensions(recipe, values);
    EXPECT_EQ(recipe, original);
    if (!edited) return edited.error();
    std::string out;
    for (const Parameter& p : edited->parameters) out += p.id + "=" + number_text(p.value) + " ";
    return out;
}

TEST(Dimensions, ValuesWithinTheirRanges) {
    EXPECT_EQ(edit({{"w", 1}, {"r", 0}}), "w=1 f=1 r=0 ");
    EXPECT_EQ(edit({{"w", 10}, {"f", 0.5}}), "w=10 f=0.5 r=2 ");
    // The step is not applied.
    EXPECT_EQ(edit({{"w", 7.3}}), "w=7.3 f=1 r=2 ");
    EXPECT_EQ(edit({}), "w=5 f=1 r=2 ");
}

TEST(Dimensions, RangeMessages) {
    EXPECT_EQ(edit({{"w", 10.000001}}), "Width must be between 1 and 10.");
    EXPECT_EQ(edit({{"w", 0.999}}), "Width must be between 1 and 10.");
    EXPECT_EQ(edit({{"f", 2.2500001}}), "Fraction must be between 0.5 and 2.25.");
    // NaN compares false with both bounds, so a check written as below min or above max would let
    // it pass; this row needs it refused.
    EXPECT_EQ(edit({{"f", std::numeric_limits<double>::quiet_NaN()}}),
              "Fraction must be between 0.5 and 2.25.");
    EXPECT_EQ(edit({{"w", std::numeric_limits<double>::infinity()}}),
              "Width must be between 1 and 10.");
    EXPECT_EQ(edit({{"w", -std::numeric_limits<double>::infinity()}}),
              "Width must be between 1 and 10.");
}

TEST(Dimensions, UnknownIdsFailWhateverTheOthers) {
    EXPECT_EQ(edit({{"depth", 3}}), "Unknown dimension `depth`.");
    EXPECT_EQ(edit({{"w", 3}, {"zz", 3}}), "Unknown dimension `zz`.");
    // Ids are exact texts.
    EXPECT_EQ(edit({{"W", 3}}), "Unknown dimension `W`.");
}

TEST(Dimensions, TheRecipeIsValidatedAgain) {
    // Within its own range, the radius reaches half the box's narrower side (2 × 1 / 2 = 1).
    EXPECT_EQ(edit({{"w", 2}, {"r", 1}}),
              "Feature `a`: corners must be less than 1 mm, half the shape's narrowest width");
    // The box is 2 by 2 * 1 in plan, so 0.9 stays under the half width of 1.
    EXPECT_EQ(edit({{"w", 2}, {"r", 0.9}}), "w=2 f=1 r=0.9 ");
}

}  // namespace
}  // namespace quillmere::recipe::testing
