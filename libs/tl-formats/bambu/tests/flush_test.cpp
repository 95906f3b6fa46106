// The flush data: the table and pair file formats, the colour matching and its CIEDE2000,
// checked against the published test data and two independent packages.
#include "tl-formats/bambu/flush.hpp"
#include "test-support/missing.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"
#include "tl-base/json.hpp"

namespace tl::formats::bambu {
namespace {

using testing::TempDir;
using testing::write_file;

// Flattens a parse result into one line, so a case can state a refusal, the palette in file order
// and the number of volumes in a single text. The volumes themselves are left to the FlushTable
// tests.
std::string describe(const std::optional<FlushTable>& table) {
    if (!table) return "none";
    std::string text = fmt::format("{} colours", table->colors.size());
    for (auto c : table->colors) text += " " + tl::model::color_hex(c);
    text += fmt::format(", {} volumes", table->volumes.size());
    return text;
}

struct TableCase {
    std::string name;
    std::string text;
    std::string expected;
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class TableFormat : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableFormat, ReadsOrRefusesTheWholeFile) {
    EXPECT_EQ(describe(parse_flush_table(GetParam().text)), GetParam().expected);
}

// The lines are a title, the palette, a heading whose text is not used, and then the measurements.
// The first three must exist, and the last line feed starts no further line, so the first case has
// two lines and the second three. One bad token refuses the whole table, so a caller gets a
// complete table or none. A measured colour need not be in the palette: #FFFFFF is accepted beside
// a palette of #000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableFormat,
    ::testing::Values(
        TableCase{"two lines are no table", "title\n#FFFFFF\n", "none"},
        TableCase{"an empty third line gives a table without measurements", "title\n#FFFFFF\n\n",
                  "1 colours #FFFFFF, 0 volumes"},
        TableCase{"an empty colour line", "t\n\nx\n", "0 colours, 0 volumes"},
        TableCase{"blanks, tabs and lower case separate and read",
                  "t\n#FFFFFF  #000000\t#ff0000\nx\n", "3 colours #FFFFFF #000000 #FF0000, 0 volumes"},
        TableCase{"a carriage return before each line feed is removed",
                  "t\r\n#FFFFFF\r\nx\r\n#FFFFFF #FFFFFF 1\r\n", "1 colours #FFFFFF, 1 volumes"},
        TableCase{"a colour without its number sign refuses the table", "t\n#FFFFFF FFFFFF\nx\n", "none"},
        TableCase{"a data line of two colours refuses the table", "t\n#000000\nx\n#000000 #FFFFFF\n", "none"},
        TableCase{"a fourth token is ignored and blank lines skipped",
                  "t\n#000000\nx\n   \t\n#000000 #FFFFFF 120 x\n", "1 colours #000000, 1 volumes"},
        TableCase{"a volume that is not a number refuses the table", "t\n#000000\nx\n#000000 #FFFFFF 1,5\n", "none"},
        TableCase{"a bad data colour refuses the table", "t\n#000000\nx\n#00000 #FFFFFF 1\n", "none"},
        TableCase{"not UTF-8", "t\n#000000\n\xff\n", "none"}));

TEST(FlushTable, ReadsVolumesAsFloatsAndKeepsTheLaterOfTwo) {
    auto table = parse_flush_table(
        "t\n#000000 #FFFFFF\nx\n#000000 #FFFFFF 100\n#000000 #FFFFFF 120.5\n#FFFFFF #000000 -1e2\n"
        "#FFFFFF #FFFFFF INFINITY\n#000000 #000000 nan\n#ABCDEF #000000 +3.25e-1\n");
    ASSERT_TRUE(table);
    // Reads the map by the exact pair and bypasses the colour matching of lookup, because #ABCDEF
    // is measured but not in the palette. A missing pair makes at throw.
    auto at = [&](Rgb f, Rgb t) { return table->volumes.at(FlushTable::pair_key(f, t)); };
    EXPECT_EQ(at({0, 0, 0}, {255, 255, 255}), 120.5f);
    EXPECT_EQ(at({255, 255, 255}, {0, 0, 0}), -100.0f);
    EXPECT_TRUE(std::isinf(at({255, 255, 255}, {255, 255, 255})));
    // NaN is unequal to itself, so an equality check could not succeed here. Infinity and NaN both
    // get through the parser, and code that uses a volume has to cope with them.
    EXPECT_TRUE(std::isnan(at({0, 0, 0}, {0, 0, 0})));
    EXPECT_EQ(at({0xAB, 0xCD, 0xEF}, {0, 0, 0}), 0.325f);
}

// The lookup replaces both colours by palette colours and then asks for the measured pair. #010101
// is 0.16 from black and #F2F2F2 is 2.63 from white, so the query becomes #000000 to #FFFFFF and
// finds 77. A search for the nearest colour would end at #F0F0F0, which has no measurement, so the
// order of the palette is part of the data.
TEST(FlushTable, LooksUpThroughTheFirstColourWithinTheLimit) {
    auto table = parse_flush_table("t\n#000000 #FFFFFF #F0F0F0\nx\n#000000 #FFFFFF 77\n");
    ASSERT_TRUE(table);
    // #F2F2F2 is nearer #F0F0F0 but #FFFFFF comes first within 5.
    EXPECT_EQ(table->lookup({1, 1, 1}, {0xF2, 0xF2, 0xF2}), 77.0f);
    EXPECT_EQ(match_flush_color(table->colors, {0xF2, 0xF2, 0xF2}), (Rgb{255, 255, 255}));
    // These distances pin down what the example rests on: both light candidates lie within 5, and
    // the one passed over is the nearer.
    EXPECT_NEAR(ciede2000(flush_lab({1, 1, 1}), flush_lab({0, 0, 0})), 0.16, 0.01);
    EXPECT_NEAR(ciede2000(flush_lab({0xF2, 0xF2, 0xF2}), flush_lab({255, 255, 255})), 2.63, 0.01);
    EXPECT_NEAR(ciede2000(flush_lab({0xF2, 0xF2, 0xF2}), flush_lab({0xF0, 0xF0, 0xF0})), 0.42, 0.01);
    EXPECT_EQ(table->lookup({0xF2, 0xF2, 0xF2}, {1, 1, 1}), std::nullopt);  // not measured

    // The volume is in the file, but no palette colour lies within 5 of #010101, so the lookup has
    // no pair to ask for.
    auto without_black = parse_flush_table("t\n#FFFFFF #F0F0F0\nx\n#000000 #FFFFFF 77\n");
    ASSERT_TRUE(without_black);
    EXPECT_EQ(without_black->lookup({1, 1, 1}, {0xF2, 0xF2, 0xF2}), std::nullopt);
}

TEST(FlushTable, TheLimitIsFiveInSinglePrecision) {
    EXPECT_TRUE(within_flush_limit(5.0));
    // The distance is rounded to a float before the comparison. Floats just above 5 are about
    // 4.8e-7 apart, and 5.000000238418579 lies halfway to the next one, so it rounds to the even
    // neighbour, 5.0, and still counts. 5.0001 stays above the limit.
    EXPECT_TRUE(within_flush_limit(5.000000238418579));
    EXPECT_FALSE(within_flush_limit(5.0001));
    // A comparison with NaN is false, so a distance that is not a number matches no colour.
    EXPECT_FALSE(within_flush_limit(std::nan("")));
}

// Of the eight entries three keys remain: A to B, C to D, and the untrimmed " A" to B. A bad entry
// is dropped before it can replace an earlier one: the text "200" leaves 150 standing, while the
// valid 160 replaces 150.5.
TEST(MaterialPairs, SkipsBadEntriesAndKeepsTheLaterOfTwo) {
    auto pairs = parse_material_pairs(R"({"other":1,"pairs":[
        {"from":"A","to":"B","purge":150},
        {"from":"A","to":"B","purge":"200"},
        {"from":"","to":"B","purge":1},
        {"from":"A","purge":1},
        3,
        {"from":"C","to":"D","purge":150.5},
        {"from":"C","to":"D","purge":160},
        {"from":" A","to":"B","purge":5}]})");
    FlushData data;
    data.material_pairs = pairs;
    EXPECT_EQ(pairs.size(), 3u);
    EXPECT_EQ(data.material_pair("A", "B"), 150.0f);
    EXPECT_EQ(data.material_pair("C", "D"), 160.0f);
    EXPECT_EQ(data.material_pair(" A", "B"), 5.0f);
    // A pair holds in one direction; the reverse needs an entry of its own.
    EXPECT_EQ(data.material_pair("B", "A"), std::nullopt);
    // Without a later rival 150.5 is kept with its fraction, so the 160 above won by its position
    // and not because fractions are refused.
    EXPECT_EQ(parse_material_pairs(R"({"pairs":[{"from":"C","to":"D","purge":150.5}]})")
                  .at({"C", "D"}),
              150.5f);
    // A pairs member that is no array, or text behind the JSON value, yields an empty map instead
    // of an error.
    EXPECT_TRUE(parse_material_pairs(R"({"pairs":{}})").empty());
    EXPECT_TRUE(parse_material_pairs(R"({"pairs":[{"from":"A","to":"B","purge":1}]} x)").empty());
}

