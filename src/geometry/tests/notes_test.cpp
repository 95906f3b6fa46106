// No-effect notes, feature labels, the report summary and asset content hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset_files.hpp"
#include "asset_hash.hpp"
#include "geometry/notes.hpp"
#include "projects/assets.hpp"
#include "tl-base/json.hpp"

namespace quillmere::geometry {
namespace {

// Checks the words and numbers made from a build's report and assets: labels for features, notes
// for operations that changed nothing, the JSON summary, and the content hash of an asset file.
// The label and note tests are fed from JSON text: feature() writes one feature, recipe_of() wraps
// a list of them into a recipe, and parse() reads report entries whose ids are matched with that
// recipe. The file hash test writes small descriptions into a temporary folder.
tl::json::Value parse(std::string_view text) {
    auto value = tl::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : tl::json::Value();
}

// Takes feature objects already joined by commas. A failure is recorded without ending the test,
// and an empty recipe comes back.
recipe::Recipe recipe_of(std::string_view features) {
    auto read = recipe::Recipe::deserialize(
        parse(std::string(R"({"title":"t","features":[)") + std::string(features) + "]}"));
    EXPECT_TRUE(read);
    return read ? std::move(*read) : recipe::Recipe{};
}

std::string feature(std::string_view id, std::string_view op, std::string_view name = "") {
    std::string out = R"({"id":")" + std::string(id) + R"(","op":")" + std::string(op) + "\"";
    // An empty name leaves the field out, while one of spaces is written, so the label rows cover
    // both cases. Text goes in unescaped and can't hold quotes or backslashes.
    if (!name.empty()) out += R"(,"name":")" + std::string(name) + "\"";
    return out + R"(,"shape":{"kind":"box","size":[1,1,1]}})";
}

TEST(FeatureLabel, FromNamesAndIds) {
    struct Row {
        const char* id;
        const char* name;  // "" for none
        const char* label;
    };
    // A name wins once trimmed, and a blank one falls back to the id. Ids split at underscores and
    // capitals, and a number at the end loses its leading zeros: 02 gives 2, 000 gives 0. Ids such
    // as part7, x0 or ab say too little, so the caller's word stands in, with the number if there
    // is one.
    const Row rows[] = {
        {"boltHole_02", "", "Bolt hole 2"},
        {"part7", "", "Hole 7"},
        {"x0", "", "Hole 0"},
        {"m3", "", "Hole 3"},
        {"hole", "  Vent  ", "Vent"},
        {"slot", "   ", "Slot"},
        {"Feature12", "", "Hole 12"},
        {"cable_guide", "", "Cable guide"},
        {"side2Slot", "", "Side2 slot"},
        {"grooveÉtroite", "", "Groove étroite"},
        {"hole000", "", "Hole 0"},
        {"ab", "", "Hole"},
    };
    for (const Row& row : rows) {
        const recipe::Recipe r = recipe_of(feature(row.id, "cut", row.name));
        EXPECT_EQ(feature_label(r.features.at(0), "Hole"), row.label) << row.id;
    }
}

TEST(NoEffectNotes, OnlyForEntriesThatSayTrue) {
    const recipe::Recipe recipe =
        recipe_of(feature("paint3", "paint") + "," + feature("boltHole_02", "cut") + "," +
                  feature("keep", "intersect", "Trim") + "," + feature("base", "add"));
    // Two of the seven entries give a note. The others have the flag false, absent or as a string,
    // name an id the recipe lacks, or belong to an add.
    const tl::json::Value report = parse(R"([
        {"id":"paint3","op":"paint","noEffect":true},
        {"id":"boltHole_02","op":"cut","noEffect":false},
        {"id":"boltHole_02","op":"cut"},
        {"id":"boltHole_02","op":"cut","noEffect":"true"},
        {"id":"gone","op":"cut","noEffect":true},
        {"id":"base","op":"add","noEffect":true},
        {"id":"keep","op":"intersect","noEffect":true}])");
    const std::vector<std::string> expected{
        "\u201cPaint 3\u201d doesn't change any color \u2014 move it onto the part it should "
        "color.",
        "\u201cTrim\u201d doesn't trim anything \u2014 make it overlap only what to keep.",
    };
    EXPECT_EQ(collect_no_effect_notes(report.as_array(), recipe), expected);
    // This entry says false and still gets its sentence: the flag is looked at by
    // collect_no_effect_notes, not here.
    EXPECT_EQ(no_effect_diagnostics(recipe, report.as_array()[1]),
              "\u201cBolt hole 2\u201d doesn't cut anything \u2014 move it into the part it "
              "should cut.");
}

