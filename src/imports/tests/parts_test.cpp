// What a prepared import hands on: asset records, the recipe road, the preview model, the
// summary text, and a painted part stored and read back through the build's asset loader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "fixtures.hpp"
#include "geometry/asset_source.hpp"
#include "imports/parts.hpp"
#include "projects/assets.hpp"
#include "projects/files.hpp"

namespace quillmere::imports {
namespace {

namespace fs = std::filesystem;
using testing::box;
using testing::filament;
using testing::part;
using tl::formats::ImportedModel;

// The kernel's repair stood in by one that keeps the mesh, so that sizes are known.
RepairFunction keep_mesh() {
    return [](const tl::model::Mesh& mesh, const ImportCancelCheck&)
               -> std::expected<RepairResult, std::string> {
        tl::kernel::Report report;
        report.triangles = static_cast<std::uint32_t>(mesh.triangles.size());
        auto bounds = mesh.bounds();
        // The size is the extent and not the position: the box standing at x = 20 still reports 10
        // × 10 × 10.
        report.size = std::array<double, 3>{bounds->max[0] - bounds->min[0], bounds->max[1] - bounds->min[1],
                                            bounds->max[2] - bounds->min[2]};
        return RepairResult{std::move(report), mesh};
    };
}

// Runs the real preparation with progress ignored and cancelling switched off, so a failure can
// only come from the model itself.
PreparedImport prepared(ImportedModel model) {
    auto out = prepare_import(std::move(model), [](const ImportProgressReport&) {}, [] { return false; },
                              keep_mesh());
    // An ASSERT can't be used in a function that returns a value. A failure is recorded here and
    // the test goes on with an empty import. The error is read only when the expectation fails,
    // since a successful result has none.
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or(PreparedImport{});
}

// The plainest import: one object and one part, both unnamed, with no palette, filament or paint.
ImportedModel one_stl_part() {
    ImportedModel model;
    model.objects.push_back({"", {part("", box(0, 0, 0, 10))}, std::nullopt});
    return model;
}

ImportedModel base_and_lid() {
    ImportedModel model;
    // Parts refer to these by position: 0 is red, 1 is blue.
    model.palette = {filament("red", "#FF0000"), filament("blue", "#0000FF")};
    model.objects.push_back({"Base", {part("", box(0, 0, 0, 10), 0)}, std::nullopt});
    model.objects.push_back({"Lid", {part("", box(20, 0, 0, 10), 1)}, std::nullopt});
    return model;
}

struct SummaryRow {
    std::string name;
    // A function, so the model is built when its test runs and not while the table is being
    // registered.
    std::function<ImportedModel()> model;
    // The text expected between the file name and the size. It is empty or ends in ", ", because
    // the size follows directly.
    std::string phrases;
};
void PrintTo(const SummaryRow& row, std::ostream* out) { *out << row.name; }

class ImportSummary : public ::testing::TestWithParam<SummaryRow> {};

TEST_P(ImportSummary, NamesObjectsPartsAndColours) {
    // The size is passed in and has nothing to do with the model's own. 2.25 is exact in binary,
    // so one decimal is a true tie and rounds to the even digit, giving 2.2 and not 2.3.
    auto text = import_summary("f.3mf", prepared(GetParam().model()), std::array<double, 3>{1, 2.25, 3},
                               std::string("Scale"));
    const std::string start = "Imported **f.3mf**: " + GetParam().phrases + "1.0 × 2.2 × 3.0 mm, ";
    // Only the start is compared; the rest of the sentence has its own test below.
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
}

// With `one_blank`, the second object is called " ". The table shows that a single blank name is
// enough to drop the whole list of names, as the seven named objects do by their number.
ImportedModel named_objects(int count, bool one_blank) {
    ImportedModel model;
    for (int i = 0; i < count; ++i)
        model.objects.push_back({one_blank && i == 1 ? " " : "O" + std::to_string(i),
                                 {part("", box(20.0f * i, 0, 0, 10))}, std::nullopt});
    return model;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, ImportSummary,
    ::testing::Values(
        SummaryRow{"OneStlPart", one_stl_part, ""},
        SummaryRow{"BaseAndLid", base_and_lid, "2 objects (Base and Lid), 2 parts in 2 colors, "},
        SummaryRow{"ThreeNamed", [] { return named_objects(3, false); }, "3 objects (O0, O1 and O2), 3 parts, "},
        SummaryRow{"SevenNamed", [] { return named_objects(7, false); }, "7 objects, 7 parts, "},
        SummaryRow{"OneBlankName", [] { return named_objects(3, true); }, "3 objects, 3 parts, "},
        SummaryRow{"OnePartInTwoColours",
                   [] {
                       ImportedModel model;
                       model.palette = {filament("red", "#FF0000"), filament("blue", "#0000FF")};
                       // The part's own filament is 0 and one triangle is painted 1, so a single
                       // part gives two colours. With one unnamed object and one part, neither of
                       // those is counted in the text.
                       auto painted = part("", box(0, 0, 0, 10), 0);
                       painted.paint = std::vector<std::uint16_t>(12, tl::formats::unpainted);
                       (*painted.paint)[5] = 1;
                       model.objects.push_back({"", {painted}, std::nullopt});
                       return model;
                   },
                   "2 colors, "},
        SummaryRow{"ANegativePartCountsAsAPartOnly",
                   [] {
                       ImportedModel model;
                       // The second box is a cut inside the first. It raises the number of parts
                       // to two but adds no colour phrase.
                       model.objects.push_back(
                           {"", {part("", box(0, 0, 0, 10)), part("", box(2, 2, 2, 3), std::nullopt, true)},
                            std::nullopt});
                       return model;
                   },
                   "2 parts, "}),
    [](const auto& info) { return info.param.name; });

TEST(ImportSummary, EndsWithTheResizeNameAndTheNotes) {
    PreparedImport one = prepared(one_stl_part());
    // Without a size the text shows zeros, and without a resize name it falls back to "Scale".
    EXPECT_EQ(import_summary("a.stl", one, std::nullopt, std::nullopt),
              "Imported **a.stl**: 0.0 × 0.0 × 0.0 mm, 12 triangles, centered on the bed. Ask Copilot "
              "to change it or build on it, or resize it with **Scale**.");
    // Replaced after the preparation, so the expected ending doesn't depend on notes the
    // preparation may add. Each note becomes a paragraph of its own.
    one.notes = {"First.", "Second."};
    auto text = import_summary("a.stl", one, std::array<double, 3>{10, 10, 10}, std::string("Longest side"));
    EXPECT_THAT(text, ::testing::EndsWith("resize it with **Longest side**.\n\nFirst.\n\nSecond."));

    ImportedModel with_cut = one_stl_part();
    // The two boxes have 24 triangles together, but the cut's 12 stay out of the count.
    with_cut.objects[0].parts.push_back(part("", box(2, 2, 2, 3), std::nullopt, true));
    EXPECT_THAT(import_summary("a.stl", prepared(with_cut), std::nullopt, std::nullopt),
                ::testing::HasSubstr(", 12 triangles,"));
}

TEST(NameImportParts, DescribesEveryPartWithFreshIds) {
    auto one = name_import_parts(prepared(one_stl_part()), "a.stl");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "a.stl");
    // Blank part and object names come out as absent, not as empty strings, leaving the file name
    // as the only label.
    EXPECT_EQ(one[0].part, std::nullopt);
    EXPECT_EQ(one[0].object, std::nullopt);
    // A lone part has no companions, so its list of ids stays empty.
    EXPECT_TRUE(one[0].parts.empty());
    EXPECT_TRUE(one[0].colors.empty());
    EXPECT_EQ(one[0].triangles, 12u);
    EXPECT_EQ(one[0].size, (std::array<double, 3>{10, 10, 10}));