TEST(LoadFlushData, EachFileStandsAlone) {
    TempDir dir;
    FlushData none = load_flush_data(dir.path());
    EXPECT_FALSE(none.standard || none.dual_standard || none.dual_highflow);
    EXPECT_TRUE(none.material_pairs.empty());

    write_file(dir.path() / "flush/flush_data_standard.txt", "t\n#000000\nx\n#000000 #000000 5\n");
    // Two lines make no table, so this one stays empty while the files around it still load.
    write_file(dir.path() / "flush/flush_data_dual_standard.txt", "t\n#000000\n");
    // The text is a valid table followed by a line of 8,000,000 blanks, which the parser would
    // skip, so its size is the one reason to refuse it.
    write_file(dir.path() / "flush/flush_data_dual_highflow.txt",
               "t\n#FFFFFF\nx\n" + std::string(8'000'000, ' '));  // over the cap
    write_file(dir.path() / "flush/flush_data_material_pair.json",
               R"({"pairs":[{"from":"A","to":"B","purge":9}]})");
    FlushData data = load_flush_data(dir.path());
    // Numbers 0, 1 and 2 stand for the standard, dual standard and dual high-flow tables, and 3
    // gives a null pointer. The ASSERT ends the test before a null table is followed.
    ASSERT_TRUE(data.table(0));
    EXPECT_EQ(data.table(0)->lookup({0, 0, 0}, {0, 0, 0}), 5.0f);
    EXPECT_EQ(data.table(1), nullptr);
    EXPECT_EQ(data.table(2), nullptr);
    EXPECT_EQ(data.table(3), nullptr);
    EXPECT_EQ(data.material_pair("A", "B"), 9.0f);
}

