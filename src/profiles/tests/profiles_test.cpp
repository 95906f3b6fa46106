// Outline profiles: width sniffing and choice, rounding, storing and loading, placement in a
// recipe, and the preview build.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "geometry/asset_source.hpp"
#include "profiles/profiles.hpp"
#include "projects/assets.hpp"
#include "projects/files.hpp"
#include "recipe/records.hpp"

namespace quillmere::profiles {
namespace {

// Runs the outline functions end to end against real files: each test that needs the disk gets its
// own temporary folder, deleted when the test ends, and the storing tests open a project store
// inside one. Tables of named cases drive the sniffing, width, placement and crowded-drawing
// tests, while single tests cover refusals, rounding, storage and naming. Sentences, stored bytes
// and JSON are compared in full, so changing a message or a key order in the code means changing
// it here too.
struct TempFolder {
    // The random part of the name keeps tests that run at the same time out of each other's
    // folders.
    fs::path path = fs::path(::testing::TempDir()) / ("profiles-" + projects::new_identifier().substr(0, 8));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        // With an error_code remove_all reports trouble there instead of throwing, which matters
        // in a destructor.
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path write(const std::string& name, std::string_view text) const {
        // Binary mode keeps line ends as given. The stream closes when the function returns, so
        // the caller gets a path to a complete file.
        std::ofstream out(path / name, std::ios::binary);
        out.write(text.data(), std::streamsize(text.size()));
        return path / name;
    }
};

// ---- sniffing ---------------------------------------------------------------------------------

struct Sniff {
    std::string name;
    std::string text;
    bool physical;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const Sniff& c, std::ostream* os) { *os << c.name; }

class ProfileSniffing : public testing::TestWithParam<Sniff> {};
TEST_P(ProfileSniffing, FindsAPhysicalRootWidth) { EXPECT_EQ(has_physical_width(GetParam().text), GetParam().physical); }
// Several cases pin down one rule each. `3 PT` needs both lower-casing and the trim between number
// and unit. The DOCTYPE case hides a `1px` root inside an entity, which would give false if the
// subset weren't skipped. The stroke-width case would give true if a match in the middle of a name
// were accepted. The unclosed cases contain a good root that must not be found.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileSniffing,
    testing::Values(
        Sniff{"mm", R"(<svg width="100mm">)", true}, Sniff{"cm", R"(<svg width="1cm">)", true},
        Sniff{"in", R"(<svg width='2in'>)", true}, Sniff{"pt", R"(<svg width="3 PT">)", true},
        Sniff{"pc", R"(<svg width=" 4pc ">)", true}, Sniff{"px", R"(<svg width="100px">)", false},
        Sniff{"no unit", R"(<svg width="100">)", false}, Sniff{"per cent", R"(<svg width="100%">)", false},
        Sniff{"zero", R"(<svg width="0mm">)", false}, Sniff{"not a number", R"(<svg width="xmm">)", false},
        Sniff{"after a declaration and a comment", "<?xml version=\"1.0\"?>\n<!-- a > b -->\n<svg width=\"10mm\">", true},
        Sniff{"after a DOCTYPE with an internal subset",
              "<!DOCTYPE svg [<!ENTITY a \"<svg width='1px'>\">]><svg width=\"10mm\">", true},
        Sniff{"a prefixed root", R"(<s:svg xmlns:s="http://www.w3.org/2000/svg" width="10mm">)", true},
        Sniff{"another root", R"(<html width="10mm">)", false},
        Sniff{"a root named like svg", R"(<svgx width="10mm">)", false},
        Sniff{"stroke-width is not width", R"(<svg stroke-width="3mm" width="5px">)", false},
        Sniff{"the first matching width counts", R"(<svg data-width="9mm" width = "5mm">)", true},
        Sniff{"an unclosed comment", "<!-- <svg width=\"10mm\">", false},
        Sniff{"an unclosed declaration", "<!DOCTYPE svg [ <svg width=\"10mm\">", false},
        Sniff{"no root", "just text", false}));

// ---- reading at a width -----------------------------------------------------------------------

std::string drawing(std::string_view width, double box = 100) {
    // The rectangle fills the viewBox, so the outline is as wide as the drawing. Without
    // `preserveAspectRatio="none"` the fixed height of 50 would limit the scale, and a 600 mm
    // drawing wouldn't come out 600 mm wide.
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="50" viewBox="0 0 {} 50" preserveAspectRatio="none">)"
                       R"(<rect width="{}" height="50"/></svg>)",
                       width, box, box);
}