    ImportedModel model = base_and_lid();
    model.objects[0].parts[0].name = "  Bottom ";
    // The file name is 90 characters long and is cut to 80, while the part name "  Bottom " loses
    // its surrounding spaces.
    auto two = name_import_parts(prepared(model), std::string(90, 'x'));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, std::string(80, 'x'));
    EXPECT_EQ(two[0].part, "Bottom");
    EXPECT_EQ(two[1].part, std::nullopt);
    EXPECT_EQ(two[0].object, "Base");
    EXPECT_EQ(two[1].object, "Lid");
    // Only the first asset lists the ids of the import, its own included and in part order. The
    // others leave the list empty.
    EXPECT_EQ(two[0].parts, (std::vector<std::string>{two[0].id, two[1].id}));
    EXPECT_TRUE(two[1].parts.empty());
    EXPECT_NE(two[0].id, two[1].id);
    // The asset carries just the colours its part uses: blue alone, although the import's palette
    // has red as well.
    ASSERT_EQ(two[1].colors.size(), 1u);
    EXPECT_EQ(two[1].colors[0].color, "#0000FF");
}

// The ids are passed in the order of the prepared parts, one for each.
TEST(ImportPartsRecipe, TakesTheSinglePartRoadOnlyForOnePlainPart) {
    auto single = import_parts_recipe(prepared(one_stl_part()), "a", {"m0123456789"});
    ASSERT_TRUE(single.has_value()) << single.error();
    // Without a palette in the import, the recipe has none either.
    EXPECT_FALSE(single->palette.has_value());
    EXPECT_EQ(single->title, "a");

    ImportedModel coloured = one_stl_part();
    // Still one part, and it doesn't even use the filament. The palette alone is enough to leave
    // the single-part road.
    coloured.palette = {filament("red", "#FF0000")};
    auto with_palette = import_parts_recipe(prepared(coloured), "a", {"m0123456789"});
    ASSERT_TRUE(with_palette.has_value()) << with_palette.error();
    ASSERT_TRUE(with_palette->palette.has_value());

    auto two = import_parts_recipe(prepared(base_and_lid()), "b", {"m0123456789", "m9876543210"});
    ASSERT_TRUE(two.has_value()) << two.error();
    EXPECT_EQ(two->palette->size(), 2u);

    PreparedImport none = prepared(one_stl_part());
    // Flipped after the preparation, because prepare_import refuses a model of cuts only and would
    // never hand one on.
    none.parts[0].negative = true;
    EXPECT_EQ(import_parts_recipe(none, "a", {"m0123456789"}).error(), "The file has no solid parts to import.");
}