// ---- CIEDE2000 ----------------------------------------------------------------------------

struct SharmaRow {
    // The row's number in the published table. PrintTo shows it, so a failing row can be found
    // there.
    int pair;
    Lab x, y;
    double expected;
    friend void PrintTo(const SharmaRow& r, std::ostream* os) { *os << "pair " << r.pair; }
};

// Sharma, Wu and Dalal (2005), table 1: the published pairs and their differences.
const SharmaRow sharma_rows[] = {
    {1, {50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {2, {50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {3, {50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {4, {50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {5, {50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {6, {50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {7, {50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {8, {50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {9, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {10, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {11, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {12, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {13, {50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {14, {50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {15, {50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {16, {50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {17, {50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {18, {50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {19, {50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {20, {50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {21, {50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {22, {50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {23, {50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {24, {50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {25, {60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {26, {63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {27, {61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {28, {35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {29, {22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {30, {36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {31, {90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {32, {90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {33, {6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {34, {2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082}
};

class Sharma : public ::testing::TestWithParam<SharmaRow> {};

// Pairs 9 to 15 have nearly opposite hues, where a step of 0.0001 moves the mean hue to the other
// side: pair 10 gives 7.1792 and pair 11 gives 7.2195, so a wrong branch shows clearly. The
// published values have four decimals, and 5e-5 is half of the last one.
TEST_P(Sharma, MatchesThePublishedDifference) {
    const auto& r = GetParam();
    EXPECT_NEAR(ciede2000(r.x, r.y), r.expected, 5e-5);
    // Swapping the colours flips the signs of the lightness, chroma and hue differences, which
    // exposes a term that wrongly depends on their order.
    EXPECT_NEAR(ciede2000(r.y, r.x), r.expected, 5e-5);
}

INSTANTIATE_TEST_SUITE_P(Table, Sharma, ::testing::ValuesIn(sharma_rows));

// 116 x 0.137931 - 16 is -0.000004. The tight tolerances are deliberate: with the exact 16/116
// black would come out at 0 and the first check would fail.
TEST(FlushLab, UsesItsOwnConstants) {
    // The linear segment's 0.137931 is a rounded 16/116: black is a hair below 0.
    EXPECT_NEAR(flush_lab({0, 0, 0}).l, 116 * 0.137931 - 16, 1e-15);
    Lab white = flush_lab({255, 255, 255});
    EXPECT_NEAR(white.l, 100.0, 1e-3);
    EXPECT_NEAR(white.a, 0.0, 0.02);
    // The general rgb_to_lab gives another result for the same white, so the two conversions must
    // not be exchanged.
    EXPECT_NE(white, rgb_to_lab({255, 255, 255}));
    // Below the threshold the linear segment 7.787 t + 0.137931 holds.
    Lab dark = flush_lab({1, 1, 1});
    // A channel value of 1 lies on the linear part of the sRGB curve, hence the division by 12.92.
    // The three weights add up to 1, so y is about 0.000304 and the lightness about 0.274.
    double y = 100.0 * (1.0 / 255 / 12.92) * (0.212671 + 0.715160 + 0.072169) / 100;
    EXPECT_NEAR(dark.l, 116 * (7.787 * y + 0.137931) - 16, 1e-12);
}

// Node is started last, after both package folders have been found. If a piece is missing, the
// test below is skipped and does not fail.
bool oracle_installed() {
    return std::filesystem::exists(std::filesystem::path(QM_ORACLE_DIR) / "node_modules" / "culori") &&
           std::filesystem::exists(std::filesystem::path(QM_ORACLE_DIR) / "node_modules" / "color-diff") &&
           std::system("node --version > /dev/null 2>&1") == 0;
}

TEST(Ciede2000Oracle, AgreesWithCuloriAndColorDiffOnRandomPairs) {
    if (!oracle_installed()) QM_SKIP_MISSING() << "the test oracle (tests/oracle/node_modules) is not installed";
    std::mt19937_64 random(20051);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::pair<Lab, Lab>> pairs;
    // The braces matter: the draws in a braced list are evaluated from left to right, so red,
    // green and blue take them in a fixed order and the fixed seed gives the same pairs again on
    // the next run.
    auto colour = [&] { return Rgb{std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random))}; };
    // The special kinds cannot overlap, since their i leaves 1, 2 and 3 modulo 4: 1000 near
    // neighbours, 500 pairs with a grey x and 250 with a grey y. The other 2250 stay random.
    for (int i = 0; i < 4000; ++i) {
        Rgb x = colour(), y = colour();
        // A draw modulo 7, less 3, shifts red by -3 to 3 and so tests differences near zero. The
        // clamp comes before the narrowing to a byte: 1 - 3 becomes 0, not 254.
        if (i % 4 == 1) y = {std::uint8_t(std::clamp(x.r + byte(random) % 7 - 3, 0, 255)), x.g, x.b};
        if (i % 8 == 2) x = {x.r, x.r, x.r};  // a grey: chroma zero on one side
        if (i % 16 == 3) y = {y.g, y.g, y.g};
        pairs.push_back({flush_lab(x), flush_lab(y)});
    }
    TempDir dir;
    auto in = dir.path() / "pairs.json", out = dir.path() / "out.json";
    {
        auto list = tl::json::Value::array();
        for (auto [x, y] : pairs) {
            auto row = tl::json::Value::array();
            for (double v : {x.l, x.a, x.b, y.l, y.a, y.b}) row.push(v);
            list.push(std::move(row));
        }
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before node reads it.
        std::ofstream(in) << tl::json::write(list);
    }
    // The command runs inside the oracle folder, where the script and its packages are. The shell
    // opens the redirected files after the cd, so both paths have to be absolute; the quotes allow
    // blanks in them.
    std::string command = "cd '" + std::string(QM_ORACLE_DIR) + "' && node ciede2000.mjs < '" +
                          in.string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    auto answers = tl::json::parse(text.str());
    ASSERT_TRUE(answers);
    // The loop below indexes the answers by pair number, so the counts must agree before it
    // starts.
    ASSERT_EQ(answers->as_array().size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        double ours = ciede2000(pairs[i].first, pairs[i].second);
        const auto& theirs = answers->as_array()[i].as_array();
        // The tolerance can be far tighter than for the published table because both sides start
        // from the same Lab values and nothing is rounded to four decimals.
        EXPECT_NEAR(ours, theirs[0].as_number(), 1e-9) << "culori, pair " << i;
        EXPECT_NEAR(ours, theirs[1].as_number(), 1e-9) << "color-diff, pair " << i;
    }
}

}  // namespace
}  // namespace tl::formats::bambu
