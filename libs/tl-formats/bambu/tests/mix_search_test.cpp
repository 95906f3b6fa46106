/*
 * Checks two things: what colour a mix of filament colours is predicted to have, and which mix
 * comes closest to a wanted colour. The tests build small recipe tables in memory through add(),
 * which fills both the recipe list and the sample index, because the kit search is given recipes
 * while predictions look up samples by sorted colour list. Prediction runs as a table of named
 * cases, each stating the colour and whether it was measured, interpolated or estimated. The later
 * tests search a kit's recipes and then a list of spools, where the mixes tried get their colours
 * from the same kind of samples and estimates.
 */
#include "tl-formats/bambu/mix_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tl::formats::bambu {
namespace {

// By red, then green, then blue these sort as black, cyan, magenta, yellow, white. Sample keys use
// that order, so it decides which component's ratio counts as the first one in the cases below.
constexpr Rgb white{255, 255, 255}, black{0, 0, 0}, cyan{0, 160, 228}, magenta{236, 0, 140},
    yellow{255, 230, 0};

// Other stands for a recipe that is listed but gives no sample, so predictions must not see it.
enum class Source { Measured, Interpolated, Other };

// Adds a recipe (and its sample, unless `source` is Other) as the reader does.
void add(MixRecipes& table, std::vector<Rgb> colors, std::vector<std::uint32_t> ratios, Rgb rgb,
         Source source = Source::Measured, std::optional<Lab> lab = std::nullopt,
         std::string material = "PLA Palette", MixMode mode = MixMode::Cmykw) {
    MixRecipe recipe;
    recipe.material = std::move(material);
    // Keys follow the caller's order, K0 first, so a test can tell which recipe component a
    // returned part came from.
    for (std::size_t i = 0; i < colors.size(); ++i) recipe.keys.push_back("K" + std::to_string(i));
    recipe.colors = colors;
    recipe.ratios = ratios;
    recipe.rgb = rgb;
    // Passing a Lab that does not belong to the colour lets a test tell whether the recipe's own
    // value was used or one derived from its RGB.
    recipe.lab = lab.value_or(rgb_to_lab(rgb));
    recipe.interpolated = source == Source::Interpolated;
    recipe.mode = mode;
    if (source != Source::Other) {
        // The index key is the sorted colour list and the ratios move with their colours, while
        // the recipe keeps the caller's order. White and black at 30:70 would be stored under
        // {black, white} with 70:30.
        auto [sorted, sorted_ratios] = sort_mix_components(colors, ratios);
        table.samples[sorted].push_back({sorted_ratios, recipe.lab, rgb});
    }
    // The move comes last because the sample above still reads recipe.lab.
    table.recipes.push_back(std::move(recipe));
}

struct PredictCase {
    std::string name;
    MixRecipes table;
    std::vector<Rgb> colors;
    std::vector<std::uint32_t> ratios;
    PredictedColor expected;
    // GoogleTest finds this overload by argument-dependent lookup and prints the case name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const PredictCase& c, std::ostream* os) { *os << c.name; }
};

// The comma fold runs the adders left to right, so samples land in the order written. Some cases
// depend on that order.
MixRecipes table_of(auto&&... adds) {
    MixRecipes table;
    (adds(table), ...);
    return table;
}

auto recipe(std::vector<Rgb> colors, std::vector<std::uint32_t> ratios, Rgb rgb,
            Source source = Source::Measured, std::optional<Lab> lab = std::nullopt) {
    // Captures by copy because the lambda runs after recipe() has returned, when references to its
    // parameters would dangle.
    return [=](MixRecipes& t) { add(t, colors, ratios, rgb, source, lab); };
}

std::vector<PredictCase> predict_cases() {
    // Arbitrary, distinct colours that differ from the expected estimates, so a result shows which
    // sample it came from.
    const Rgb grey1{10, 20, 30}, grey2{40, 50, 60}, grey3{70, 80, 90}, far{1, 2, 3};
    std::vector<PredictCase> cases;
    // A single colour needs no table and its ratio has no effect, hence the odd 7.
    cases.push_back({"one colour is that colour, measured", {}, {cyan}, {7}, {MixAccuracy::Measured, cyan}});
    // Only white has a ratio, so it makes up 50 of 50 and stays pure white. Dividing by 100
    // instead would darken it.
    cases.push_back({"counts that differ skip the recipes and estimate on a total of 50",
                     table_of(recipe({white, black}, {50, 50}, grey1)), {white, black}, {50},
                     {MixAccuracy::Estimated, white}});
    // With no parts, or with ratios that add up to zero as in the next case, there is nothing to
    // divide by; both give black as an estimate.
    cases.push_back({"no colours", {}, {}, {}, {MixAccuracy::Estimated, black}});
    cases.push_back({"ratios of zero", {}, {white, black}, {0, 0}, {MixAccuracy::Estimated, black}});
    // A plain average would give about 128. The expected 95 is darker, and the fallback cases and
    // spool tests below rely on the same value, so a change to the estimate moves them all.
    cases.push_back({"black and white without recipes is the power mean", {}, {black, white}, {50, 50},
                     {MixAccuracy::Estimated, {95, 95, 95}}});
    cases.push_back({"[1, 1] is normalised to the sample at [50, 50]",
                     table_of(recipe({white, black}, {50, 50}, grey1)), {white, black}, {1, 1},
                     {MixAccuracy::Measured, grey1}});
    // 100 / 3 gives 33 for each part and leaves 1 over, which goes to the first. The 33:33:33
    // sample is there to catch a lost remainder.
    cases.push_back({"[1, 1, 1] is normalised to [34, 33, 33]",
                     table_of(recipe({black, cyan, white}, {33, 33, 33}, grey2),
                              recipe({black, cyan, white}, {34, 33, 33}, grey1)),
                     {black, cyan, white}, {1, 1, 1}, {MixAccuracy::Measured, grey1}});
    // The accuracy comes from how the sample was found, not from its flag: an exact hit counts as
    // measured. The second sample makes interpolation possible, so the exact match has to be tried
    // first.
    cases.push_back({"an exact sample marked interpolated is measured",
                     table_of(recipe({cyan, white}, {30, 70}, grey3, Source::Interpolated),
                              recipe({cyan, white}, {60, 40}, grey1)),
                     {cyan, white}, {30, 70}, {MixAccuracy::Measured, grey3}});
    // The request {white, cyan} at 70:30 sorts to {cyan, white} at 30:70, which is the first
    // sample.
    cases.push_back({"the components are put in colour order first",
                     table_of(recipe({cyan, white}, {30, 70}, grey3), recipe({cyan, white}, {60, 40}, grey1)),
                     {white, cyan}, {70, 30}, {MixAccuracy::Measured, grey3}});
    // One sample gives no segment to interpolate along, so it is not used as a nearest match
    // either.
    cases.push_back({"a single sample that does not match falls back to the estimate",
                     table_of(recipe({black, white}, {30, 70}, grey3)), {black, white}, {50, 50},
                     {MixAccuracy::Estimated, {95, 95, 95}}});
    cases.push_back({"a colour list not in the index falls back to the estimate",
                     table_of(recipe({cyan, white}, {30, 70}, grey3)), {black, white}, {50, 50},
                     {MixAccuracy::Estimated, {95, 95, 95}}});
    cases.push_back({"a recipe that is neither measured nor interpolated is no sample",
                     table_of(recipe({black, white}, {50, 50}, grey1, Source::Other)),
                     {black, white}, {50, 50}, {MixAccuracy::Estimated, {95, 95, 95}}});
    // Samples at first ratios 20 and 40 (L* 40 and 50) and a request at 60: w = 2, L* 60.
    cases.push_back({"two colours extrapolate along the end segment with w = 2",
                     table_of(recipe({black, white}, {40, 60}, grey2, Source::Measured, Lab{50, 4, -2}),
                              recipe({black, white}, {20, 80}, grey1, Source::Measured, Lab{40, 2, 0})),
                     {black, white}, {60, 40}, {MixAccuracy::Interpolated, lab_to_rgb({60, 6, -4})}});
    // The samples lie at 30 (L* 45) and 40 (L* 50). A request at 10 gives w = (10 - 30) / 10 = -2,
    // so L* = 45 - 2 · 5 = 35.
    cases.push_back({"two colours below the first sample extrapolate backwards",
                     table_of(recipe({black, white}, {40, 60}, grey2, Source::Measured, Lab{50, 0, 0}),
                              recipe({black, white}, {30, 70}, grey1, Source::Measured, Lab{45, 0, 0})),
                     {black, white}, {10, 90}, {MixAccuracy::Interpolated, lab_to_rgb({35, 0, 0})}});
    // 35 lies halfway between the samples at 20 and 50, so L* is halfway between 80 and 60. A line
    // from 20 straight to 80 would give 65 instead. The samples are added out of order on purpose.
    cases.push_back({"two colours between samples interpolate on the enclosing pair",
                     table_of(recipe({black, white}, {80, 20}, grey3, Source::Measured, Lab{20, 0, 0}),
                              recipe({black, white}, {20, 80}, grey1, Source::Measured, Lab{80, 0, 0}),
                              recipe({black, white}, {50, 50}, grey2, Source::Measured, Lab{60, 0, 0})),
                     {black, white}, {35, 65}, {MixAccuracy::Interpolated, lab_to_rgb({70, 0, 0})}});
    // Distances in the first two ratios: 5, 5 and 10; the fourth, at about 36, is left out.
    cases.push_back({"three colours take the inverse-square mean of the three nearest",
                     table_of(recipe({black, cyan, white}, {70, 10, 20}, far, Source::Measured, Lab{0, 0, 0}),
                              recipe({black, cyan, white}, {45, 30, 25}, grey1, Source::Measured, Lab{40, 0, 0}),
                              recipe({black, cyan, white}, {40, 35, 25}, grey2, Source::Measured, Lab{60, 0, 0}),
                              recipe({black, cyan, white}, {30, 30, 40}, grey3, Source::Measured, Lab{90, 0, 0})),
                     {black, cyan, white}, {40, 30, 30},
                     // weights 1/25, 1/25, 1/100: (40·4 + 60·4 + 90) / 9
                     {MixAccuracy::Interpolated, lab_to_rgb({(40.0 * 4 + 60.0 * 4 + 90.0) / 9, 0, 0})}});
    // At distance 0 an inverse-square weight would divide by zero, so the sample is returned as it
    // is. Two samples tie here and the first one added wins, although the other's third ratio, 31,
    // is nearer to 30.
    cases.push_back({"three colours at distance 0 in the first two ratios are that sample",
                     table_of(recipe({black, cyan, white}, {20, 20, 20}, grey3),
                              recipe({black, cyan, white}, {40, 30, 25}, grey1),
                              recipe({black, cyan, white}, {40, 30, 31}, grey2)),
                     {black, cyan, white}, {40, 30, 30}, {MixAccuracy::Measured, grey1}});
    return cases;
}

class Predict : public ::testing::TestWithParam<PredictCase> {};

TEST_P(Predict, GivesTheColourAndHowItWasObtained) {
    const auto& c = GetParam();
    auto got = predict_mix_color(c.table, c.colors, c.ratios);
    EXPECT_EQ(got.accuracy, c.expected.accuracy);
    // Comparing hex texts makes a failure show readable colours.
    EXPECT_EQ(tl::model::color_hex(got.rgb), tl::model::color_hex(c.expected.rgb));
}

INSTANTIATE_TEST_SUITE_P(Cases, Predict, ::testing::ValuesIn(predict_cases()));

// ---- the kit ----------------------------------------------------------------------------------

TEST(ClosestKitMix, PrefersTheKitMaterialAndTheFirstOfEqualDistances) {
    MixRecipes table;
    auto target = Rgb{100, 100, 100};
    // This matches the target exactly, but recipes of the kit's own material exist, so another
    // material is not considered.
    add(table, {cyan, white}, {50, 50}, target, Source::Measured, std::nullopt, "PETG", MixMode::Cmykw);
    add(table, {cyan, white}, {40, 60}, {110, 100, 100}, Source::Interpolated);
    add(table, {cyan, yellow}, {40, 60}, {100, 100, 110});  // as close: the first stays
    add(table, {cyan, black, white, yellow}, {25, 25, 25, 25}, target);  // four parts never count
    add(table, {black, white}, {50, 50}, target, Source::Measured, std::nullopt, "PLA Palette",
        MixMode::Cmyw);  // another kit's mode
    auto mix = closest_kit_mix(table, target, palette_kit);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->ratios, (std::vector<std::uint32_t>{40, 60}));
    EXPECT_EQ(mix->rgb, (Rgb{110, 100, 100}));
    // Here the accuracy follows the recipe's interpolated flag, unlike in predict_mix_color, where
    // an exact sample counts as measured.
    EXPECT_EQ(mix->accuracy, MixAccuracy::Interpolated);
    EXPECT_NEAR(mix->distance, lab_distance(rgb_to_lab(target), rgb_to_lab({110, 100, 100})), 1e-12);
    ASSERT_EQ(mix->parts.size(), 2u);
    // Kit parts carry the recipe's key and no spool index. Parts from spools are the reverse: an
    // index and an empty key.
    EXPECT_EQ(mix->parts[0], (MixComponent{std::nullopt, "K0", cyan}));
    EXPECT_EQ(mix->parts[1], (MixComponent{std::nullopt, "K1", white}));
}

