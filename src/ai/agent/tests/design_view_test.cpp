// The agent's view of a design: number texts, selection records and feature-path queries.
#include <gtest/gtest.h>

#include "ai/agent/design_view.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

TEST(FormatMeasure, Boundaries) {
    // 0.125 has an exact binary form, so it is a true tie and goes to the even digit, 0.12. The
    // 0.005 and 1.005 rows are not ties, because the stored double already lies to one side.
    const std::vector<std::pair<double, std::string>> rows = {
        {12.5, "12.5"},   {3, "3"},        {1.236, "1.24"}, {-0.001, "0"},  {-0.004, "0"},
        {0.004, "0"},     {0.005, "0.01"},  // 0.005 is just above five thousandths in binary
        {1.005, "1"},     // and 1.005 just below 1.005
        {10, "10"},       {0, "0"},        {-2.5, "-2.5"},  {123.0, "123"}, {12.50, "12.5"},
        {-0.0, "0"},      {20000, "20000"}, {0.125, "0.12"}, {-7.999, "-8"},
    };
    for (const auto& [x, text] : rows) EXPECT_EQ(format_measure(x), text) << x;
    // Placed is filled in the order min corner, max corner, copies. The text pairs the corners
    // axis by axis, writes the unit once at the end, and says nothing about copies when there is
    // one.
    EXPECT_EQ(format_bounds_text(Placed{{-10, -5, 0}, {10, 5, 20}, 1}), "x -10…10, y -5…5, z 0…20 mm");
}

// The copies member is written only when the count is above 1, so a reader must take its absence
// as one copy. JSON numbers keep their fraction here (0.0, 3.0), unlike the short texts of
// format_measure.
TEST(PlacedValue, CopiesOnlyAboveOne) {
    EXPECT_EQ(tl::json::write(Placed{{0, 0, 0}, {1, 2, 3}, 1}.to_value()),
              R"({"min":[0.0,0.0,0.0],"max":[1.0,2.0,3.0]})");
    EXPECT_EQ(tl::json::write(Placed{{0, 0, 0}, {1, 2, 3}, 4}.to_value()),
              R"({"min":[0.0,0.0,0.0],"max":[1.0,2.0,3.0],"copies":4})");
    // NaN is unequal to itself in floating-point comparison, and same_placed follows that rule.
    // Bounds with a NaN corner are therefore not the same as themselves, even when one object is
    // passed twice.
    Placed nan{{0, 0, std::nan("")}, {1, 1, 1}, 1};
    EXPECT_FALSE(same_placed(nan, nan));
}

// A palette body, red and accent; groups coloured and not.
constexpr std::string_view selection_recipe = R"({
  "version": 3, "title": "Selection",
  "palette": [{"id": "body", "name": "Body", "color": "#2E6FD8"},
              {"id": "red", "name": "Red", "color": "#D81E05"},
              {"id": "blue", "name": "Blue", "color": "#1010F0"},
              {"id": "accent", "name": "Accent", "color": "#F2C230"}],
  "features": [
    {"id": "base", "op": "add", "at": [0, 0, 5], "shape": {"kind": "box", "size": [40, 40, 10]}},
    {"id": "set", "name": "Set", "op": "add", "at": [0, 0, 12], "shape": {"kind": "group", "features": [
      {"id": "a", "op": "add", "color": "red", "shape": {"kind": "box", "size": [4, 4, 4]}},
      {"id": "b", "op": "add", "color": "blue", "hidden": true, "shape": {"kind": "box", "size": [4, 4, 4]}},
      {"id": "c", "op": "cut", "shape": {"kind": "box", "size": [1, 1, 9]}},
      {"id": "inner", "op": "add", "at": [3, 0, 0], "shape": {"kind": "group", "features": [
        {"id": "d", "op": "add", "shape": {"kind": "box", "size": [4, 4, 4]}}]}}]}},
    {"id": "lid", "op": "add", "color": "accent", "hidden": true, "at": [0, 0, 20], "shape": {"kind": "group", "features": [
      {"id": "handle", "name": "Handle", "op": "add", "color": "red", "locked": true,
       "shape": {"kind": "cylinder", "radius": 4, "height": 6}},
      {"id": "slot", "op": "cut", "shape": {"kind": "box", "size": [1, 1, 9]}}]}},
    {"id": "tint", "op": "paint", "at": [0, 0, 10], "shape": {"kind": "box", "size": [5, 5, 1]}},
    {"id": "soft", "op": "blend", "voxel": 0.5}
  ]
})";

