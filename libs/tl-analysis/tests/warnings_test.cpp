// The warning sentences word for word, and the number, area and label texts inside them.
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tl-analysis/warnings.hpp"

namespace tl::analysis {
namespace {

// `got` is computed while the row is built, so the function under test has already run when the
// test body compares the two.
struct TextRow {
    std::string got;
    std::string want;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row's namespace;
// without it a failure would show the struct's raw bytes.
void PrintTo(const TextRow& row, std::ostream* os) {
    *os << row.want;
}
class Texts : public ::testing::TestWithParam<TextRow> {};
TEST_P(Texts, ReadAsWritten) {
    EXPECT_EQ(GetParam().got, GetParam().want);
}

// 0.125, 0.375 and 2.5 are exact in binary and therefore real ties: they go to the even digit,
// giving 0.12, 0.38 and 2. Zeros after the point are dropped (45, not 45.0), but those of 1500
// stay. The area's unit is chosen before rounding: 99.96 still reads 100 mm², while 100 reads 1
// cm². 1234 mm² is 12.34 cm² and shows one decimal.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Texts,
    ::testing::Values(TextRow{format_decimal(45, 1), "45"}, TextRow{format_decimal(0.8, 2), "0.8"},
                      TextRow{format_decimal(0.125, 2), "0.12"},  // a tie, to even
                      TextRow{format_decimal(0.375, 2), "0.38"},
                      TextRow{format_decimal(1500, 0), "1500"}, TextRow{format_decimal(2.5, 0), "2"},
                      TextRow{format_decimal(0.79, 2), "0.79"},
                      TextRow{area_text(0.6), "1 mm²"}, TextRow{area_text(99.96), "100 mm²"},
                      TextRow{area_text(100), "1 cm²"}, TextRow{area_text(1234), "12.3 cm²"},
                      TextRow{area_text(25), "25 mm²"}));

// Holds just names and one palette entry, with no regions: the sentences under test take their
// numbers from the analysis passed beside the document.
model::ModelDoc named(std::vector<std::string> objects, std::vector<std::string> features = {}) {
    model::ModelDoc doc;
    doc.palette.push_back(model::Filament::main());
    for (auto& n : objects) doc.objects.push_back({n});
    doc.features = std::move(features);
    return doc;
}

// A label can be missing in two ways: the last part is empty or turns into nothing but blanks
// (indices 2 and 3), or the index lies past the list (4 and 0xFFFF).
TEST(FeatureLabel, LastPathPartWithBlanksForDashesAndUnderscores) {
    const auto doc = named({"A"}, {"bracket/left-arm_2", "handle", "a/ -_ ", "x/"});
    EXPECT_EQ(feature_label(doc, 0), "left arm 2");
    EXPECT_EQ(feature_label(doc, 1), "handle");
    EXPECT_EQ(feature_label(doc, 2), std::nullopt);
    EXPECT_EQ(feature_label(doc, 3), std::nullopt);
    EXPECT_EQ(feature_label(doc, 4), std::nullopt);
    EXPECT_EQ(feature_label(doc, 0xFFFF), std::nullopt);
}

// A baseline that gives no warning, as the first sentence row checks. Each other row changes only
// the fields it is about, so a sentence in its result comes from that change. New warnings need
// values here that keep them silent.
ObjectAnalysis quiet() {
    ObjectAnalysis a;
    a.summary.height = 20;
    a.summary.bedContactArea = 100;
    a.largest_layer_area = 400;
    return a;
}

// `name` serves as the printed value and, with its characters replaced, as the test's name.
// `names` tells an absent list, where labels come from the document's features, from a given one,
// which takes their place even where an entry is empty.
struct WarningRow {
    std::string name;
    std::vector<std::string> objects;
    ObjectAnalysis analysis;
    std::vector<std::string> want;
    std::optional<std::vector<std::string>> names;  // the parts' shown names, when given
};
void PrintTo(const WarningRow& row, std::ostream* os) {
    *os << row.name;
}
class ObjectWarnings : public ::testing::TestWithParam<WarningRow> {};

// Each row is judged as object 0 of a document whose feature 0 reads "left arm" and feature 1
// "handle". The whole vector is compared, so a surplus sentence or a changed order fails as well.
TEST_P(ObjectWarnings, SayWhatNeedsAttention) {
    const auto& row = GetParam();
    const auto doc = named(row.objects, {"bracket/left-arm", "handle"});
    std::optional<std::span<const std::string>> names;
    // The span borrows the row's strings; that holds because the row is a reference to the
    // parameter, which outlives the call.
    if (row.names) names = *row.names;
    EXPECT_EQ(object_warnings(doc, PrintSettings::defaults(), 0, row.analysis, names), row.want);
}

// Applies the change to a fresh baseline, so rows can't affect one another. The default of one
// object matters: the sentences carry the object's name as a prefix when the document has several.
WarningRow with(std::string name, std::function<void(ObjectAnalysis&)> change,
                std::vector<std::string> want, std::vector<std::string> objects = {"Bracket"}) {
    auto a = quiet();
    change(a);
    return {std::move(name), std::move(objects), a, std::move(want), std::nullopt};
}
// Builds on the row above and then fills in the shown names, so these rows have one object and no
// prefix.
WarningRow named_parts(std::string name, std::vector<std::string> names,
                       std::function<void(ObjectAnalysis&)> change, std::vector<std::string> want) {
    auto row = with(std::move(name), std::move(change), std::move(want));
    row.names = std::move(names);
    return row;
}

// Several rows sit on either side of a limit. An overhang of 0.6 mm² is silent although its text
// would round to 1 mm², and 1 mm² speaks. A wall of 0.79 mm warns and one of 0.8 mm doesn't.
// 0.0051 still rounds to 0.01, but 0.004 would show as 0 and gets the "thinner than" wording. With
// a largest layer of 400, a contact of 25 warns and 45 doesn't. The 45°, 0.8 mm and 0.4 mm in the
// texts follow the default settings.
INSTANTIATE_TEST_SUITE_P(
    Sentences, ObjectWarnings,
    ::testing::Values(
        with("nothing to say", [](auto&) {}, {}),
        with("overhang under a feature, with the prefix of several objects",
             [](auto& a) { a.summary.overhangArea = 120; a.overhang_feature = 0; },
             {"Bracket: 1.2 cm² of overhangs steeper than 45° need supports, mostly under the left arm."},
             {"Bracket", "Lid"}),
        with("overhang of 0.6 mm² says nothing", [](auto& a) { a.summary.overhangArea = 0.6; }, {}),
        with("overhang of 1 mm² without a feature",
             [](auto& a) { a.summary.overhangArea = 1; },
             {"1 mm² of overhangs steeper than 45° need supports."}),
        with("overhang under the handle",
             [](auto& a) { a.summary.overhangArea = 50; a.overhang_feature = 1; },
             {"50 mm² of overhangs steeper than 45° need supports, mostly under the handle."}),
        named_parts("overhang under a part as the list names it", {"Left arm", "Imported model"},
                    [](auto& a) { a.summary.overhangArea = 50; a.overhang_feature = 1; },
                    {"50 mm² of overhangs steeper than 45° need supports, mostly under "
                     "\u201cImported model\u201d."}),
        named_parts("a thin wall near a part as the list names it", {"Part 5", ""},
                    [](auto& a) { a.summary.minThickness = 0.5; a.thinnest_feature = 0; },
                    {"Walls as thin as 0.5 mm near \u201cPart 5\u201d may not print; 0.8 mm is the "
                     "minimum for a 0.4 mm nozzle."}),
        named_parts("no clause for a part without a name, nor past the names", {"Left arm", ""},
                    [](auto& a) {
                        a.summary.overhangArea = 50;
                        // Entry 1 of the names is empty, so the clause is dropped; it doesn't fall
                        // back to "handle", the document's own label for feature 1.
                        a.overhang_feature = 1;
                        a.summary.minThickness = 0.5;
                        // One past the two names given, which must lose the clause rather than
                        // read beyond the list.
                        a.thinnest_feature = 2;
                    },
                    {"50 mm² of overhangs steeper than 45° need supports.",
                     "Walls as thin as 0.5 mm may not print; 0.8 mm is the minimum for a 0.4 mm nozzle."}),
        named_parts("a wall too thin to show in hundredths, near an imported model",
                    {"Left arm", "Imported model"},
                    [](auto& a) { a.summary.minThickness = 0.004; a.thinnest_feature = 1; },
                    {"Walls thinner than 0.01 mm near \u201cImported model\u201d may not print; 0.8 mm "
                     "is the minimum for a 0.4 mm nozzle."}),
        with("a wall of 0.005 mm still shows in hundredths",
             [](auto& a) { a.summary.minThickness = 0.0051; },
             {"Walls as thin as 0.01 mm may not print; 0.8 mm is the minimum for a 0.4 mm nozzle."}),
        with("a wall as thin as the minimum is fine", [](auto& a) { a.summary.minThickness = 0.8; }, {}),
        with("a thin wall near a feature",
             [](auto& a) { a.summary.minThickness = 0.79; a.thinnest_feature = 1; },
             {"Walls as thin as 0.79 mm near the handle may not print; 0.8 mm is the minimum for a "
              "0.4 mm nozzle."}),
        with("one floating part", [](auto& a) { a.summary.floatingBodies = 1; },
             {"1 part doesn't touch the bed."}),
        with("two floating parts", [](auto& a) { a.summary.floatingBodies = 2; },
             {"2 parts don't touch the bed."}),
        with("barely on the bed", [](auto& a) { a.summary.bedContactArea = 0.5; },
             {"The model barely touches the bed; use a brim or put a flat side down."}),
        with("a little on the bed", [](auto& a) { a.summary.bedContactArea = 25; },
             {"Only 25 mm² touches the bed; use a brim or put a flat side down."}),
        with("enough on the bed", [](auto& a) { a.summary.bedContactArea = 45; }, {}),
        with("1 mm high makes no bed warning",
             [](auto& a) { a.summary.height = 1; a.summary.bedContactArea = 0; }, {}),
        with("all four in order",
             [](auto& a) {
                 // Sets off all four warnings at once to pin their order: overhangs, thin walls,
                 // floating parts, bed contact.
                 a.summary.overhangArea = 5;
                 a.summary.minThickness = 0.5;
                 a.summary.floatingBodies = 3;
                 // No contact at all gets the same "barely touches" sentence as 0.5 mm² does,
                 // without a number.
                 a.summary.bedContactArea = 0;
             },
             {"5 mm² of overhangs steeper than 45° need supports.",
              "Walls as thin as 0.5 mm may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
              "3 parts don't touch the bed.",
              "The model barely touches the bed; use a brim or put a flat side down."})),
    [](const auto& info) {
        std::string n;
        // GoogleTest accepts only ASCII letters, digits and underscores in these names and needs
        // them unique, so two rows must not differ in punctuation alone. The cast is needed
        // because isalnum is undefined for negative values, which the bytes of "²" can be where
        // char is signed; each of its two bytes becomes an underscore.
        for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

// `seconds` is the time of the color changes alone and goes to the function as its own argument,
// not through the summary.
struct ColorRow {
    std::uint32_t changes, layers;
    double grams, seconds;
    std::string want;
};
void PrintTo(const ColorRow& row, std::ostream* os) {
    *os << row.want;
}
class ColorSentence : public ::testing::TestWithParam<ColorRow> {};
TEST_P(ColorSentence, CountsLayersPurgeAndTime) {
    const auto& row = GetParam();
    Summary total;
    total.colorChanges = row.changes;
    total.colorChangeLayers = row.layers;
    total.purgeGrams = row.grams;
    // An absent sentence is turned into "none", so that the row without changes can use the same
    // text comparison.
    EXPECT_EQ(color_change_sentence(total, row.seconds).value_or("none"), row.want);
}
// "N times" appears only when changes and layers differ: 4 on 2 layers has it, 3 on 3 doesn't.
// Grams keep one decimal when small (3.2), while 12.5 becomes 12 and 2.04 becomes 2. Times show
// one unit or two: 25 s stays in seconds, 31 s already reads 1 min, 3600 s is 1 h without a "0
// min", and 3660 s is 1 h 1 min. A time of 0.2 s reads 1 s, not 0 s.
INSTANTIATE_TEST_SUITE_P(
    Colors, ColorSentence,
    ::testing::Values(
        ColorRow{0, 0, 0, 0, "none"},
        ColorRow{4, 2, 3.2, 300,
                 "The model changes color 4 times on 2 layers: about 3.2 g of purge and 5 min of color changes."},
        ColorRow{3, 3, 9.96, 20, "The model changes color on 3 layers: about 10 g of purge and 20 s of color changes."},
        ColorRow{5, 1, 12.5, 25, "The model changes color 5 times on 1 layer: about 12 g of purge and 25 s of color changes."},
        ColorRow{1, 1, 2.04, 0.2, "The model changes color on 1 layer: about 2 g of purge and 1 s of color changes."},
        ColorRow{1, 1, 1, 31, "The model changes color on 1 layer: about 1 g of purge and 1 min of color changes."},
        ColorRow{1, 1, 1, 3600, "The model changes color on 1 layer: about 1 g of purge and 1 h of color changes."},
        ColorRow{1, 1, 1, 3660, "The model changes color on 1 layer: about 1 g of purge and 1 h 1 min of color changes."}));

}  // namespace
}  // namespace tl::analysis