// Measures the width separately from the code under test. Contours without points give -2e300,
// which fails any comparison with an expected width.
double extent_x(const Contours& c) {
    double lo = 1e300, hi = -1e300;
    for (const auto& r : c)
        for (const auto& p : r) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
    return hi - lo;
}

// `width` is what the caller asks for; nullopt leaves the choice to the drawing. `expected` is the
// measured result in mm, and `notes` must match completely, so an empty list also asserts that
// nothing was reported.
struct Width {
    std::string name;
    std::string svg;
    std::optional<double> width;
    double expected;
    std::vector<std::string> notes;
};
void PrintTo(const Width& c, std::ostream* os) { *os << c.name; }

class ProfileWidths : public testing::TestWithParam<Width> {};
TEST_P(ProfileWidths, ChooseTheSize) {
    TempFolder folder;
    auto r = svg_to_profile(folder.write("d.svg", GetParam().svg), GetParam().width);
    ASSERT_TRUE(r.has_value()) << r.error();
    // Rounding to four decimals can move each edge by 0.00005, so the width can be off by up to
    // 0.0001.
    EXPECT_NEAR(extent_x(r->contours), GetParam().expected, 1e-4);
    EXPECT_EQ(r->notes, GetParam().notes);
}
// 600 lies above the 500 mm limit and 0.5 below the 1 mm limit, so both are read again at 60. The
// limits don't apply to a width the caller gives: 2000 and 0.1 are the two ends of the accepted
// range and are used as they are. In the last case strokes 2 wide are centred on x = 0 and x =
// 100, so the outline runs from -1 to 101, which is 102.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileWidths,
    testing::Values(
        Width{"its own 100 mm", drawing("100mm"), std::nullopt, 100, {}},
        Width{"600 mm falls back", drawing("600mm"), std::nullopt, 60,
              {"The drawing is 600 mm wide, so it was imported 60 mm wide instead."}},
        Width{"0.5 mm falls back", drawing("0.5mm"), std::nullopt, 60,
              {"The drawing is 0.5 mm wide, so it was imported 60 mm wide instead."}},
        Width{"an odd width keeps three decimals", drawing("1234.5678mm"), std::nullopt, 60,
              {"The drawing is 1234.568 mm wide, so it was imported 60 mm wide instead."}},
        Width{"unitless is 60 mm", drawing("100"), std::nullopt, 60, {}},
        Width{"per cent is 60 mm", drawing("100%"), std::nullopt, 60, {}},
        Width{"a width of 2000", drawing("100"), 2000, 2000, {}},
        Width{"a width of 0.1", drawing("100"), 0.1, 0.1, {}},
        Width{"its own size takes in the strokes beyond the viewBox",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">)"
              R"(<path d="M0 0V50M100 0V50" stroke="#000" stroke-width="2"/></svg>)",
              std::nullopt, 102, {}}));

