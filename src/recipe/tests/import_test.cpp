// Imported files written as new recipes: the size and scale modes with their parameter, names
// and ids, colours and paint, cutting parts, further objects as groups, and the limits.
#include "recipe/import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tl-base/json.hpp"

namespace quillmere::recipe::testing {
namespace {

using tl::json::Value;

// Imports meshes into new recipes and checks the JSON that the recipes serialize to. Results pass
// through document_of, which reports an error and then yields an empty value, and single members
// are compared as text. One test covers import_recipe, whose model is driven by a `size`
// parameter. The others cover import_into_recipe, which uses a `scale` parameter, with its naming,
// grouping and limits.
Value document_of(const std::expected<Recipe, std::string>& recipe) {
    EXPECT_TRUE(recipe) << (recipe ? "" : recipe.error());
    return recipe ? recipe->serialize() : Value();
}

// A missing key arrives as a null pointer and becomes "(none)", so it shows up as a text mismatch.
std::string text(const Value* value) {
    return value ? tl::json::write(*value) : "(none)";
}

// The colour and the paint entries are indices into the palette; `negative` marks a part that
// cuts.
ImportPart part(std::string name, std::string asset, std::optional<std::uint64_t> color = {},
                std::vector<std::uint64_t> paint = {}, bool negative = false) {
    // The struct is filled by position and starts with the colour, unlike the parameter list
    // above.
    return {color, std::move(name), std::move(asset), std::move(paint), negative};
}

Filament filament(std::string id, std::string color) {
    Filament f;
    f.id = std::move(id);
    f.name = f.id;
    f.color = std::move(color);
    return f;
}

TEST(ImportRecipe, OnePartIsSizedByItsLongestSide) {
    struct Row {
        double size;
        const char* parameter;  // the parameter's JSON
        const char* scale;
    };
    // The size is rounded to two decimals, and the scale divides by that rounded value, so the
    // parameter's default gives a factor of exactly 1: 123.46 / 123.46. The 0.5 row gets finer
    // bounds and a smaller step. A whole number is written 10.0 as the value but 10 in the
    // expression.
    const Row rows[] = {
        {123.456,
         R"({"id":"size","label":"Longest side","value":123.46,"min":1.0,"max":2000.0,"step":1.0})",
         "\"size / 123.46\""},
        {0.5,
         R"({"id":"size","label":"Longest side","value":0.5,"min":0.5,"max":500.0,"step":0.1})",
         "\"size / 0.5\""},
        {9.9999,
         R"({"id":"size","label":"Longest side","value":10.0,"min":1.0,"max":2000.0,"step":1.0})",
         "\"size / 10\""},
    };
    for (const Row& row : rows) {
        // The sides are the size, its half and its quarter, so the first is the longest.
        const Value doc = document_of(
            import_recipe("  Widget  ", "a1", {0, 0, 0}, {row.size, row.size / 2, row.size / 4}));
        EXPECT_EQ(text(doc.find("parameters")), std::string("[") + row.parameter + "]") << row.size;
        const Value& feature = doc.find("features")->as_array().at(0);
        EXPECT_EQ(text(feature.find("scale")), row.scale) << row.size;
    }
    const Value doc = document_of(import_recipe("  Widget  ", "a1", {0, 0, 0}, {40, 20, 10}));
    EXPECT_EQ(text(doc.find("title")), "\"Widget\"");
    const Value& feature = doc.find("features")->as_array().at(0);
    EXPECT_EQ(text(feature.find("id")), "\"imported\"");
    EXPECT_EQ(text(feature.find("name")), "\"Widget\"");
    EXPECT_EQ(text(feature.find("op")), "\"add\"");
    EXPECT_EQ(feature.find("color"), nullptr);
    // The model is centred in x and y and stands on z = 0. For sides 40, 20 and 10 from the
    // origin, the centre is at 20 and 10, giving -20/40 and -10/40; the lowest z is 0, which still
    // appears with its minus sign.
    EXPECT_EQ(text(feature.find("at")),
              R"(["-0.500000 * size","-0.250000 * size","-0.000000 * size"])");
    EXPECT_EQ(text(feature.find("shape")), R"({"kind":"mesh","asset":"a1"})");
    EXPECT_EQ(doc.find("palette"), nullptr);
}

TEST(ImportRecipe, ScaleModeBoundsAndOffsets) {
    struct Row {
        double size;
        double min, max;
    };
    // The bounds fit a longest side of 1 to 2000: 250 gives 1/250 = 0.004 and 2000/250 = 8. For 7
    // the minimum is cut down to 0.142 and the maximum rounded up to 285.72. For 3000 the minimum
    // stays at 0.001 and the maximum at 1, so the default scale of 1 remains within reach.
    for (const Row& row : {Row{250, 0.004, 8}, Row{7, 0.142, 285.72}, Row{3000, 0.001, 1}}) {
        const std::vector<ImportObject> objects{{"", {part("a", "a1"), part("b", "b1")}}};
        const Value doc = document_of(
            import_into_recipe("t", std::nullopt, objects, {0, 0, 0}, {row.size, 1, 1}));
        const Value& parameter = doc.find("parameters")->as_array().at(0);
        EXPECT_EQ(text(parameter.find("id")), "\"scale\"");
        EXPECT_DOUBLE_EQ(parameter.find("min")->as_number(), row.min) << row.size;
        EXPECT_DOUBLE_EQ(parameter.find("max")->as_number(), row.max) << row.size;
    }
    // The sign is flipped because the expression moves the given offset back to zero. Numbers keep
    // at most four decimals, and one that rounds to zero gives a plain 0 instead of an expression.
    EXPECT_EQ(tl::json::write(scale_expression(12.34567)), "\"-12.3457 * scale\"");
    EXPECT_EQ(tl::json::write(scale_expression(-5)), "\"5 * scale\"");
    EXPECT_EQ(tl::json::write(scale_expression(0.00004)), "0");
    EXPECT_EQ(size_expression(10, 40), "-0.250000 * size");
}

TEST(ImportIntoRecipe, NamesIdsColoursAndGroups) {
    const std::vector<Filament> palette{filament("red", "#FF0000"), filament("blue", "#0000FF"),
                                        filament("green", "#00FF00")};
    // Parts of the first object become top-level features, and a further object becomes a group.
    // "Only cuts" has no adding part and leaves no feature, which makes 3 adding parts, 1 cut and
    // 1 group.
    const std::vector<ImportObject> objects{
        {"Bracket",
         {part("", "p1", 0, {2, 0}), part("", "p2"), part("hole", "p3", 9, {}, true),
          part("", "p4", 1)}},
        {"Only cuts", {part("x", "p5", {}, {}, true)}},
        {"Body", {part("Body", "p6", 1)}},
    };
    const Value doc =
        document_of(import_into_recipe("Kit", palette, objects, {-10, -10, 5}, {10, 10, 25}));
    const auto& features = doc.find("features")->as_array();
    ASSERT_EQ(features.size(), 5u);  // four parts of the first object, then one group
    // The part has no name, so its id comes from a fallback, while its display name is built from
    // the object's name and a number.
    EXPECT_EQ(text(features[0].find("id")), "\"part\"");
    EXPECT_EQ(text(features[0].find("name")), "\"Bracket part 1\"");
    EXPECT_EQ(text(features[0].find("color")), "\"red\"");
    // Paint indices 2 and 0 become filament ids in the order given.
    EXPECT_EQ(text(features[0].find("shape")),
              R"({"kind":"mesh","asset":"p1","paint":["green","red"]})");
    EXPECT_EQ(text(features[1].find("id")), "\"part_2\"");
    EXPECT_EQ(text(features[1].find("name")), "\"Bracket part 2\"");
    EXPECT_EQ(text(features[2].find("id")), "\"part_3\"");  // the adding parts come first
    EXPECT_EQ(text(features[2].find("name")), "\"Bracket part 3\"");
    EXPECT_EQ(text(features[2].find("color")), "\"blue\"");
    EXPECT_EQ(text(features[3].find("op")), "\"cut\"");  // its colour index is never looked at
    EXPECT_EQ(features[3].find("color"), nullptr);
    // The bounds are centred on 0 in x and y, and the lowest z is 5, so only z needs moving.
    EXPECT_EQ(text(features[0].find("at")), R"([0.0,0.0,"-5 * scale"])");
    const Value& group = features[4];
    // Ids are shared across the whole recipe, and the member inside already holds `body`.
    EXPECT_EQ(text(group.find("id")), "\"body_2\"");
    EXPECT_EQ(text(group.find("name")), "\"Body\"");
    EXPECT_EQ(text(group.find("object")), "true");
    // The group alone carries the scale; on the member as well it would apply twice.
    EXPECT_EQ(text(group.find("scale")), "\"scale\"");
    const Value& member = group.find("shape")->find("features")->as_array().at(0);
    EXPECT_EQ(text(member.find("id")), "\"body\"");
    EXPECT_EQ(member.find("at"), nullptr);
    EXPECT_EQ(member.find("scale"), nullptr);
    EXPECT_EQ(doc.find("palette")->as_array().size(), 3u);
}

TEST(ImportIntoRecipe, Refusals) {
    auto objects_of = [](std::size_t objects, std::size_t parts) {
        std::vector<ImportObject> out(objects);
        for (auto& object : out)
            for (std::size_t p = 0; p < parts; ++p) object.parts.push_back(part("", "a1"));
        return out;
    };
    struct Row {
        const char* name;
        std::vector<ImportObject> objects;
        // The low corner is always the origin, so a high corner of zeros means a model without
        // extent.
        Point3 high;
        std::string sentence;  // empty: accepted
    };
    // Further objects count as one each on top of their parts: two objects of 150 parts make 300
    // parts and one group, 301 in all. The 65 single-part objects stay well below 300, so only the
    // object limit can refuse them. Without a given palette index 0 is valid and 1 is not.
    const Row rows[] = {
        {"no size", objects_of(1, 1), {0, 0, 0}, "The imported model has no size."},
        {"only cutting parts",
         {{"", {part("", "a1", {}, {}, true)}}},
         {1, 1, 1},
         "The file has no solid parts to import."},
        {"64 objects", objects_of(64, 1), {1, 1, 1}, ""},
        {"65 objects",
         objects_of(65, 1),
         {1, 1, 1},
         "This file has 65 objects; Quillmere imports up to 64."},
        {"300 parts", objects_of(1, 300), {1, 1, 1}, ""},
        {"two objects of 150 parts",
         objects_of(2, 150),
         {1, 1, 1},
         "This file has 301 parts and objects; Quillmere imports up to 300."},
        {"a colour beyond the default palette",
         {{"", {part("", "a1", 1)}}},
         {1, 1, 1},
         "An imported part has no color."},
        {"colour 0 is the default filament", {{"", {part("", "a1", 0)}}}, {1, 1, 1}, ""},
    };
    for (const Row& row : rows) {
        const auto recipe = import_into_recipe("t", std::nullopt, row.objects, {0, 0, 0}, row.high);
        // An accepted import maps to an empty string, so one comparison covers both outcomes.
        EXPECT_EQ(recipe ? std::string() : recipe.error(), row.sentence) << row.name;
    }
}

}  // namespace
}  // namespace quillmere::recipe::testing