// The records are compared as written JSON, so the order of members and the absence of empty ones
// are part of what is checked, not just the values.
TEST(Selection, RecordsByColourRule) {
    // An uncoloured paint is refused by validation; the records still say what it would print.
    const auto recipe = testing::unchecked_recipe_of(selection_recipe);
    // Just two paths get bounds, so the other records must come out without a bounds member. The
    // path gone has bounds but no feature: the recipe alone decides that it is missing, and its
    // bounds are still passed on.
    FeatureBounds bounds{{"gone", Placed{{0, 0, 0}, {1, 1, 1}, 1}},
                         {"set/a", Placed{{-2, -2, 10}, {2, 2, 14}, 3}}};
    // For set, part a gives red, b is hidden so blue stays out, c cuts and prints nothing, and
    // inner/d has no colour and takes the first palette entry, body. That yields red, body. The
    // slot in lid gets no colour although its group has one, because a cut adds no material; it
    // still inherits hidden.
    const std::vector<std::pair<std::string, std::string>> rows = {
        // a group without a colour: the colours its shown adds print in, the default for d
        {"set", R"({"path":"set","name":"Set","op":"add","shape":"group","colors":["red","body"]})"},
        {"set/a", R"({"path":"set/a","op":"add","shape":"box","color":"red","bounds":{"min":[-2.0,-2.0,10.0],"max":[2.0,2.0,14.0],"copies":3}})"},
        // a coloured group colours its parts, whatever their own colours, and hides them
        {"lid/handle", R"({"path":"lid/handle","name":"Handle","op":"add","shape":"cylinder","color":"accent","colorFrom":"lid","hidden":true,"locked":true})"},
        {"lid/slot", R"({"path":"lid/slot","op":"cut","shape":"box","hidden":true})"},
        {"tint", R"({"path":"tint","op":"paint","shape":"box","color":"body"})"},
        {"soft", R"({"path":"soft","op":"blend"})"},
        {"gone", R"({"path":"gone","bounds":{"min":[0.0,0.0,0.0],"max":[1.0,1.0,1.0]},"missing":true})"},
        {"set/zz", R"({"path":"set/zz","missing":true})"},
    };
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.first);
    // There is one record per requested path, in request order, including paths that do not exist.
    // The loop below relies on this when it matches records to rows by index, and the size
    // assertion keeps that indexing in range.
    const auto records = get_model_selection(recipe, paths, bounds);
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(tl::json::write(records[i].to_value()), rows[i].second) << rows[i].first;

    auto no_palette = testing::unchecked_recipe_of(
        R"({"version":3,"title":"T","features":[{"id":"a","op":"add","shape":{"kind":"box","size":[1,1,1]}},{"id":"p","op":"paint","shape":{"kind":"box","size":[1,1,1]}}]})");
    // With no palette there is no first entry to fall back on, so an uncoloured part reports the
    // id main. With the palette above, the equally uncoloured tint reports body.
    EXPECT_EQ(get_model_selection(no_palette, {"p"}, {}).at(0).color, "main");
}

// A part counts as shown when each step of its path exists and is not hidden, so set, inner and d
// are all looked at for the first case. In the list at the end the flag is true for a cutting part
// and false for a hidden one. The slot inside lid is not listed on its own, since its hidden group
// already stands for it.
TEST(FeaturePaths, ShownAndCandidates) {
    const auto recipe = testing::unchecked_recipe_of(selection_recipe);
    EXPECT_TRUE(part_is_shown(recipe, "set/inner/d"));
    EXPECT_FALSE(part_is_shown(recipe, "set/b"));
    EXPECT_FALSE(part_is_shown(recipe, "lid/handle"));  // its group is hidden
    // An unknown path answers false rather than failing, so callers cannot tell a hidden part from
    // a missing one by this result.
    EXPECT_FALSE(part_is_shown(recipe, "set/nothing"));
    // Hidden and cutting parts, looking only into shown add groups: lid is listed whole.
    EXPECT_EQ(list_hidden_and_cutting_parts(recipe.features),
              (std::vector<std::pair<std::string, bool>>{{"set/b", false}, {"set/c", true}, {"lid", false}}));
}

// A single feature can be built for viewing even when it is hidden in the recipe, as peg is. The
// last argument is asked whether to stop. Failures come back as sentences in the error, not as an
// empty model.
TEST(FeaturePaths, ViewModelsOfOneFeature) {
    const auto recipe = testing::recipe_of(testing::plate_recipe);
    auto cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    geometry::AssetSource loader(std::filesystem::path(::testing::TempDir()) / "agent-none",
                                 std::make_shared<geometry::AssetCache>());
    auto hidden = build_feature_view_model(cache, loader, recipe, "peg", [] { return false; });
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_GT(hidden->triangle_count(), 0u);
    // The parent plate exists but has no such child, and the message names the whole path rather
    // than the step that failed.
    EXPECT_EQ(build_feature_view_model(cache, loader, recipe, "plate/nope", [] { return false; }).error(),
              "The model has no part `plate/nope`.");
    // This asks for a part that exists, so the error can come only from the stop callback
    // answering true.
    EXPECT_EQ(build_feature_view_model(cache, loader, recipe, "plate", [] { return true; }).error(),
              "Edit cancelled.");
}

// The map holds shown features only, so the hidden peg has no entry. A pattern gets one box around
// all its copies: studs runs from -17 to 17 in x with a count of 4, instead of four separate
// boxes.
TEST(FeatureBoundsMap, FromPlacements) {
    const auto recipe = testing::recipe_of(testing::plate_recipe);
    auto cache = tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    const auto bounds = build_recipe_model(*cache, recipe);
    EXPECT_EQ(tl::json::write(bounds_to_value(bounds)),
              R"({"hole":{"min":[-4.0,-4.0,-1.0],"max":[4.0,4.0,5.0]},"plate":{"min":[-20.0,-15.0,0.0],"max":[20.0,15.0,4.0]},"studs":{"min":[-17.0,-12.0,3.5],"max":[17.0,12.0,5.5],"copies":4}})");
    auto broken = recipe;
    // One colour id that the palette does not know empties the whole map, not just that feature's
    // entry. The edit goes into a copy because the recipe above is const.
    broken.features[0].color = "nowhere";
    EXPECT_TRUE(build_recipe_model(*cache, broken).empty());
}

}  // namespace
}  // namespace quillmere::agent