// PrusaSlicer's bed texture 150_texture.svg (width="150mm"): lines 0.26 mm wide from edge to
// edge with butt ends, so the strokes end at the edges and it is 150 mm wide at its own size.
TEST(Profiles, ARealDrawingWithAPhysicalWidthKeepsItsOwnSize) {
    auto r = svg_to_profile(fs::path(QM_SOURCE_DIR) / "libs/tl-formats/tests/data/stroked/150_texture.svg", std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_NEAR(extent_x(r->contours), 150, 1e-4);
    // No note means that the drawing wasn't read again at the fallback width.
    EXPECT_TRUE(r->notes.empty());
}

TEST(Profiles, RefusalsOfTheFileAndTheWidth) {
    TempFolder folder;
    auto svg = folder.write("d.svg", drawing("100"));
    struct Row {
        fs::path path;
        std::optional<double> width;
        std::string sentence;
    };
    // There is no viewBox, so a user unit is 1/96 inch and the height of 0.02 comes to about 0.005
    // mm, under the 0.01 mm minimum. The width is well above it, so the height alone causes the
    // refusal.
    auto thin = folder.write("thin.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="1">)"
                                         R"(<rect width="100" height="0.02"/></svg>)");
    // One byte over the cap of 20,000,000. The content is just spaces, so the expected sentence
    // shows that size is judged before the text is read as SVG.
    auto big = folder.write("big.svg", std::string(20'000'001, ' '));
    for (const Row& row : std::vector<Row>{
             {svg, 2000.5, "The width must be from 0.1 to 2000 mm (not 2000.5)."},
             {svg, 0.09, "The width must be from 0.1 to 2000 mm (not 0.09)."},
             {svg, std::nan(""), "The width must be from 0.1 to 2000 mm (not nan)."},
             {thin, std::nullopt, "This drawing is too thin to extrude; give it some width and height."},
             {big, std::nullopt, "This SVG is larger than 20 MB."},
             {folder.path / "missing.svg", std::nullopt, "Could not read it: No such file or directory"},
             {folder.path, std::nullopt, "Could not read it: Is a directory"}}) {
        // The two `Could not read it` rows end in the operating system's own error text: one path
        // doesn't exist and the other is a folder.
        auto r = svg_to_profile(row.path, row.width);
        ASSERT_FALSE(r.has_value()) << row.sentence;
        EXPECT_EQ(r.error(), row.sentence);
    }
}

TEST(Profiles, CoordinatesKeepFourDecimalsAndNoNegativeZero) {
    // Scaled by 10000, the first point becomes 0.4 and -0.4, which both round to zero, and
    // -0.00005 becomes -0.5, which rounds to -1 and so to -0.0001.
    Contours c{{{0.00004, -0.00004}, {1.23455, -1.23455}, {-0.00005, 2.0}}};
    round_contour_points(c);
    EXPECT_EQ(c[0][0][0], 0.0);
    // The sign bit is tested because -0.0 and 0.0 compare equal, so EXPECT_EQ wouldn't notice a
    // negative zero.
    EXPECT_FALSE(std::signbit(c[0][0][1]));
    // 1.23455 has no exact binary form, so which way the half falls isn't obvious. The expected
    // value is worked out by the same formula for that reason.
    EXPECT_EQ(c[0][1][0], std::round(1.23455 * 10000) / 10000);
    EXPECT_EQ(c[0][2][0], -0.0001);  // half away from zero
}

// ---- storing, loading, listing ----------------------------------------------------------------

struct Store {
    // Members are built from top to bottom and destroyed in reverse, so the folder exists before
    // the store opens in it and is deleted after the store is gone. Keep this order.
    TempFolder folder;
    projects::ProjectStore store = *projects::ProjectStore::open(folder.path);
    // A fresh id for a project with no assets yet; the first call that stores an outline creates
    // its folder.
    std::string project = projects::new_identifier();
};

// One ring of four corners, 10 by 10 and centred on the origin; the sizes and counts expected
// below come from it.
const Contours square{{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}};

TEST(Profiles, StoredProfilesLoadListAndBuild) {
    Store s;
    auto stored = store_profile_asset(s.store, s.project, "Logo", square, records::FillRule::EvenOdd, {"A note."});
    ASSERT_TRUE(stored.has_value()) << stored.error();
    // The prefix `p` and ten characters of an identifier.
    EXPECT_EQ(stored->id.size(), 11u);
    EXPECT_EQ(stored->id[0], 'p');
    EXPECT_EQ(stored->size, (std::array<double, 2>{10, 10}));
    EXPECT_EQ(stored->points, 4u);
    auto assets = *projects::assets_dir(s.store, s.project);
    std::ifstream in(assets / (stored->id + ".profile"), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Fixes the exact text of the stored file, key order and decimals included. The hash is taken
    // over these bytes, so a change in formatting would change the hash of an unchanged outline.
    EXPECT_EQ(bytes, R"({"contours":[[[-5.0,-5.0],[5.0,-5.0],[5.0,5.0],[-5.0,5.0]]],"fill":"evenodd"})");
    EXPECT_EQ(stored->hash, projects::content_hash(bytes));

    auto loaded = load_outline_asset(s.store, s.project, stored->id);
    ASSERT_TRUE(loaded.has_value());
    // Compares whole records, so a field lost while writing or reading the `.json` file shows up
    // here.
    EXPECT_EQ(*loaded, *stored);
    // Doubled braces are how fmt writes literal ones; the only value filled in is the id, which
    // differs on each run.
    EXPECT_EQ(tl::json::write(asset_summary_json(*stored)),
              fmt::format(R"({{"id":"{}","name":"Logo","size":[10.0,10.0],"contours":1,"points":4,"fill":"evenodd","notes":["A note."]}})",
                          stored->id));
    auto quiet = store_profile_asset(s.store, s.project, "A", square, records::FillRule::NonZero, {});
    // With no notes the key is left out altogether, not written as an empty list.
    EXPECT_EQ(tl::json::write(asset_summary_json(*quiet)).find("notes"), std::string::npos);

    // The model build's loader reads what was stored.
    geometry::AssetSource source(assets, std::make_shared<geometry::AssetCache>());
    auto outline = geometry::load_outline_for_build(source, stored->id);
    ASSERT_TRUE(outline.has_value()) << outline.error();
    EXPECT_EQ(outline->asset->rings.size(), 1u);

    // A model asset's record is not a profile, and the listing sorts by name then id.
    std::ofstream(assets / "m0000000001.json") << R"({"id":"m0000000001","name":"Z"})";
    auto listed = projects::list_profile_assets(s.store, s.project);
    ASSERT_EQ(listed.size(), 2u);
    // `A` was stored second but comes first, so the listing isn't in order of storing.
    EXPECT_EQ(listed[0].name, "A");
    EXPECT_EQ(listed[1].name, "Logo");
    // The file for this id exists, so the refusal isn't a matter of a missing record.
    EXPECT_FALSE(load_outline_asset(s.store, s.project, "m0000000001").has_value());
}

TEST(Profiles, LoadingRefusesBadIdsWithoutTouchingTheDisk) {
    Store s;
    // The last id has the prefix and length of a stored one, but nothing was saved under it. All
    // four must give the same sentence, so the caller can't tell a malformed id from a removed
    // outline.
    for (std::string id : {std::string("pABC"), std::string(41, 'a'), std::string(""), std::string("p0000000000")}) {
        auto r = load_outline_asset(s.store, s.project, id);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), fmt::format("The outline `{}` is no longer in this project.", id));
    }
    // Contours without points are refused when storing as well, since there is nothing to measure.
    EXPECT_FALSE(store_profile_asset(s.store, s.project, "x", {}, records::FillRule::NonZero, {}).has_value());
}

