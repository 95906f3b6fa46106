// Attachment lines and the merged document of an attached file's parts.
#include <gtest/gtest.h>

#include "ai/agent/attachments.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

// One asset is changed step by step, so each expected line differs only by the fields set since
// the one before.
TEST(DescribeModel, Lines) {
    records::Asset part{};
    part.id = "m0123456789";
    part.name = "box.3mf";
    // Sizes are printed with one decimal. 60.25 is exact in binary and so a true tie, which goes
    // to the even digit and gives 60.2; 12.04 gives 12.0.
    part.size = {80, 60.25, 12.04};
    part.triangles = 1204;
    EXPECT_EQ(describe_model_for_agent(part),
              "asset \"m0123456789\": box.3mf, 80.0 × 60.2 × 12.0 mm, 1204 triangles");
    // Once a part name is set, the line names the part and its object and leaves out the file
    // name.
    part.part = "Lid";
    part.object = "Box";
    part.negative = true;
    // More than one color makes the part "painted", with the slots listed in order. The material
    // of the second color does not appear in the line.
    part.colors = {{"a", "Red", "#D81E05", std::nullopt}, {"b", "White", "#FFFFFF", "PLA"},
                   {"c", "Black", "#000000", std::nullopt}};
    part.notes = {"Scaled from inches.", "Repaired."};
    EXPECT_EQ(describe_model_for_agent(part),
              "asset \"m0123456789\": part \"Lid\" of object \"Box\", 80.0 × 60.2 × 12.0 mm, 1204 "
              "triangles, a negative part its file subtracts (use it as a cut), painted; its paint "
              "slots in order (the first is its own color): Red #D81E05, White #FFFFFF, Black "
              "#000000 (notes: Scaled from inches. Repaired.)");
    // With a single color left, the wording changes from paint slots to "color".
    part.colors.resize(1);
    part.notes.clear();
    part.negative = false;
    EXPECT_EQ(describe_model_for_agent(part),
              "asset \"m0123456789\": part \"Lid\" of object \"Box\", 80.0 × 60.2 × 12.0 mm, 1204 "
              "triangles, color Red #D81E05");
}

// Fields that are missing or of the wrong kind are left out and do not fail the line: the note 5
// is skipped, a size with one number is ignored, a count of -1 is dropped, and a name that is no
// string becomes "an SVG file". One contour is written in the singular.
TEST(DescribeOutline, Lines) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"id":"p1","name":"logo.svg","size":[40,20.06],"contours":3,"notes":["Closed.",5,"Flat."]})",
         "outline \"p1\": logo.svg, 40.0 × 20.1 mm, 3 contours (notes: Closed. Flat.)"},
        {R"({"id":"p2","size":[40],"contours":1})", "outline \"p2\": an SVG file, 1 contour"},
        {R"({"name":7,"contours":-1,"notes":[1]})", "outline \"\": an SVG file"},
    };
    for (const auto& [json, line] : rows) EXPECT_EQ(describe_outline_for_agent(testing::parse(json)), line);
}

// The smallest useful document: one object with one region of one triangle. `filament` is an index
// into `palette`, and `paint`, when given, holds one entry for that triangle.
tl::model::ModelDoc part_doc(std::vector<tl::model::Filament> palette, std::uint16_t filament,
                             std::optional<std::vector<std::uint16_t>> paint = std::nullopt) {
    tl::model::Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.triangles = {{0, 1, 2}};
    tl::model::ModelDoc doc;
    doc.palette = std::move(palette);
    doc.objects = {{"Object"}};
    doc.regions.push_back({0, filament, mesh, {tl::model::no_index}, std::move(paint)});
    return doc;
}

// Indices shift by the palette entries before them: a and b take 0 and 1, so the second part's
// filament 0 becomes 2, while the first part keeps its 1. The negative part adds no region, which
// leaves two.
TEST(MergeAttachment, PalettesAndNegativeParts) {
    const tl::model::Filament a{"a", "A", "#111111", {}}, b{"b", "B", "#222222", {}}, c{"c", "C", "#333333", {}};
    records::Asset first{}, second{}, negative{};
    negative.negative = true;
    const std::vector<AttachedPart> parts = {
        {first, part_doc({a, b}, 1, std::vector<std::uint16_t>{0})},
        {negative, part_doc({c}, 0)},
        {second, part_doc({c}, 0, std::vector<std::uint16_t>{tl::model::no_index})}};
    const auto merged = merge_attachment_parts(parts);
    EXPECT_EQ(merged.objects.size(), 1u);
    EXPECT_EQ(merged.objects[0].name, "Parts");
    ASSERT_EQ(merged.palette.size(), 3u);
    ASSERT_EQ(merged.regions.size(), 2u);
    EXPECT_EQ(merged.regions[0].filament, 1);
    EXPECT_EQ(merged.regions[1].filament, 2);  // the second part's filament 0
    // no_index marks the absence of a paint index, so it must pass through the merge without the
    // shift.
    EXPECT_EQ(*merged.regions[1].paint, std::vector<std::uint16_t>{tl::model::no_index});
    // A file whose only part is negative still gets its picture.
    const auto alone = merge_attachment_parts({{negative, part_doc({c}, 0)}});
    // A lone part keeps its own object name; "Parts" is used for the merge of several.
    EXPECT_EQ(alone.objects[0].name, "Object");
    EXPECT_EQ(alone.regions.size(), 1u);
}

}  // namespace
}  // namespace quillmere::agent