TEST(ClosestKitMix, TakesAnyMaterialWhenNoneMatchesAndNothingWithoutCandidates) {
    MixRecipes table;
    add(table, {cyan, black, white, yellow}, {25, 25, 25, 25}, white);
    // The only recipe has exactly the wanted colour, but its four parts rule it out, so there is
    // no answer.
    EXPECT_FALSE(closest_kit_mix(table, white, palette_kit));
    // The four-part recipe has the kit's material but is no candidate, so it does not stop the
    // fallback to PETG.
    add(table, {cyan, white}, {50, 50}, {90, 90, 90}, Source::Measured, Lab{1, 2, 3}, "PETG");
    auto mix = closest_kit_mix(table, white, palette_kit);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->accuracy, MixAccuracy::Measured);
    // The recipe's own L*a*b* (the file's measured value), not that of its colour.
    EXPECT_DOUBLE_EQ(mix->distance, lab_distance(rgb_to_lab(white), Lab{1, 2, 3}));
}

// ---- the spools -------------------------------------------------------------------------------

TEST(MixFromSpools, AnExactSpoolIsTheAnswerAtOnce) {
    // White occurs twice; the first match, index 1, is the answer whatever its material.
    std::vector<Spool> spools{{"PLA", cyan}, {"PETG", white}, {"PLA", white}};
    auto mix = mix_from_spools({}, white, spools);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->parts, (std::vector<MixComponent>{{1u, "", white}}));
    EXPECT_EQ(mix->ratios, (std::vector<std::uint32_t>{100}));
    EXPECT_EQ(mix->distance, 0);
    EXPECT_EQ(mix->accuracy, MixAccuracy::Measured);
    EXPECT_EQ(mix->rgb, white);
}