// ---- placing ----------------------------------------------------------------------------------

records::ProfileAsset asset_of(double w, double d, std::string name = "Logo.svg") {
    // A record in memory is enough for the placement tests, because add_profile_to_model doesn't
    // look for the asset's files.
    records::ProfileAsset a;
    a.id = "p0123456789";
    a.name = std::move(name);
    a.size = {w, d};
    a.contours = 1;
    a.points = 4;
    return a;
}

recipe::Recipe empty_recipe() {
    auto r = recipe::Recipe::deserialize(*tl::json::parse(R"({"version":3,"title":"Empty","features":[]})"));
    // ASSERT_TRUE can be used only in functions that return void, so this records the failure and
    // the next line returns a default recipe to carry on with.
    EXPECT_TRUE(r.has_value());
    return r ? *r : recipe::Recipe{};
}

// The pointer leads into the value passed in, so that value has to outlive every use of it.
const tl::json::Value* feature_at(const tl::json::Value& recipe, std::size_t i) {
    return &recipe.find("features")->as_array()[i];
}

struct PlaceCase {
    std::string name;
    records::Beside beside;
    // Expected centre of the extrusion: x, y, and half the height above whatever it stands on.
    std::array<double, 3> at;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class ProfilePlacement : public testing::TestWithParam<PlaceCase> {};
TEST_P(ProfilePlacement, FollowsTheTable) {
    // A 20 by 10 outline of height 4 has half sizes 10 and 5, and its z is 2 unless it is stacked
    // on the model.
    auto added = add_profile_to_model(empty_recipe(), asset_of(20, 10), 4, GetParam().beside);
    ASSERT_TRUE(added.has_value()) << added.error();
    // The serialized recipe is a temporary that ends with this statement, so the array is taken by
    // value and not by reference.
    auto at = feature_at(added->recipe.serialize(), 0)->find("at")->as_array();
    // Exact comparison works because the positions are rounded to whole numbers, hundredths or
    // thousandths in the code.
    EXPECT_EQ(at[0].as_number(), GetParam().at[0]);
    EXPECT_EQ(at[1].as_number(), GetParam().at[1]);
    EXPECT_EQ(at[2].as_number(), GetParam().at[2]);
}
// On a 256 mm bed the reach is 128. Right: 40 + 10 + 10 = 60. Front: the right side would reach
// 140, so y = 0 - 10 - 5 = -15. Left: the front would reach -140, so x = 0 - 10 - 10 = -20. Back:
// the left would reach -150, so y = 30 + 10 + 5 = 45. On the 50 mm bed the reach is 25 and no side
// fits, so z = 2 + 12.3456, rounded to 14.346.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfilePlacement,
    testing::Values(PlaceCase{"right of the model", {{0, 0, 0}, {40, 30, 12}, {256, 256}}, {60, 15, 2}},
                    PlaceCase{"front when the right is full", {{0, 0, 0}, {110, 30, 12}, {256, 256}}, {55, -15, 2}},
                    PlaceCase{"left when front is full too", {{0, -120, 0}, {110, 30, 12}, {256, 256}}, {-20, -45, 2}},
                    PlaceCase{"back", {{-120, -120, 0}, {110, 30, 12}, {256, 256}}, {-5, 45, 2}},
                    PlaceCase{"on top when nothing fits", {{-20, -20, 0}, {20, 20, 12.3456}, {50, 50}}, {0, 0, 14.346}}));

