// The four built-in samples: found only by their exact ids, read through the recipe gate, and
// built by the real model build into the print objects they describe.
#include "editor/samples.hpp"

#include "recipe/compile.hpp"
#include "recipe/scalar.hpp"
#include "support.hpp"

namespace quillmere::editor::testing {
namespace {

// What one sample must come out as at each stage: the recipe's texts, the compiled feature paths
// in order, and the number of objects built.
struct SampleRow {
    std::string id;
    std::string title;
    std::string filament;  // id name color material
    std::string dimensions;  // id label value min max step, one per line
    std::vector<std::string> features;  // the compiled feature paths
    std::size_t objects;
};
void PrintTo(const SampleRow& row, std::ostream* os) {
    *os << row.id;
}

// Turns the parameters into one text, so a single comparison covers their order, labels and
// numbers, and a failure shows the whole list. A parameter without a step prints "-" in its place.
std::string dimension_lines(const recipe::Recipe& recipe) {
    std::string out;
    for (const auto& p : recipe.parameters)
        out += p.id + " " + p.label + " " + recipe::number_text(p.value) + " " +
               recipe::number_text(p.min) + " " + recipe::number_text(p.max) + " " +
               (p.step ? recipe::number_text(*p.step) : "-") + "\n";
    return out;
}

// Adjacent literals join into one string, so "16 " followed by "0.5\nrest" reads as a maximum of
// 16 and a step of 0.5. A group's path comes before those of its members, and features are not
// objects: box-with-lid has seven paths but builds two objects.
const SampleRow samples[] = {
    {"phone-stand", "Phone stand", "blue Blue #3A6EA5 PLA",
     "width Width 75 50 120 1\nangle Phone angle 60 50 75 1\nphone Phone thickness 11 6 16 "
     "0.5\nrest Back rest length 85 50 130 1\nslot Cable slot width 14 8 30 0.5\n",
     {"stand", "cable"}, 1},
    {"box-with-lid", "Box with lid", "yellow Yellow #E9B949 PLA",
     "width Width 80 40 120 1\ndepth Depth 60 30 150 1\nheight Height 40 15 150 1\nwall Wall 2 "
     "1.2 4 0.1\nfit Lid clearance 0.2 0 0.6 0.05\n",
     {"box", "cavity", "notch", "lid", "lid/top", "lid/lip", "lid/hollow"}, 2},
    {"wall-hook", "Wall hook", "green Green #4C9A6A PLA",
     "width Width 20 12 40 1\nheight Height 75 70 140 1\nopening Opening 22 12 30 1\nthickness "
     "Thickness 6 4 8 0.5\nscrew Screw hole diameter 4.5 3 6 0.1\n",
     {"hook", "screws"}, 1},
    {"plant-pot", "Plant pot", "terracotta Terracotta #C8693D PLA",
     "diameter Top diameter 90 60 120 1\nheight Height 80 50 160 1\nwall Wall 2.4 1.2 5 "
     "0.2\ndrain Drain hole diameter 6 3 10 0.5\n",
     {"pot", "pot/body", "pot/drains", "pot/middle", "saucer", "saucer/dish", "saucer/feet"}, 2},
};

struct Samples : ::testing::TestWithParam<SampleRow> {};

// Follows a sample through reading, compiling and building. Each stage is asserted before its
// result is used, since the next one dereferences it.
TEST_P(Samples, ReadValidateAndBuildIntoTheirObjects) {
    const auto& row = GetParam();
    auto recipe = sample_recipe(row.id);
    ASSERT_TRUE(recipe.has_value()) << recipe.error();
    EXPECT_EQ(recipe->version, 3u);
    EXPECT_EQ(recipe->title, row.title);
    ASSERT_TRUE(recipe->palette.has_value());
    // Must stop the test on failure, because front() on an empty palette is undefined.
    ASSERT_EQ(recipe->palette->size(), 1u);
    const auto& f = recipe->palette->front();
    EXPECT_EQ(f.id + " " + f.name + " " + f.color + " " + f.material.value_or("-"), row.filament);
    EXPECT_EQ(dimension_lines(*recipe), row.dimensions);

    auto spec = recipe::compile_features(*recipe);
    ASSERT_TRUE(spec.has_value()) << spec.error();
    std::vector<std::string> paths;
    for (const auto& path : spec->find("features")->as_array()) paths.push_back(path.as_string());
    // Compares whole vectors, so a changed order fails as well as a missing or extra path.
    EXPECT_EQ(paths, row.features);

    // Declared before `build`, which is given a reference to it, and therefore destroyed after it.
    tl::runtime::Runtime runtime;
    auto build = model_build(runtime,
                             geometry::AssetSource(fresh_folder("sample"),
                                                   std::make_shared<geometry::AssetCache>()),
                             tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget));
    // Waits here for the build to end. It gets the spec compiled above, so the objects come from
    // the same features whose paths were checked, and a new token that nothing cancels.
    auto built = runtime.block_on(build(recipe::CheckedRecipe{*recipe, *spec, 0}, CancelToken()));
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->model.objects.size(), row.objects);
    // The first object carries the recipe's title even where there are two, as in the box with
    // lid.
    EXPECT_EQ(built->model.objects.at(0).name, row.title);
    EXPECT_TRUE(built->model.validate().has_value());
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(built->report.warnings.empty()) << built->report.warnings.front();
}

// Without a name function the tests are numbered from 0; the ids could not serve as they are,
// since GoogleTest names may not contain "-".
INSTANTIATE_TEST_SUITE_P(Table, Samples, ::testing::ValuesIn(samples));

// The order is part of the contract, so the ids are compared as a list. The wrong ones vary by
// capital letter, underscore, unknown word, empty text and trailing space, which shows that
// nothing is trimmed or folded before matching.
TEST(SampleIds, AreMatchedExactlyInThePagesOrder) {
    std::vector<std::string> ids(sample_ids().begin(), sample_ids().end());
    EXPECT_EQ(ids, (std::vector<std::string>{"phone-stand", "box-with-lid", "wall-hook",
                                             "plant-pot"}));
    for (const char* wrong : {"Phone-stand", "phone_stand", "teapot", "", "plant-pot "})
        EXPECT_EQ(sample_recipe(wrong).error(), "Unknown sample.") << wrong;
}

TEST(SampleContent, TheLidsHollowHasNoName) {
    auto box = sample_recipe("box-with-lid").value();
    // Index 3 is the lid, after box, cavity and notch; within its group, index 2 is the hollow,
    // after top and lip. Reordering the sample's features breaks these positions.
    const auto& lid = box.features.at(3);
    ASSERT_TRUE(lid.object);
    // std::get throws if the lid is no longer a group, so a changed shape fails the test here.
    const auto& members = std::get<recipe::Shape::Group>(lid.shape->value).features;
    EXPECT_EQ(members.at(2).id, "hollow");
    EXPECT_FALSE(members.at(2).name.has_value());
}

}  // namespace
}  // namespace quillmere::editor::testing