TEST(PreviewModel, ShowsTheSolidPartsInTheImportPalette) {
    ImportedModel model = base_and_lid();
    // Own filament red (0), with triangle 0 painted blue (1). This part becomes region 2, after
    // the base and the lid.
    auto painted = part("", box(40, 0, 0, 10), 0);
    painted.paint = std::vector<std::uint16_t>(12, tl::formats::unpainted);
    (*painted.paint)[0] = 1;
    model.objects[1].parts.push_back(painted);
    // The fourth part is a cut and gets no region, hence three regions from four parts.
    model.objects[1].parts.push_back(part("", box(22, 2, 2, 2), 0, true));
    auto preview = preview_model(prepared(model));
    // Base and Lid are merged into a single object.
    EXPECT_EQ(preview.objects.size(), 1u);
    EXPECT_EQ(preview.objects[0].name, "Preview");
    ASSERT_EQ(preview.palette.size(), 2u);
    ASSERT_EQ(preview.regions.size(), 3u);
    // The lid's blue is position 1 of the import's palette. In the lid's own small palette it
    // would be position 0, so the preview has to translate back.
    EXPECT_EQ(preview.regions[1].filament, 1u);
    EXPECT_EQ((*preview.regions[2].paint)[0], 1u);
    EXPECT_EQ((*preview.regions[2].paint)[1], tl::formats::unpainted);
    EXPECT_TRUE(preview.validate().has_value());

    auto plain = preview_model(prepared(one_stl_part()));
    // Without a palette, the preview supplies one main filament.
    EXPECT_EQ(plain.palette, (std::vector<tl::model::Filament>{tl::model::Filament::main()}));
}

TEST(StoredPart, ReadsBackThroughTheBuildsAssetLoaderWithItsPaint) {
    std::random_device random;
    // The random suffix keeps test processes that run at the same time out of each other's folder.
    const fs::path base =
        fs::path(::testing::TempDir()) / ("imports-store-" + std::to_string(random()));
    fs::remove_all(base);
    auto store = projects::ProjectStore::open(base / "projects");
    ASSERT_TRUE(store.has_value()) << store.error();
    const std::string project = projects::new_identifier();

    ImportedModel model;
    model.palette = {filament("red", "#FF0000"), filament("blue", "#0000FF")};
    auto painted = part("Lid", box(0, 0, 0, 10), 0);
    painted.paint = std::vector<std::uint16_t>(12, tl::formats::unpainted);
    (*painted.paint)[4] = 1;
    model.objects.push_back({"", {painted}, std::nullopt});
    PreparedImport ready = prepared(model);
    auto assets = name_import_parts(ready, "lid.3mf");
    // Assets and prepared parts are in the same order, so index 0 names the same part in both.
    auto stored = projects::store_imported_model(*store, project, assets[0], ready.parts[0].model);
    ASSERT_TRUE(stored.has_value()) << stored.error();

    auto folder = projects::assets_dir(*store, project);
    ASSERT_TRUE(folder.has_value());
    // The cache is new and empty, so the model has to come from the stored files and not from
    // memory.
    geometry::AssetSource loader(*folder, std::make_shared<geometry::AssetCache>());
    auto loaded = loader.model(stored->id);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_EQ((*loaded)->parts.size(), 1u);
    EXPECT_EQ((*loaded)->parts[0].mesh, ready.parts[0].model.regions[0].mesh);
    EXPECT_EQ((*loaded)->parts[0].paint, ready.parts[0].model.regions[0].paint);
    // The comparison above would also hold if both paints were absent; this rules that out before
    // the paint is read.
    ASSERT_TRUE((*loaded)->parts[0].paint.has_value());
    EXPECT_EQ((*(*loaded)->parts[0].paint)[4], 1u);
    // Reached only when no ASSERT has returned early; after such a failure the folder stays
    // behind.
    fs::remove_all(base);
}

}  // namespace
}  // namespace quillmere::imports
