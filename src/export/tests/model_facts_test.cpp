/*
 * Checks how `compute_model_facts` turns a model, a layer height and a first layer height into
 * object sizes, a total layer count and a layer count for each colour. The first cases start from
 * `tall_object`, change one thing and compare the result with counts worked out by hand. A colour
 * counts for a layer when the layer's middle lies in a height range of that colour, measured from
 * the object's own bottom. The parameterised cases at the end run one plain box through a table of
 * heights, including heights that must be refused.
 */
#include "export/model_facts.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "model_fixtures.hpp"

namespace quillmere::exports {
namespace {

using namespace testing;
using tl::model::no_index;

// One object 10 mm tall standing at z 5: red below z 14, blue on the top 1 mm.
tl::model::ModelDoc tall_object() {
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Tower"}};
    model.regions.push_back(region(0, 0, box({0, 0, 5}, {2, 3, 14})));
    // Object 0 in palette entry 2, blue. Its bottom is the red box's top, so measured from z 5 the
    // ranges 0 to 9 and 9 to 10 meet without overlapping.
    model.regions.push_back(region(0, 2, box({0, 0, 14}, {2, 3, 15})));
    return model;
}

TEST(ModelFacts, CountsLayersPerColourAtMidLayer) {
    auto facts = compute_model_facts(tall_object(), 0.2, 0.2);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(facts->layers, 50u);
    ASSERT_EQ(facts->objects.size(), 1u);
    EXPECT_EQ(facts->objects[0].name, "Tower");
    EXPECT_EQ(facts->objects[0].size, (std::array<double, 3>{2.0, 3.0, 10.0}));
    ASSERT_EQ(facts->colors.size(), 3u);
    EXPECT_EQ(facts->colors[0].id, "r");
    // Layer middles 0.1, 0.3 and so on up to 8.9 fall in the red 9 mm, which makes 45. The blue
    // millimetre takes 9.1 to 9.9, the other 5.
    EXPECT_EQ(facts->colors[0].layers, 45u);
    EXPECT_TRUE(facts->colors[0].used);
    EXPECT_EQ(facts->colors[1].layers, 0u);
    EXPECT_FALSE(facts->colors[1].used);
    EXPECT_EQ(facts->colors[2].layers, 5u);
}

TEST(ModelFacts, AColourCoveringTheObjectCountsEveryLayer) {
    auto model = tall_object();
    // Both boxes are red now, so their 45 and 5 layers must add up to all 50.
    model.regions[1].filament = 0;
    auto facts = compute_model_facts(model, 0.2, 0.2);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->colors[0].layers, 50u);
}

TEST(ModelFacts, ObjectsShareLayersFromTheirOwnBottoms) {
    auto model = tall_object();
    model.objects.push_back({"Empty"});  // owns no region: left out
    model.objects.push_back({"Pad"});
    // 1 mm pad standing higher up in green: measured from its own bottom, layers 0 to 4.
    model.regions.push_back(region(2, 1, box({10, 0, 40}, {11.0004f, 1, 41})));
    auto facts = compute_model_facts(model, 0.2, 0.2);
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->objects.size(), 2u);
    EXPECT_EQ(facts->objects[1].name, "Pad");
    // The pad is 1.0004 mm wide, yet exactly 1.0 is expected: reported sizes are rounded.
    EXPECT_EQ(facts->objects[1].size[0], 1.0);
    EXPECT_EQ(facts->colors[1].layers, 5u);
    // The total stays that of the tallest object, not the sum of 50 and 5.
    EXPECT_EQ(facts->layers, 50u);
}

TEST(ModelFacts, PaintCountsForThePaintedColour) {
    auto model = tall_object();
    // Only the red box from z 5 to 14 stays, 9 mm or 45 layers tall.
    model.regions.pop_back();
    std::vector<std::uint16_t> paint(12, no_index);
    paint[0] = 1;  // a bottom-face triangle: z span 0..0
    model.regions[0].paint = paint;
    auto facts = compute_model_facts(model, 0.2, 0.2);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->colors[1].used);
    EXPECT_EQ(facts->colors[1].layers, 0u);  // the first sample is at 0.1
    paint[0] = no_index;
    // Triangle 4 of the box joins corners 0, 1 and 4, two at the bottom and one at the top. The
    // region holds its own copy of the paint, so it has to be assigned again.
    paint[4] = 1;  // a side triangle spanning the height
    model.regions[0].paint = paint;
    facts = compute_model_facts(model, 0.2, 0.2);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->colors[1].layers, 45u);
}

TEST(ModelFacts, SpansTouchingWithinAMicronJoin) {
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Stack"}};
    model.regions.push_back(region(0, 0, box({0, 0, 0}, {1, 1, 1})));
    // Red again from 0.00000048 mm above the first box up to 3 mm. The first layer's middle,
    // 1.0000002, lies in the gap, so it counts only because the two ranges join.
    model.regions.push_back(region(0, 0, box({0, 0, 1.0000005f}, {1, 1, 3})));
    auto facts = compute_model_facts(model, 0.2, 2.0000004);
    ASSERT_TRUE(facts);
    // One first layer, then 3 - 2.0000004 = 0.9999996 mm left, which takes five more layers of
    // 0.2.
    EXPECT_EQ(facts->layers, 6u);
    EXPECT_EQ(facts->colors[0].layers, 6u);
}

struct HeightRow {
    std::string name;
    double layer;
    double first;
    double top;  // the object's height
    std::optional<std::uint32_t> layers;  // none: refused
};
// GoogleTest finds this by argument lookup and prints the row's name in failures instead of its
// raw bytes.
void PrintTo(const HeightRow& row, std::ostream* os) { *os << row.name; }

class LayerCounts : public ::testing::TestWithParam<HeightRow> {};

TEST_P(LayerCounts, FollowTheHeights) {
    const auto& row = GetParam();
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Body"}};
    auto mesh = box({0, 0, 0}, {1, 1, static_cast<float>(row.top)});
    model.regions.push_back(region(0, 0, mesh));
    auto facts = compute_model_facts(model, row.layer, row.first);
    if (!row.layers) {
        ASSERT_FALSE(facts);
        EXPECT_EQ(facts.error(), "Layer heights must be 0.02 to 10 mm.");
        return;
    }
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(facts->layers, *row.layers);
}

// A started layer counts whole: after a first layer of 0.3 the other 9.7 mm make 48.5 layers of
// 0.2, taken as 49, so 50 in all. The limits themselves are allowed, as 0.02 in "finest" and the
// 10 mm first layer show.
INSTANTIATE_TEST_SUITE_P(
    Table, LayerCounts,
    ::testing::Values(HeightRow{"defaults", 0.2, 0.2, 10, 50},
                      HeightRow{"taller first layer", 0.2, 0.3, 10, 50},
                      HeightRow{"first layer taller than the object", 0.2, 10, 5, 1},
                      HeightRow{"flat object", 0.2, 0.2, 0, 0},
                      HeightRow{"finest", 0.02, 0.02, 1, 50},
                      HeightRow{"too fine", 0.01, 0.2, 10, std::nullopt},
                      HeightRow{"too coarse", 0.2, 10.5, 10, std::nullopt},
                      HeightRow{"not a number", std::nan(""), 0.2, 10, std::nullopt}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and "_" in a test name, and the names must differ
        // within the suite. "too fine" becomes "too_fine".
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace quillmere::exports
