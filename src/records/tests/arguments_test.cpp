// The argument records of commands and of the agent's tools: what reads, the messages of what
// does not, and the feature extents read back from a build report with their rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

#include "records/arguments.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// One argument value, the reader it goes to and its sentence ("(read)" when it reads).
struct ArgumentCase {
    std::string_view name;
    // Held as std::function so that rows for four different readers share one table.
    std::function<std::string(const tl::json::Value&)> read;
    // Owned text, since many rows join theirs from pieces and a view of the joined text would
    // dangle.
    std::string json;
    std::string message;
};
// Without this GoogleTest would print the bytes of the row, which say nothing about a
// std::function.
void PrintTo(const ArgumentCase& row, std::ostream* os) {
    *os << row.name;
}

// The readers return different record types; the template drops that difference and leaves the
// sentence, or "(read)" for a success, so that the table can compare plain text.
template <class T>
std::string outcome(const std::expected<T, std::string>& result) {
    return testing::failure(result);
}

// The command readers get the value under their key of the command's arguments.
std::string beside(const tl::json::Value& v) {
    // The reader takes the whole arguments object and looks up the key itself, so the value under
    // test is wrapped first. The command and key passed along with it are the names that reappear
    // in front of its messages.
    tl::json::Value arguments = tl::json::Value::object();
    arguments.add("beside", v);
    return outcome(beside_from_arg("add_profile", "beside", arguments));
}
std::string project(const tl::json::Value& v) {
    tl::json::Value arguments = tl::json::Value::object();
    arguments.add("project", v);
    return outcome(project_request_from_arg("export_model", "project", arguments));
}
std::string render(const tl::json::Value& v) {
    // A tool reader takes the value itself as the arguments, with no key to look up, which is why
    // a null is refused here instead of meaning that nothing was given.
    return outcome(render_tool_args(v));
}
std::string build(const tl::json::Value& v) {
    return outcome(build_tool_args(v));
}

// A project request around one filament choice.
std::string with_filament(std::string_view choice) {
    // The choice is pasted in as it is, without quoting or checking, so a caller can pass a
    // malformed one or several separated by commas.
    return R"({"printer":"Bambu Lab X1C","process":"0.20mm Standard","filaments":[)" +
           std::string(choice) + "]}";
}

constexpr std::string_view box = R"("min":[0,0,0],"max":[10,20,5.5])";

