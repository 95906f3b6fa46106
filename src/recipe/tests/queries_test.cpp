// Feature paths, the palette in force, showing a hidden part and the names parts are shown by.
#include "recipe/queries.hpp"

#include <fstream>
#include <sstream>

#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// A lid group (hidden) holding a hidden handle and a knob, a box "body", and a group "empty"
// without members.
const char* const lid_recipe = R"({"title":"t","features":[
    {"id":"body","op":"add","shape":{"kind":"box","size":[1,1,1]}},
    {"id":"lid","op":"add","hidden":true,"shape":{"kind":"group","features":[
        {"id":"handle","op":"add","hidden":true,"shape":{"kind":"sphere","radius":1}},
        {"id":"knob","op":"add","shape":{"kind":"sphere","radius":1}},
        {"id":"","op":"add","shape":{"kind":"sphere","radius":2}}]}},
    {"id":"empty","op":"add","shape":{"kind":"group","features":[]}},
    {"id":"body","op":"cut","shape":{"kind":"box","size":[2,2,2]}}]})";

TEST(FindFeature, ByPath) {
    const Recipe recipe = read_recipe(lid_recipe).value();
    struct Row {
        const char* path;
        const char* found;  // the feature's id and op, or null
    };
    const Row rows[] = {
        {"lid/handle", "handle add"},
        {"lid", "lid add"},
        {"body", "body add"},  // the first of two siblings with one id
        {"lid/", "add"},       // the member whose id is empty
        {"handle", nullptr},   // only inside the group
        {"lid/handle/x", nullptr},
        {"body/x", nullptr},
        {"empty/x", nullptr},
        {"", nullptr},
        {"lid//knob", nullptr},
    };
    for (const Row& row : rows) {
        const Feature* f = find_feature(recipe, row.path);
        if (!row.found) {
            EXPECT_EQ(f, nullptr) << row.path;
            continue;
        }
        ASSERT_NE(f, nullptr) << row.path;
        const std::string id_op = (f->id.empty() ? "" : f->id + " ") + std::string(name_of(f->op));
        EXPECT_EQ(id_op, row.found) << row.path;
    }
}

TEST(FindFeature, AnEmptyTrailingSegmentFindsNothingWithoutSuchAMember) {
    const Recipe recipe =
        read_recipe(R"({"title":"t","features":[{"id":"lid","op":"add","shape":{"kind":"group",
            "features":[{"id":"handle","op":"add","shape":{"kind":"sphere","radius":1}}]}}]})")
            .value();
    EXPECT_EQ(find_feature(recipe, "lid/"), nullptr);
    EXPECT_NE(find_feature(recipe, "lid/handle"), nullptr);
}

TEST(WithPartShown, ShowsThePartAndTheGroupsAroundIt) {
    const Recipe recipe = read_recipe(lid_recipe).value();
    const auto shown = with_part_shown(recipe, "lid/handle");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_FALSE(find_feature(*shown, "lid")->hidden);
    EXPECT_FALSE(find_feature(*shown, "lid/handle")->hidden);
    // The given recipe stays as it was; nothing else changes.
    EXPECT_TRUE(find_feature(recipe, "lid")->hidden);
    Recipe expected = recipe;
    expected.features[1].hidden = false;
    std::get<Shape::Group>(expected.features[1].shape->value).features[0].hidden = false;
    EXPECT_EQ(*shown, expected);
}

TEST(WithPartShown, RefusesPathsThatLeadNowhere) {
    const Recipe recipe = read_recipe(lid_recipe).value();
    for (const char* path : {"lid/lever", "body/x", "empty/x", "lever", "", "lid/handle/x"}) {
        const auto shown = with_part_shown(recipe, path);
        ASSERT_FALSE(shown) << path;
        EXPECT_EQ(shown.error(), "The model has no part `" + std::string(path) + "`.");
    }
}

TEST(EffectivePalette, DefaultWhenAbsentOrEmpty) {
    const Filament main{"main", "Main", "#D28F61", std::nullopt};
    for (const char* text : {R"({"title":"t"})", R"({"title":"t","palette":[]})"}) {
        const Recipe recipe = read_recipe(text).value();
        EXPECT_EQ(effective_palette(recipe), std::vector<Filament>{main}) << text;
    }
    const Recipe own =
        read_recipe(R"({"title":"t","palette":[{"id":"red","name":"Red","color":"#FF0000",
            "material":"PLA"},{"id":"b","name":"B","color":"#0000FF"}]})")
            .value();
    EXPECT_EQ(effective_palette(own), *own.palette);
}

// ---- the names parts are shown by ------------------------------------------------------------

// The rows the page's tests read too (web/src/recipe/part-names.test.ts): one table, so that a
// sentence written here names a part exactly as the parts list shows it.
struct NameRow {
    std::string what;
    std::string feature;  // one feature's JSON
    std::string name;
};
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.what; }

std::vector<NameRow> name_rows() {
    std::ifstream in(std::string(QM_RECIPE_TEST_DATA) + "/part_names.json");
    std::stringstream text;
    text << in.rdbuf();
    const tl::json::Value table = parse(text.str());
    std::vector<NameRow> rows;
    for (const auto& row : table.find("rows")->as_array())
        rows.push_back({row.find("what")->as_string(), tl::json::write(*row.find("feature")),
                        row.find("name")->as_string()});
    return rows;
}

class PartName : public ::testing::TestWithParam<NameRow> {};

TEST_P(PartName, AsTheListShowsIt) {
    const auto& row = GetParam();
    const auto recipe = read_recipe(R"({"title":"t","features":[)" + row.feature + "]}");
    ASSERT_TRUE(recipe) << row.feature;
    EXPECT_EQ(part_name(recipe->features.at(0)), row.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, PartName, ::testing::ValuesIn(name_rows()));

TEST(PartNames, OnePerPathAndNothingWhereTheRecipeHasNoPart) {
    const Recipe recipe = read_recipe(lid_recipe).value();
    const std::vector<std::string> paths{"lid/knob", "body", "lid/lever", "lid", ""};
    EXPECT_EQ(part_names(recipe, paths), (std::vector<std::string>{"Knob", "Body", "", "Lid", ""}));
}

}  // namespace
}  // namespace quillmere::recipe::testing