TEST(Profiles, PlacementRefusalsAndNames) {
    auto r = empty_recipe();
    EXPECT_EQ(add_profile_to_model(r, asset_of(1, 1), 0.09, std::nullopt).error(),
              "The height must be from 0.1 to 1000 mm (not 0.09).");
    // Both ends of the height range are accepted.
    EXPECT_TRUE(add_profile_to_model(r, asset_of(1, 1), 0.1, std::nullopt).has_value());
    EXPECT_TRUE(add_profile_to_model(r, asset_of(1, 1), 1000, std::nullopt).has_value());
    // One case for each kind of bad input: a maximum below its minimum, a bed without width, and
    // NaN in the bounds.
    for (records::Beside bad : {records::Beside{{0, 0, 0}, {-1, 0, 0}, {10, 10}},
                                records::Beside{{0, 0, 0}, {1, 1, 1}, {0, 10}},
                                records::Beside{{0, NAN, 0}, {1, 1, 1}, {10, 10}}})
        EXPECT_EQ(add_profile_to_model(r, asset_of(1, 1), 5, bad).error(), "The model's bounds or the bed size aren't valid.");

    auto first = add_profile_to_model(r, asset_of(20, 10), 5, std::nullopt);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->feature, "logo");
    // Kept in a variable because the pointer from feature_at below leads into it.
    auto json = first->recipe.serialize();
    // The recipe had no features, so its title `Empty` gives way to the outline's name.
    EXPECT_EQ(json.find("title")->as_string(), "Logo");
    // The keys come in the recipe's own serialized order, with `at` last, and not in the order in
    // which the feature was put together. With nothing to stand beside, x and y are 0 and z is
    // half of 5.
    EXPECT_EQ(tl::json::write(*feature_at(json, 0)),
              R"({"id":"logo","name":"Logo","op":"add","shape":{"kind":"profile","asset":"p0123456789","height":5.0,"size":[20.0,10.0]},"at":[0.0,0.0,2.5]})");
    auto second = add_profile_to_model(first->recipe, asset_of(20, 10), 5, std::nullopt);
    ASSERT_TRUE(second.has_value());
    // `logo` is already taken by the first feature, so the same name gets a numbered id.
    EXPECT_EQ(second->feature, "logo_2");
    EXPECT_EQ(second->recipe.serialize().find("title")->as_string(), "Logo");
    // The only dot is the first character, so the name isn't cut and still yields an id.
    auto unnamed = add_profile_to_model(r, asset_of(20, 10, ".svg"), 5, std::nullopt);
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->feature, "svg");
}

TEST(Profiles, ThePreviewIsTheOutlineExtruded) {
    auto model = profile_preview_recipe(square, records::FillRule::NonZero, 2);
    ASSERT_TRUE(model.has_value()) << model.error();
    auto bounds = model->bounds();
    ASSERT_TRUE(bounds.has_value());
    EXPECT_NEAR(bounds->max[2] - bounds->min[2], 2, 1e-5);
    // The underside at 0 shows that the placement matrix lifts the extrusion by half its height.
    EXPECT_NEAR(bounds->min[2], 0, 1e-5);
    EXPECT_NEAR(bounds->max[0] - bounds->min[0], 10, 1e-4);
}