TEST(MixFromSpools, NeedsTwoDistinctColoursOfOneMaterial) {
    // Two spools of the same colour count as one, which leaves nothing to mix.
    EXPECT_FALSE(mix_from_spools({}, cyan, std::vector<Spool>{{"PLA", white}, {"PLA", white}}));
    // Spools are grouped by their exact material text. "PLA" and "PLA Basic" do not mix here,
    // although names_match() treats them as equal.
    EXPECT_FALSE(mix_from_spools({}, cyan, std::vector<Spool>{{"PLA", white}, {"PLA Basic", black}}));
    EXPECT_FALSE(mix_from_spools({}, cyan, std::vector<Spool>{}));
}

TEST(MixFromSpools, FindsTheBestPairAndTracksOneBestAcrossMaterials) {
    // Black and white at 50:50 estimate #5F5F5F exactly; the PETG pair comes first but is worse.
    std::vector<Spool> spools{{"PETG", cyan}, {"PETG", yellow}, {"PLA", black}, {"PLA", white}};
    auto mix = mix_from_spools({}, {95, 95, 95}, spools);
    ASSERT_TRUE(mix);
    // The indexes point into the whole spool list, not into the PLA group, where these two would
    // be 0 and 1.
    EXPECT_EQ(mix->parts, (std::vector<MixComponent>{{2u, "", black}, {3u, "", white}}));
    EXPECT_EQ(mix->ratios, (std::vector<std::uint32_t>{50, 50}));
    EXPECT_EQ(mix->distance, 0);
    EXPECT_EQ(mix->accuracy, MixAccuracy::Estimated);
}