// These readers refuse a repeated key, unlike the AMS reader, where the last one stands. Unknown
// keys pass in Beside, while the project, render and build records refuse them.
TEST(Arguments, Messages) {
    // Opened but not closed: each row that uses it appends its remaining keys and the brace.
    const std::string bed = std::string("{") + std::string(box);
    // The fixed beginnings of the four readers' messages. Sentences about which fields may be
    // given together come back without one.
    const std::string b = "invalid args `beside` for command `add_profile`: ";
    const std::string p = "invalid args `project` for command `export_model`: ";
    const std::string r = "Invalid render_view arguments: ";
    const std::string m = "Invalid build_model arguments: ";
    // Some rows fix finer distinctions. The ratio 4294967295 is the largest 32-bit value and
    // reads; one more does not. A mix component is a whole number from zero up or a text such as
    // "K", so 1.0 fails although it equals one. The kind may stand after the other keys. A null
    // preset is reported as a unit value where other fields say null. An azimuth of 0 counts as
    // given, but a null view does not, and a null recipe likewise counts as absent.
    const ArgumentCase rows[] = {
        // Beside: unknown keys ignored, exact lengths.
        {"beside with an unknown key", beside, bed + R"(,"bed":[256,256],"colour":1})", "(read)"},
        {"beside as an array", beside, "[[0,0,0],[1,1,1],[2.5,2]]", "(read)"},
        {"beside null", beside, "null", "(read)"},
        {"beside without bed", beside, bed + "}", b + "missing field `bed`"},
        {"bed of three numbers", beside, bed + R"(,"bed":[1,2,3]})",
         b + "invalid length 3, expected fewer elements in array"},
        {"bed of one number", beside, bed + R"(,"bed":[1]})",
         b + "invalid length 1, expected an array of length 2"},
        {"min a string", beside, R"({"min":"0","max":[1,1,1],"bed":[1,1]})",
         b + "invalid type: string \"0\", expected an array of length 3"},
        {"max holding null", beside, R"({"min":[0,0,0],"max":[1,null,1],"bed":[1,1]})",
         b + "invalid type: null, expected f64"},
        {"beside a number", beside, "5", b + "invalid type: integer `5`, expected struct Beside"},
        {"beside key twice", beside, bed + R"(,"bed":[1,1],"bed":[2,2]})",
         b + "duplicate field `bed`"},
        {"beside array too long", beside, "[[0,0,0],[1,1,1],[2,2],4]",
         b + "invalid length 4, expected fewer elements in array"},
        {"beside array too short", beside, "[[0,0,0]]",
         b + "invalid length 1, expected struct Beside with 3 elements"},

        // ProjectRequest and its filament choices.
        {"request without filaments", project,
         R"({"printer":"X1C","process":"0.20mm","filaments":[]})", "(read)"},
        {"request with a null title", project,
         R"({"printer":"X1C","process":"0.20mm","filaments":[],"title":null})", "(read)"},
        {"request with an unknown key", project,
         R"({"printer":"X1C","process":"0.20mm","filaments":[],"colour":"red"})",
         p + "unknown field `colour`, expected one of `printer`, `process`, `filaments`, `title`"},
        {"request without process", project, R"({"printer":"X1C","filaments":[]})",
         p + "missing field `process`"},
        {"printer a number", project, R"({"printer":1,"process":"p","filaments":[]})",
         p + "invalid type: integer `1`, expected a string"},
        {"filaments null", project, R"({"printer":"a","process":"p","filaments":null})",
         p + "invalid type: null, expected a sequence"},
        {"request a boolean", project, "true",
         p + "invalid type: boolean `true`, expected struct ProjectRequest"},
        {"request key twice", project,
         R"({"printer":"a","printer":"b","process":"p","filaments":[]})",
         p + "duplicate field `printer`"},
        {"spool", project, with_filament(R"({"kind":"spool","preset":"Bambu PLA Basic"})"),
         "(read)"},
        {"tag after the keys", project,
         with_filament(R"({"preset":"Bambu PLA Basic","kind":"spool"})"), "(read)"},
        {"mix of a spool and a kit colour", project,
         with_filament(R"({"kind":"mix","components":[0,"K"],"ratios":[2,1]})"), "(read)"},
        {"largest ratio", project,
         with_filament(R"({"kind":"mix","components":[],"ratios":[4294967295]})"), "(read)"},
        {"ratio -1", project, with_filament(R"({"kind":"mix","components":[0],"ratios":[-1]})"),
         p + "invalid value: integer `-1`, expected u32"},
        {"ratio 1.5", project, with_filament(R"({"kind":"mix","components":[0],"ratios":[1.5]})"),
         p + "invalid type: floating point `1.5`, expected u32"},
        {"ratio beyond u32", project,
         with_filament(R"({"kind":"mix","components":[0],"ratios":[4294967296]})"),
         p + "invalid value: integer `4294967296`, expected u32"},
        {"component a boolean", project,
         with_filament(R"({"kind":"mix","components":[true],"ratios":[1]})"),
         p + "data did not match any variant of untagged enum MixPart"},
        {"component negative", project,
         with_filament(R"({"kind":"mix","components":[-1],"ratios":[1]})"),
         p + "data did not match any variant of untagged enum MixPart"},
        {"component fractional", project,
         with_filament(R"({"kind":"mix","components":[1.0],"ratios":[1]})"),
         p + "data did not match any variant of untagged enum MixPart"},
        {"mix without ratios", project, with_filament(R"({"kind":"mix","components":[]})"),
         p + "missing field `ratios`"},
        {"choice without kind", project, with_filament(R"({"preset":"x"})"),
         p + "missing field `kind`"},
        {"kind twice", project, with_filament(R"({"kind":"spool","preset":"x","kind":"spool"})"),
         p + "duplicate field `kind`"},
        {"unknown kind", project, with_filament(R"({"kind":"blend"})"),
         p + "unknown variant `blend`, expected `spool` or `mix`"},
        {"kind a number", project, with_filament(R"({"kind":3})"),
         p + "invalid type: integer `3`, expected variant identifier"},
        {"choice a string", project, with_filament(R"("spool")"),
         p + "invalid type: string \"spool\", expected internally tagged enum FilamentChoice"},
        {"choice an empty array", project, with_filament("[]"),
         p + "invalid length 0, expected internally tagged enum FilamentChoice"},
        {"choice as an array", project, with_filament(R"(["spool","Bambu PLA Basic"])"), "(read)"},
        {"spool with an unknown key", project,
         with_filament(R"({"kind":"spool","preset":"x","color":"#FF0000"})"),
         p + "unknown field `color`, expected `preset`"},
        {"spool without preset", project, with_filament(R"({"kind":"spool"})"),
         p + "missing field `preset`"},
        {"spool preset null", project, with_filament(R"({"kind":"spool","preset":null})"),
         p + "invalid type: unit value, expected a string"},
        {"spool preset twice", project,
         with_filament(R"({"kind":"spool","preset":"a","preset":"b"})"),
         p + "duplicate field `preset`"},
        {"mix with an unknown key", project,
         with_filament(R"({"kind":"mix","components":[],"ratios":[],"preset":"x"})"),
         p + "unknown field `preset`, expected `components` or `ratios`"},

        // RenderArgs, as the tool runner answers.
        {"render with nothing", render, "{}", "(read)"},
        {"render a named view with a section", render,
         R"({"view":"front","feature":"body","section":{"axis":"x","offset":-2.5},"xray":true,"saved":false})",
         "(read)"},
        {"render from angles", render, R"({"azimuth":30,"elevation":-15.5})", "(read)"},
        {"render with the azimuth alone", render, R"({"azimuth":30,"view":null})", "(read)"},
        {"xray null", render, R"({"xray":null})", r + "invalid type: null, expected a boolean"},
        {"render with an unknown key", render, R"({"zoom":2})",
         r + "unknown field `zoom`, expected one of `view`, `azimuth`, `elevation`, `feature`, "
             "`section`, `xray`, `saved`"},
        {"azimuth a string", render, R"({"azimuth":"90"})",
         r + "invalid type: string \"90\", expected f64"},
        {"section without offset", render, R"({"section":{"axis":"z"}})",
         r + "missing field `offset`"},
        {"section with an unknown key", render, R"({"section":{"axis":"z","offset":0,"depth":1}})",
         r + "unknown field `depth`, expected `axis` or `offset`"},
        {"section a string", render, R"({"section":"z"})",
         r + "invalid type: string \"z\", expected struct SectionArgs"},
        {"render arguments a string", render, R"("front")",
         r + "invalid type: string \"front\", expected struct RenderArgs"},
        {"render arguments null", render, "null",
         r + "invalid type: null, expected struct RenderArgs"},
        {"render key twice", render, R"({"view":"front","view":"top"})",
         r + "duplicate field `view`"},
        {"render array too long", render, "[null,null,null,null,null,false,false,1]",
         r + "invalid length 8, expected fewer elements in array"},
        {"a view and an azimuth", render, R"({"view":"front","azimuth":0})",
         "Pass `view` or `azimuth` and `elevation`, not both."},
        {"a view and an elevation", render, R"({"view":"front","elevation":10})",
         "Pass `view` or `azimuth` and `elevation`, not both."},

        // BuildArgs.
        {"changes with a null recipe", build, R"({"recipe":null,"changes":{"update":[]}})",
         "(read)"},
        {"a recipe and a note", build, R"({"recipe":{"version":3},"note":"taller"})", "(read)"},
        {"both recipe and changes", build, R"({"recipe":{},"changes":{}})",
         "Pass exactly one of `recipe` (complete) or `changes` (edits by id)."},
        {"neither recipe nor changes", build, R"({"note":"n"})",
         "Pass exactly one of `recipe` (complete) or `changes` (edits by id)."},
        {"note a number", build, R"({"changes":{},"note":5})",
         m + "invalid type: integer `5`, expected a string"},
        {"build with an unknown key", build, R"({"changes":{},"plan":"x"})",
         m + "unknown field `plan`, expected one of `recipe`, `changes`, `note`"},
        {"recipe twice", build, R"({"recipe":{},"recipe":{}})", m + "duplicate field `recipe`"},
        {"build arguments a list", build, R"([null,{"add":[]}])", "(read)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.read(testing::parse(row.json)), row.message) << ::testing::PrintToString(row);
    }
}

// A missing key and an explicit null both mean no record, which is a success and not a refusal. So
// two layers are looked at: the outer result must hold, and the optional inside it must be empty.
TEST(Arguments, AbsentCommandArgumentsGiveNoRecord) {
    const auto none = beside_from_arg("add_profile", "beside", testing::parse(R"({"id":"x"})"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
    const auto request =
        project_request_from_arg("export_model", "project", testing::parse(R"({"project":null})"));
    ASSERT_TRUE(request) << request.error();
    EXPECT_FALSE(*request);
}

TEST(Arguments, ValuesRead) {
    const auto b = beside_from_arg(
        "add_profile", "beside",
        testing::parse(
            R"({"beside":{"min":[-1,0,0.5],"max":[10,20,5.5],"bed":[256,255.5],"x":1}})"));
    // Both layers must hold before the double dereference below: the reading, and the optional
    // record inside it.
    ASSERT_TRUE(b && *b);
    // Whole numbers and fractions both arrive as doubles, and the extra key x leaves no trace.
    EXPECT_EQ(**b, (Beside{{-1.0, 0.0, 0.5}, {10.0, 20.0, 5.5}, {256.0, 255.5}}));

    // The string from with_filament is a temporary holding two choices; insert and append wrap it
    // in place into an object with a project key. It lives until the whole expression is done,
    // parsing and reading included.
    const auto p = project_request_from_arg(
        "export_model", "project",
        testing::parse(
            with_filament(
                R"({"kind":"spool","preset":"PLA"},{"kind":"mix","components":[0,"K"],"ratios":[2,1]})")
                .insert(0, R"({"project":)")
                .append("}")));
    // error() may be read only when the outer result failed. If just the inner optional is empty
    // there is no sentence to show, hence the empty text.
    ASSERT_TRUE(p && *p) << (p ? "" : p.error());
    const ProjectRequest& request = **p;
    EXPECT_EQ(request.printer, "Bambu Lab X1C");
    EXPECT_FALSE(request.title);
    ASSERT_EQ(request.filaments.size(), 2u);
    EXPECT_EQ(request.filaments[0], (FilamentChoice{SpoolChoice{"PLA"}}));
    EXPECT_EQ(request.filaments[1].kind(), FilamentChoiceKind::Mix);
    // The component 0 is held as a number and "K" as text; the type of the 0 is spelled out so
    // that the number alternative is taken.
    EXPECT_EQ(request.filaments[1],
              (FilamentChoice{
                  MixChoice{{MixPart{std::uint64_t{0}}, MixPart{std::string("K")}}, {2, 1}}}));

    const auto empty = render_tool_args(testing::parse("{}"));
    ASSERT_TRUE(empty);
    // An empty object equals a default-made record, so leaving xray out means false, whereas
    // giving it as null is refused in the table above.
    EXPECT_EQ(*empty, RenderArgs{});
    EXPECT_FALSE(empty->xray);
    EXPECT_FALSE(empty->saved);

    const auto r = render_tool_args(
        testing::parse(R"({"feature":"lid","section":{"axis":"y","offset":3},"saved":true})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->feature, "lid");
    EXPECT_EQ(r->section, (SectionArgs{"y", 3.0}));
    EXPECT_TRUE(r->saved);

    // The null recipe counts as absent, which leaves changes as the one of the two that is given.
    const auto a = build_tool_args(testing::parse(R"({"recipe":null,"changes":{"a":1,"a":2}})"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->recipe);
    // The change set is kept as given, for its own reader to judge.
    EXPECT_EQ(tl::json::write(*a->changes), R"({"a":1,"a":2})");
}

// A coordinate, the multiple it is rounded to and the result.
struct RoundingCase {
    double value;
    // The reciprocal of the step: 100 rounds to hundredths, 1000 to thousandths.
    double k;
    double rounded;
};
void PrintTo(const RoundingCase& row, std::ostream* os) {
    *os << row.value << " to 1/" << row.k;
}

// The value is scaled by k, rounded to a whole number and scaled back. So 0.125 × 100 is 12.5,
// becomes 13 and gives 0.13. The binary product decides, not the decimal notation: 2.675 goes up
// to 2.68, but 1.005 goes down to 1.0.
TEST(FeatureExtents, Rounding) {
    // Near the top of the double range: multiplied by 100 it becomes infinite, so the value has to
    // come back unrounded.
    const double huge = 1.7e308;
    const RoundingCase rows[] = {
        {0.004, 100, 0.0},        {-0.004, 100, 0.0},  // never minus zero
        {1.005, 100, 1.0},   // 1.005 × 100 is 100.49999999999999 in binary
        {0.005, 100, 0.01},  // halves away from zero
        {-0.005, 100, -0.01},     {0.015, 100, 0.02},    {-0.015, 100, -0.02},
        {2.675, 100, 2.68},  // 2.675 × 100 rounds to 267.5 in binary
        {0.125, 100, 0.13},       {-0.125, 100, -0.13},  {123.456, 100, 123.46},
        {-123.455, 100, -123.46}, {-1e-9, 100, 0.0},     {-0.0, 100, 0.0},
        {1e300, 100, 1e300},      {huge, 100, huge},  // the product is not finite: kept
        {-huge, 100, -huge},      {0.0005, 1000, 0.001}, {-0.0005, 1000, -0.001},
        {-0.0004, 1000, 0.0},
    };
    for (const auto& row : rows) {
        const double got = round_to(row.value, row.k);
        // Exact equality is meant: the result must be the very double that the decimal literal
        // stands for, with no tolerance.
        EXPECT_EQ(got, row.rounded) << ::testing::PrintToString(row);
        // 0.0 and -0.0 compare equal, so the line above can't see a leftover sign. -0.004 × 100 is
        // -0.4, which rounds to minus zero and would pass without this.
        EXPECT_FALSE(std::signbit(got) && got == 0.0) << ::testing::PrintToString(row);
    }
}

// An entry that can't be used is skipped without spoiling the rest: one with no id or an id that
// isn't text, one that isn't an object, one with too few coordinates or a coordinate that isn't a
// number. Coordinates beyond the third are ignored. The copies fall back to 1 when they are
// missing, null, negative, text or written 1.0, but an explicit 0 is kept.
TEST(FeatureExtents, ReadBackFromAReport) {
    const auto extents = read_feature_extents(testing::parse(R"([
        {"id":"b","op":"add","copies":2,"min":[0.004,-0.004,1.005],"max":[1,2,3,99]},
        {"op":"add","min":[0,0,0],"max":[1,1,1]},
        {"id":"a","min":[0,0],"max":[1,1,1]},
        {"id":"c","min":[0,0,"0"],"max":[1,1,1]},
        {"id":7,"min":[0,0,0],"max":[1,1,1]},
        "d",
        {"id":"Z","min":[0,0,0],"max":[1,1,1],"copies":-1},
        {"id":"a","min":[1,1,1],"max":[2,2,2],"copies":1.0},
        {"id":"e","min":[0,0,0],"max":[1,1,1],"copies":0},
        {"id":"f","min":[0,0,0],"max":[1,1,1],"copies":null},
        {"id":"\u00e9","min":[0,0,0],"max":[1,1,1],"copies":"3"}
    ])"));
    std::vector<std::string> ids;
    // Taken in the container's own order, without sorting, because that order is part of what is
    // tested.
    for (const auto& [id, extent] : extents) ids.push_back(id);
    // Byte order: upper case before lower case, then the two-byte é.
    EXPECT_EQ(ids, (std::vector<std::string>{"Z", "a", "b", "e", "f", "\xc3\xa9"}));
    // at() throws when an id is missing, so a lost entry fails the test instead of being read.
    const FeatureExtent& b = extents.at("b");
    EXPECT_EQ(b.min, (std::array{0.0, 0.0, 1.0}));
    // The comparison above would accept minus zero for the rounded -0.004.
    EXPECT_FALSE(std::signbit(b.min[1]));
    EXPECT_EQ(b.max, (std::array{1.0, 2.0, 3.0}));
    EXPECT_EQ(b.copies, 2u);
    EXPECT_EQ(extents.at("Z").copies, 1u);
    // The first entry named a was skipped for its two-number min. This is the later one, whose 1.0
    // doesn't count as a whole number and so falls back to 1.
    EXPECT_EQ(extents.at("a").copies, 1u);
    EXPECT_EQ(extents.at("e").copies, 0u);
    EXPECT_EQ(extents.at("f").copies, 1u);
    EXPECT_EQ(extents.at("\xc3\xa9").copies, 1u);
}

// The later entry replaces the earlier one whole, and nothing is merged: the second f has no
// copies, so the result is 1 and not the 3 given before.
TEST(FeatureExtents, TheLaterOfTwoEntriesStands) {
    const auto extents = read_feature_extents(testing::parse(R"([
        {"id":"f","min":[0,0,0],"max":[1,1,1],"copies":3},
        {"id":"g","min":[0,0,0],"max":[1,1,1]},
        {"id":"f","min":[0.111,0,0],"max":[2,2,2]}
    ])"));
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents.at("f").min, (std::array{0.11, 0.0, 0.0}));
    EXPECT_EQ(extents.at("f").copies, 1u);
    // A report that isn't a list gives no extents rather than an error.
    EXPECT_TRUE(read_feature_extents(testing::parse(R"({"id":"f"})")).empty());
}

}  // namespace
}  // namespace quillmere::records