TEST(ReportSummary, NullsForWhatIsAbsentAndColoursOnlyWhenThere) {
    tl::kernel::Report empty;
    empty.warnings = {"w"};
    EXPECT_EQ(tl::json::write(report_summary(empty)),
              R"({"size":null,"bounds":null,"volumeMm3":null,"bodies":null,"triangles":null,)"
              R"("warnings":["w"],"features":[]})");
    tl::kernel::Report full;
    // Doubles are written with a decimal point, so 1 becomes 1.0, while the bounds below come from
    // parsed JSON and keep their whole numbers as 0 and 1.
    full.size = std::array<double, 3>{1, 2, 3.5};
    full.bounds = parse(R"({"min":[0,0,0],"max":[1,2,3.5]})");
    full.volume = 7;
    full.bodies = 1;
    full.triangles = 12;
    full.features = {parse(R"({"id":"a","op":"add"})")};
    full.colors = {{"main", 4}, {"red", 3}};
    EXPECT_EQ(tl::json::write(report_summary(full)),
              R"({"size":[1.0,2.0,3.5],"bounds":{"min":[0,0,0],"max":[1,2,3.5]},)"
              R"("volumeMm3":7.0,"bodies":1,"triangles":12,"warnings":[],)"
              R"("features":[{"id":"a","op":"add"}],)"
              R"("colors":[{"filament":"main","volume":4.0},{"filament":"red","volume":3.0}]})");
}

class AssetHash : public ::testing::Test {
  protected:
    // Writes the description under the asset's id, where asset_file_hash looks for it in the
    // folder.
    void metadata(std::string_view id, std::string_view text) {
        temp.write(std::string(id) + ".json", std::string(text));
    }
    test_support::TempFolder temp;
    const std::filesystem::path& folder = temp.path();
};

TEST_F(AssetHash, TheDescriptionsHashOrTheDigestOfTheBytes) {
    const std::string bytes = "model bytes";
    const std::uint64_t digest = sha256_prefix64(bytes);
    // 0xff is 255, which is not the digest of the bytes, so a match shows that the description's
    // hash is taken as given.
    metadata("given", R"({"hash":"00000000000000ff"})");
    metadata("upper", R"({"hash":"+00000000000000FF"})");
    metadata("signed", R"({"hash":"-ff"})");
    metadata("nothex", R"({"hash":"00000000000000fg"})");
    metadata("number", R"({"hash":255})");
    // Seventeen hex digits make 2^64, one more than 64 bits can hold.
    metadata("overflow", R"({"hash":"10000000000000000"})");
    metadata("broken", R"({"hash":)");
    EXPECT_EQ(asset_file_hash(folder, "given", bytes), 255u);
    EXPECT_EQ(asset_file_hash(folder, "upper", bytes), 255u);
    // An unusable hash is no error: each of these falls back to the digest, as does the id with no
    // description.
    for (const char* id : {"signed", "nothex", "number", "overflow", "broken", "absent"})
        EXPECT_EQ(asset_file_hash(folder, id, bytes), digest) << id;
}

TEST(Sha256Prefix, IsTheStoresContentHashAsANumber) {
    // SHA-256 of nothing begins e3b0c44298fc1c14.
    EXPECT_EQ(sha256_prefix64(""), 0xe3b0c44298fc1c14ull);
    // The same 64 bits as sixteen lowercase hex digits, so the text and the number can stand for
    // each other.
    EXPECT_EQ(projects::content_hash(""), "e3b0c44298fc1c14");
}

}  // namespace
}  // namespace quillmere::geometry