TEST(MixFromSpools, UsesTheRecipesAndTriples) {
    MixRecipes table;
    const Rgb wanted{12, 34, 56};
    // Prediction finds this sample only if the search tries the triple at exactly these ratios, so
    // 20:30:50 must stay among the ratios it steps through.
    add(table, {cyan, magenta, yellow}, {20, 30, 50}, wanted);
    std::vector<Spool> spools{{"PLA", yellow}, {"PLA", magenta}, {"PLA", cyan}};
    auto mix = mix_from_spools(table, wanted, spools);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->distance, 0);
    EXPECT_EQ(mix->accuracy, MixAccuracy::Measured);
    // Parts come back in spool order and the ratios follow them: the sample's 20:30:50 for cyan,
    // magenta, yellow becomes 50:30:20 for yellow, magenta, cyan.
    EXPECT_EQ(mix->parts, (std::vector<MixComponent>{{0u, "", yellow}, {1u, "", magenta}, {2u, "", cyan}}));
    EXPECT_EQ(mix->ratios, (std::vector<std::uint32_t>{50, 30, 20}));
}

TEST(MixFromSpools, KeepsOnlyTheEightClosestColoursOfAMaterial) {
    // White is the farthest of nine from the grey target; without it no pair gives #5F5F5F.
    const Rgb target{95, 95, 95};
    std::vector<Spool> spools{{"PLA", black}, {"PLA", white}};
    // Seven reds from 120 to 180 bring the list to nine distinct colours, one over the limit.
    for (std::uint8_t i = 0; i < 7; ++i) spools.push_back({"PLA", {std::uint8_t(120 + 10 * i), 60, 60}});
    auto capped = mix_from_spools({}, target, spools);
    ASSERT_TRUE(capped);
    EXPECT_GT(capped->distance, 0);
    // Index 1 is white, which the limit must have dropped before any mix was tried.
    for (const auto& part : capped->parts) EXPECT_NE(part.spool, 1u);
    spools.pop_back();  // eight colours: white takes part
    auto all = mix_from_spools({}, target, spools);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->distance, 0);
}

}  // namespace
}  // namespace tl::formats::bambu