// ---- drawings of many overlapping shapes ------------------------------------------------------

// 5,000 equilateral triangles 50 mm across in one path, turned about their common centre in
// steps of a 5,000th of 120 degrees: every edge crosses nearly every other. Together they
// cover a star of 15,000 tips on the circle through their corners.
std::string overlapping_triangles() {
    // For an equilateral triangle the distance from centre to corner is the side divided by the
    // square root of 3, here about 28.87.
    const double r = 50 / std::sqrt(3.0), pi = 3.141592653589793;
    std::string d;
    for (int i = 0; i < 5000; ++i) {
        // Each step is 0.024 degrees. The turn stops one step short of 120 degrees, where the
        // triangle would lie on the first one again.
        const double a = i * (2 * pi / 3) / 5000;
        for (int k = 0; k < 3; ++k)
            d += fmt::format("{}{:.6f} {:.6f}", k ? "L" : "M", 50 + r * std::cos(a + k * 2 * pi / 3),
                             50 + r * std::sin(a + k * 2 * pi / 3));
        d += "Z";
    }
    // 100 mm across a viewBox of 100 makes one user unit one millimetre, so the drawing keeps its
    // own size.
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100"><path d=")" + d +
           R"("/></svg>)";
}

struct Crowded {
    std::string name;
    std::string svg;
    double width, depth;  // of the preview, mm
};
// Here the name matters most: the SVG texts are far too long to print.
void PrintTo(const Crowded& c, std::ostream* os) { *os << c.name; }

std::string stroked_zigzag(int points) {
    std::string d = "M0 0";
    // Points step to the right by 100 / points while y swings between 0 and 100, so with 5,000
    // points neighbouring segments are nearly parallel and the wide strokes overlap almost
    // completely.
    for (int i = 1; i < points; ++i) d += fmt::format(" L{} {}", i * 100.0 / points, i % 2 ? 100 : 0);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
           R"(<path fill="none" stroke="black" stroke-width="100" d=")" +
           d + R"("/></svg>)";
}

// The outline is read, stored and extruded as add_profile does it; the preview is the region
// all shapes cover together, and a stop check that turns true ends the reading with the
// cancel sentence.
class ProfileCrowds : public testing::TestWithParam<Crowded> {};
TEST_P(ProfileCrowds, BuildAndStop) {
    TempFolder folder;
    const auto path = folder.write("d.svg", GetParam().svg);
    // With no width given, the triangles keep their physical size and the zigzag, which has no
    // unit, is read at 60 mm.
    auto outline = svg_to_profile(path, std::nullopt);
    ASSERT_TRUE(outline.has_value()) << outline.error();
    auto model = profile_preview_recipe(outline->contours, outline->fill, 2);
    ASSERT_TRUE(model.has_value()) << model.error();
    auto bounds = model->bounds();
    ASSERT_TRUE(bounds.has_value());
    EXPECT_NEAR(bounds->max[0] - bounds->min[0], GetParam().width, 1e-3);
    EXPECT_NEAR(bounds->max[1] - bounds->min[1], GetParam().depth, 1e-3);
    EXPECT_NEAR(bounds->max[2] - bounds->min[2], 2, 1e-5);
    // The stop check is true from its first call, on the same file that has just been read
    // successfully, so the check alone causes the failure.
    auto stopped = svg_to_profile(path, std::nullopt, [] { return true; });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "Edit cancelled.");
}
// The star is as wide as the circle through its tips, 2 * 50 / sqrt(3), about 57.735. The zigzag's
// strokes reach 50 to each side of x = 0 to 99.98, so 199.98 wide, and 0.01 past the tips, so
// 100.02 deep. Scaled to 60 wide, the depth is 60 * 100.02 / 199.98 = 30.009.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileCrowds,
    testing::Values(Crowded{"5,000 overlapping triangles in one path", overlapping_triangles(), 100 / std::sqrt(3.0),
                            100 / std::sqrt(3.0)},
                    // 60 mm wide (no physical width); its bevelled joins reach no further than
                    // the zigzag's tips, so half as deep.
                    Crowded{"a stroked zigzag of 5,000 points, width 100", stroked_zigzag(5000), 60, 30.009}));

}  // namespace
}  // namespace quillmere::profiles
