// The recipe gate: the size bound, the strict read with its location, upper-cased colours, and
// validation in its fixed order down to the trial compilation.
#include <ostream>

#include <fmt/format.h>

#include "recipe/validate.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// Folds the outcome of the gate into one string, so that a table row can state acceptance and
// refusal in the same column: an accepted recipe gives the empty string, a refused one its whole
// message.
std::string gate(std::string_view text) {
    // The text passes through two stages. The JSON reader from the test support turns it into a
    // tree first, and only that tree reaches the gate. White space and key spacing in a row are
    // therefore gone before any check runs.
    auto recipe = parse_recipe(parse(text));
    return recipe ? "" : recipe.error();
}

// One row of the tables below. The rows are aggregates filled by position, so the order of the
// three fields matters; since all are strings, swapping two would still compile.
struct GateCase {
    // Shown through PrintTo when a row fails. It is not used as the GoogleTest test name, so it
    // may hold spaces, commas and colons.
    std::string name;
    std::string recipe;    // JSON text
    std::string expected;  // "" when the recipe is accepted
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// GateCase. Without it a failing row would be reported as a dump of the struct's bytes.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameterised rows are registered under their instantiation prefix, as Order/Gate and
// EdgeCases/Gate, while the plain TEST(Gate, ...) cases further down register as Gate. A filter of
// Gate.* therefore runs only the plain ones; *Gate.* runs both.
class Gate : public ::testing::TestWithParam<GateCase> {};

// Runs once for each row of both tables. A row that breaks several rules still expects one
// message, which is how the order of the checks gets pinned: moving a check in the gate changes
// which message comes back.
TEST_P(Gate, AnswersTheFirstFailingCheck) {
    // The comparison is on the complete message, including the backticked id and any "In group"
    // prefixes, so rewording an error means changing the rows here. The JSON is streamed because
    // the helpers build it and it can't be read off the row.
    EXPECT_EQ(gate(GetParam().recipe), GetParam().expected) << GetParam().recipe;
}

// A bare member without enclosing braces, ready to be spliced into a feature object. The size is
// valid, so a feature built on it compiles unless the row adds something else.
const std::string box = R"("shape":{"kind":"box","size":[1,1,1]})";
const std::string sphere = R"("shape":{"kind":"sphere","radius":1})";
// Builds an add feature around the box. The extra members follow the shape and must begin with
// their own comma: add("a", R"(,"name":"")") ends in "size":[1,1,1]},"name":""}. An empty argument
// leaves the object well formed.
std::string add(std::string_view id, std::string_view more = "") {
    // Doubled braces are fmt's way to write a literal brace. The id goes in unescaped, so a row
    // can supply any text for it that is legal inside a JSON string.
    return fmt::format(R"({{"id":"{}","op":"add",{}{}}})", id, box, more);
}
// Like add, but with the operation chosen by the caller and the sphere as its shape. Nothing
// checks the operation here; cut, intersect and paint each have rules of their own about colour
// and objects, which the rows trigger through the extra members.
std::string feature(std::string_view id, std::string_view op, std::string_view more = "") {
    return fmt::format(R"({{"id":"{}","op":"{}",{}{}}})", id, op, sphere, more);
}
// Wraps features in a group, which is itself an add feature whose shape holds the members. The
// members come as comma-separated objects without brackets, so an empty argument gives an empty
// list. A group counts towards the total as well: 290 features, the group and 9 members make
// exactly 300, and a tenth member makes 301.
std::string group(std::string_view id, std::string_view members, std::string_view more = "") {
    // Here the extra members stand before the shape, unlike in add and feature, but they still
    // need a leading comma because the text before them ends without one.
    return fmt::format(R"({{"id":"{}","op":"add"{},"shape":{{"kind":"group","features":[{}]}}}})",
                       id, more, members);
}
// A recipe with these top-level members after "title" (each beginning with a comma).
std::string doc(std::string_view rest, std::string_view title = "t") {
    return fmt::format(R"({{"title":"{}"{}}})", title, rest);
}
// Takes feature objects already joined by commas. An empty argument gives an empty list, which is
// a valid recipe.
std::string with_features(std::string_view features, std::string_view more = "") {
    // The views become strings because a literal and a string_view cannot be joined with +.
    return doc(std::string(more) + R"(,"features":[)" + std::string(features) + "]");
}
// The label comes last in the parameter list although it precedes the fields in the JSON, so a row
// that changes only the label has to repeat the default fields. Those defaults are valid: 5 lies
// between 0 and 10, and there is no step.
std::string dimension(std::string_view id,
                      std::string_view fields = R"("value":5,"min":0,"max":10)",
                      std::string_view label = "Width") {
    // The fields are several members in one piece without a leading comma, since the format string
    // already puts one after the label.
    return fmt::format(R"({{"id":"{}","label":"{}",{}}})", id, label, fields);
}
// Adds one valid box after the dimensions, so that a row's dimensions are the only thing the gate
// can object to. The box uses no dimension, which means the rows need not keep any particular id.
std::string with_dimensions(std::string_view dims) {
    return doc(R"(,"parameters":[)" + std::string(dims) + R"(],"features":[)" + add("a") + "]");
}
// The defaults make a valid entry. The hex and the extra members come before the name in the
// parameter list, so a row that changes the name must spell them out. The gate upper-cases the hex
// before it checks it: "abcdef" is refused with a message that quotes `ABCDEF`.
std::string color(std::string_view id, std::string_view hex = "#112233", std::string_view more = "",
                  std::string_view name = "Red") {
    return fmt::format(R"({{"id":"{}","name":"{}","color":"{}"{}}})", id, name, hex, more);
}
// An empty features argument selects the default box rather than an empty list. That box has the
// id "a", the same as many of the colours; this is no clash, because colours, dimensions and
// features each have their own name space.
std::string with_palette(std::string_view entries, std::string_view features = "") {
    // Both branches of the conditional have to be std::string, hence the conversion of the view.
    return doc(R"(,"palette":[)" + std::string(entries) + R"(],"features":[)" +
               (features.empty() ? add("a") : std::string(features)) + "]");
}
// Repeats one piece with a separator between copies and none at the ends: three copies of x give
// x,x,x. An empty separator packs them together, so 90 copies of "é" make a title of 180 UTF-8
// bytes that is still accepted, which shows that the limit of 90 counts characters and not bytes.
std::string times(std::size_t n, std::string_view piece, std::string_view sep = ",") {
    std::string out;
    // The separator goes in front of every copy but the first, so no trailing comma can spoil the
    // JSON list.
    for (std::size_t i = 0; i < n; ++i) out += (i ? std::string(sep) : "") + std::string(piece);
    return out;
}
// Like times, but each item gets an id of its own, so a count can be tested without tripping the
// check for repeats. numbered(3, "c", color) would run through c0, c1 and c2. The prefix "-" does
// the opposite on purpose: 61 dimensions named -0 to -60 all have bad ids, yet the answer must be
// the count.
std::string numbered(std::size_t n, std::string_view prefix, auto make) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // The number starts at 0, so the last id ends in n - 1. The prefix supplies the leading
        // letter that a valid id needs.
        out += (i ? "," : "") + make(std::string(prefix) + std::to_string(i));
    }
    return out;
}

// The end of the message shared by colour, dimension and feature ids; each row puts the offending
// id in backticks before it. The limit is met from both sides in the second table, with ids of 40
// and 41 letters.
const std::string bad_id =
    "is not a valid ID: use a letter, then letters, digits or underscores (at most 40).";

// Each row fails two checks (or more); the earlier check in the order is the one answered.
INSTANTIATE_TEST_SUITE_P(
    Order, Gate,
    ::testing::Values(
        GateCase{"the read before the version", R"({"version":7,"title":"t","colour":1})",
                 "Invalid recipe at `colour`: unknown field `colour`, expected one of `version`, "
                 "`title`, `palette`, `parameters`, `features`"},
        GateCase{"a nested value's location",
                 with_features(
                     R"({"id":"a","op":"add","shape":{"kind":"sphere","radius":true}},{"id":"b"})"),
                 "Invalid recipe at `features[0].shape`: data did not match any variant of "
                 "untagged enum Scalar"},
        GateCase{"the version before the title", R"({"version":4,"title":" "})",
                 "Unsupported recipe version."},
        GateCase{"version 0", R"({"version":0,"title":"t"})", "Unsupported recipe version."},
        GateCase{"the title before the palette", doc(R"(,"palette":[])", " "),
                 "The title needs 1 to 90 characters."},
        GateCase{"the palette size before the dimensions",
                 doc(R"(,"palette":[],"parameters":[)" + dimension("1") + "]"),
                 "The palette needs 1 to 32 colors (or leave it out)."},
        GateCase{"a palette id", with_palette(color("a") + "," + color("-") + "," + color("a")),
                 "`-` " + bad_id},
        GateCase{"entries in order: a repeat before a later bad id",
                 with_palette(color("a") + "," + color("a") + "," + color("-")),
                 "Color `a` is defined twice."},
        GateCase{"a repeated colour before a later bad name",
                 with_palette(color("a") + "," + color("a", "#112233", "", " ")),
                 "Color `a` is defined twice."},
        GateCase{"a colour's name before its hex", with_palette(color("a", "red", "", "")),
                 "Color `a` needs a name of 1 to 40 characters."},
        GateCase{"a colour's hex before its material",
                 with_palette(color("a", "#12345", R"(,"material":"")")),
                 "Color `a` must be #RRGGBB, not `#12345`."},
        GateCase{"the palette before the dimensions",
                 doc(R"(,"palette":[)" + color("a", "#1234567") + R"(],"parameters":[)" +
                     dimension("-") + "]"),
                 "Color `a` must be #RRGGBB, not `#1234567`."},
        GateCase{"the dimension count before the ids",
                 with_dimensions(numbered(61, "-", [](std::string id) { return dimension(id); })),
                 "Use at most 60 dimensions."},
        GateCase{"a dimension id before its label",
                 with_dimensions(dimension("9w", R"("value":5,"min":0,"max":10)", "")),
                 "`9w` " + bad_id},
        GateCase{"a repeat before a bad label",
                 with_dimensions(dimension("w") + "," +
                                 dimension("w", R"("value":5,"min":0,"max":10)", "")),
                 "Dimension `w` is defined twice."},
        GateCase{"the label before the range",
                 with_dimensions(dimension("w", R"("value":50,"min":0,"max":10)", " ")),
                 "Dimension `w` needs a label of 1 to 60 characters."},
        GateCase{"the range before the step",
                 with_dimensions(dimension("w", R"("value":50,"min":0,"max":10,"step":0)")),
                 "Dimension `w` must satisfy min < max and min <= value <= max."},
        GateCase{
            "the dimensions before the features",
            doc(R"(,"parameters":[)" + dimension("w", R"("value":5,"min":0,"max":10,"step":-1)") +
                R"(],"features":[{"id":"-","op":"cut"}])"),
            "Dimension `w` has an invalid step."},
        GateCase{"the feature total before the ids",
                 with_features(numbered(301, "-", [](std::string id) { return add(id); })),
                 "Use at most 300 features in total, counting those inside groups; use patterns "
                 "for repeats."},
        GateCase{"a feature id before its repeat",
                 with_features(add("a") + "," + add("a b") + "," + add("a")), "`a b` " + bad_id},
        GateCase{"a repeat before a bad name",
                 with_features(add("a") + "," + add("a", R"(,"name":"")")),
                 "Feature `a` is defined twice."},
        GateCase{"the name before the blend rule",
                 with_features(add("a") + R"(,{"id":"b","op":"blend","name":" "})"),
                 "Feature `b` needs a name of 1 to 60 characters."},
        GateCase{
            "the blend rule before the colour rule",
            with_features(add("a") + R"(,{"id":"b","op":"blend","color":"nope",)" + sphere + "}"),
            "`b`: a blend step takes `voxel` (and optional `smooth`) but no shape."},
        GateCase{"the shape rule before the cut colour",
                 with_features(add("a") + R"(,{"id":"b","op":"cut","color":"main","voxel":1})"),
                 "`b`: add, cut, intersect and paint features need a shape."},
        GateCase{"the cut colour before the object rule",
                 with_features(add("a") + "," +
                               feature("b", "intersect", R"(,"color":"main","object":true)")),
                 "`b`: cut and intersect features take no `color`; they remove material of every "
                 "color."},
        GateCase{"the paint colour before the object rule",
                 with_features(add("a") + "," + feature("b", "paint", R"(,"object":true)")),
                 "`b`: a paint feature needs a `color` from the palette."},
        GateCase{"the object rule before the palette",
                 with_features(add("a") + "," + feature("b", "cut", R"(,"object":true)")),
                 "`b`: only top-level add features can be separate objects."},
        GateCase{
            "the paint count before the palette",
            with_features(
                R"({"id":"m","op":"add","color":"nope","shape":{"kind":"mesh","asset":"m1","paint":[)" +
                times(33, "\"main\"") + "]}}"),
            "`m`: a mesh takes at most 32 paint colors."},
        GateCase{
            "the feature's colour before its paint",
            with_features(
                R"({"id":"m","op":"add","color":"c1","shape":{"kind":"mesh","asset":"m1","paint":["c2"]}})"),
            "Feature `m` uses color `c1`, which isn't in the palette."},
        GateCase{
            "paint colours in order",
            with_features(
                R"({"id":"m","op":"add","shape":{"kind":"mesh","asset":"m1","paint":["main","c2","c3"]}})"),
            "Feature `m` uses color `c2`, which isn't in the palette."},
        GateCase{
            "a group's own checks before its members",
            with_features(group("g", feature("m", "add", R"(,"hidden":true)"), R"(,"color":"x")")),
            "Feature `g` uses color `x`, which isn't in the palette."},
        GateCase{"an empty group", with_features(group("g", "")), "Group `g` has no features."},
        GateCase{"a group of hidden members",
                 with_features(group("g", feature("m", "add", R"(,"hidden":true)"))),
                 "Group `g` has no visible features; hide the group instead."},
        GateCase{"a member's failure before a later sibling",
                 with_features(group("g", add("m") + "," + add("m")) + "," + add("g")),
                 "In group `g`: Feature `m` is defined twice."},
        GateCase{"the list's checks before the first-feature rule",
                 with_features(feature("a", "cut") + "," + add("b", R"(,"name":"")")),
                 "Feature `b` needs a name of 1 to 60 characters."},
        GateCase{"the first-feature rule before the compilation",
                 with_features(feature("a", "cut") +
                               R"(,{"id":"b","op":"add","shape":{"kind":"sphere","radius":"q"}})"),
                 "The first feature must add material."},
        GateCase{"the compilation last",
                 with_features(R"({"id":"b","op":"add","shape":{"kind":"sphere","radius":"q"}})"),
                 "Feature `b`: radius: unknown dimension `q`"}));

// Limits are tried on both sides, and each row has one thing to refuse at most, save a few that
// recheck the order. Blanks count towards a title's length, so 2 + 86 + 2 characters pass and 1 +
// 89 + 1 do not, but a title of blanks alone is refused. "1234567" has the right seven characters
// and fails only for its missing #. The first-feature rule passes over hidden features and
// separate objects, then looks at the first one left; when none is left the recipe is accepted.
// The rule holds inside groups too.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Gate,
    ::testing::Values(
        GateCase{"no palette: main is in force", with_features(add("a", R"(,"color":"main")")), ""},
        GateCase{"no palette: another colour", with_features(add("a", R"(,"color":"red")")),
                 "Feature `a` uses color `red`, which isn't in the palette."},
        GateCase{"a given palette replaces main",
                 with_palette(color("red"), add("a", R"(,"color":"main")")),
                 "Feature `a` uses color `main`, which isn't in the palette."},
        GateCase{"32 colours",
                 with_palette(numbered(32, "c", [](std::string id) { return color(id); })), ""},
        GateCase{"33 colours",
                 with_palette(numbered(33, "c", [](std::string id) { return color(id); })),
                 "The palette needs 1 to 32 colors (or leave it out)."},
        GateCase{"lower-case hex", with_palette(color("a", "#abcdef")), ""},
        GateCase{"six characters", with_palette(color("a", "abcdef")),
                 "Color `a` must be #RRGGBB, not `ABCDEF`."},
        GateCase{"no leading #", with_palette(color("a", "1234567")),
                 "Color `a` must be #RRGGBB, not `1234567`."},
        GateCase{"a letter beyond F", with_palette(color("a", "#12345G")),
                 "Color `a` must be #RRGGBB, not `#12345G`."},
        GateCase{"a colour name of 40",
                 with_palette(color("a", "#112233", "", std::string(40, 'n'))), ""},
        GateCase{"a colour name of 41",
                 with_palette(color("a", "#112233", "", std::string(41, 'n'))),
                 "Color `a` needs a name of 1 to 40 characters."},
        GateCase{
            "a material of 20",
            with_palette(color("a", "#112233", R"(,"material":")" + std::string(20, 'm') + "\"")),
            ""},
        GateCase{"a blank material", with_palette(color("a", "#112233", R"(,"material":"  ")")),
                 "Color `a` needs a material of 1 to 20 characters (such as PLA), or none."},
        GateCase{"a title of 90 with blanks",
                 doc(R"(,"features":[])", "  " + std::string(86, 'x') + "  "), ""},
        GateCase{"a title of 91 with blanks",
                 doc(R"(,"features":[])", " " + std::string(89, 'x') + " "),
                 "The title needs 1 to 90 characters."},
        GateCase{"a title of 90 accented letters", doc("", times(90, "é", "")), ""},
        GateCase{"a title of spaces", doc("", "   "), "The title needs 1 to 90 characters."},
        // A stored title or one from a peer reads as it is, whatever it holds but NUL.
        GateCase{"a title with a tab", doc("", "a\\tb"), ""},
        GateCase{"a title with a line break", doc("", "Box\\nLid"), ""},
        GateCase{"a title with a bell", doc("", "Box\\u0007"), ""},
        GateCase{"a title with a right-to-left override", doc("", "Box\\u202Edil"), ""},
        GateCase{"a title with a NUL", doc("", "Box\\u0000"), "The title can't hold the NUL character (U+0000)."},
        GateCase{"a title too long and with a NUL", doc("", std::string(91, 'a') + "\\u0000"),
                 "The title needs 1 to 90 characters."},
        GateCase{"a colour name with a NUL", with_palette(color("a", "#112233", "", "Red\\u0000")),
                 "Color `a` can't hold the NUL character (U+0000) in its name."},
        GateCase{"a colour name with a NUL before a bad hex", with_palette(color("a", "red", "", "\\u0000")),
                 "Color `a` can't hold the NUL character (U+0000) in its name."},
        GateCase{"a colour name with an override", with_palette(color("a", "#112233", "", "a\\u202Eb")), ""},
        GateCase{"a material with a NUL",
                 with_palette(color("a", "#112233", R"(,"material":"PLA\u0000")")),
                 "Color `a` can't hold the NUL character (U+0000) in its material."},
        GateCase{"a dimension label with a NUL",
                 with_dimensions(dimension("w", R"("value":5,"min":0,"max":10)", "Width\\u0000")),
                 "Dimension `w` can't hold the NUL character (U+0000) in its label."},
        GateCase{"a dimension label with a bell",
                 with_dimensions(dimension("w", R"("value":5,"min":0,"max":10)", "Width\\u0007")), ""},
        GateCase{"a feature name with a NUL", with_features(add("a", R"(,"name":"Lid\u0000")")),
                 "Feature `a` can't hold the NUL character (U+0000) in its name."},
        GateCase{"a feature name with a line break", with_features(add("a", R"(,"name":"Lid\nTop")")), ""},
        GateCase{"a title in right-to-left letters", doc("", "\u05D0\u05D1"), ""},
        GateCase{"an id of 40", with_features(add(std::string(40, 'a'))), ""},
        GateCase{"an id of 41", with_features(add(std::string(41, 'a'))),
                 "`" + std::string(41, 'a') + "` " + bad_id},
        GateCase{"an id led by a digit", with_features(add("1a")), "`1a` " + bad_id},
        GateCase{"an id with a hyphen", with_features(add("a-b")), "`a-b` " + bad_id},
        GateCase{"an id with an accent", with_features(add("café")), "`café` " + bad_id},
        GateCase{"an id with underscores and digits", with_features(add("a_1_B")), ""},
        GateCase{"the same id in two name spaces",
                 doc(R"(,"palette":[)" + color("x") + R"(],"parameters":[)" + dimension("x") +
                     R"(],"features":[)" + add("x", R"(,"color":"x")") + "]"),
                 ""},
        GateCase{"min equal to max",
                 with_dimensions(dimension("w", R"("value":1,"min":1,"max":1)")),
                 "Dimension `w` must satisfy min < max and min <= value <= max."},
        GateCase{"value at min", with_dimensions(dimension("w", R"("value":0,"min":0,"max":10)")),
                 ""},
        GateCase{"value at max", with_dimensions(dimension("w", R"("value":10,"min":0,"max":10)")),
                 ""},
        GateCase{"value 10000.5",
                 with_dimensions(dimension("w", R"("value":10000.5,"min":0,"max":20000)")),
                 "Dimension `w` must satisfy min < max and min <= value <= max."},
        GateCase{"step 0",
                 with_dimensions(dimension("w", R"("value":5,"min":0,"max":10,"step":0)")),
                 "Dimension `w` has an invalid step."},
        GateCase{"step 0.5",
                 with_dimensions(dimension("w", R"("value":5,"min":0,"max":10,"step":0.5)")), ""},
        GateCase{"60 dimensions",
                 with_dimensions(numbered(60, "d", [](std::string id) { return dimension(id); })),
                 ""},
        GateCase{"a first cut", with_features(feature("a", "cut") + "," + add("b")),
                 "The first feature must add material."},
        GateCase{"a hidden cut and an object add are passed over",
                 with_features(feature("a", "cut", R"(,"hidden":true)") + "," +
                               add("b", R"(,"object":true)") + "," + add("c")),
                 ""},
        GateCase{"an object add, then a visible cut",
                 with_features(add("b", R"(,"object":true)") + "," + feature("c", "cut")),
                 "The first feature must add material."},
        GateCase{"every feature hidden or an object",
                 with_features(feature("a", "cut", R"(,"hidden":true)") + "," +
                               add("b", R"(,"object":true)")),
                 ""},
        GateCase{"no features", with_features(""), ""},
        GateCase{"a first paint in a group",
                 with_features(group("lid",
                                     feature("p", "paint", R"(,"color":"main")") + "," + add("q"))),
                 "In group `lid`: The first feature must add material."},
        GateCase{"an object inside a group",
                 with_features(group("g", add("m", R"(,"object":true)"))),
                 "In group `g`: `m`: only top-level add features can be separate objects."},
        GateCase{"a group inside a group", with_features(group("a", group("b", add("m")))), ""},
        GateCase{"a third group level", with_features(group("a", group("b", group("c", add("m"))))),
                 "In group `a`: In group `b`: In group `c`: Groups can nest at most 2 deep."},
        GateCase{
            "300 features counting members",
            with_features(numbered(290, "f", [](std::string id) { return add(id); }) + "," +
                          group("g", numbered(9, "m", [](std::string id) { return add(id); }))),
            ""},
        GateCase{
            "301 features counting members",
            with_features(numbered(290, "f", [](std::string id) { return add(id); }) + "," +
                          group("g", numbered(10, "m", [](std::string id) { return add(id); }))),
            "In group `g`: Use at most 300 features in total, counting those inside groups; use "
            "patterns for repeats."},
        GateCase{"one id in two groups",
                 with_features(group("a", add("m")) + "," + group("b", add("m"))), ""},
        GateCase{"a blend without voxel",
                 with_features(add("a") + R"(,{"id":"b","op":"blend","smooth":2})"),
                 "`b`: a blend step takes `voxel` (and optional `smooth`) but no shape."},
        GateCase{"a blend with voxel and a colour",
                 with_features(add("a") + R"(,{"id":"b","op":"blend","voxel":0.5,"color":"main"})"),
                 ""},
        GateCase{"smooth on an add", with_features(add("a", R"(,"smooth":1)")),
                 "`a`: add, cut, intersect and paint features need a shape."},
        GateCase{"a hidden feature is checked too",
                 with_features(add("a") + "," + add("b", R"(,"hidden":true,"color":"x")")),
                 "Feature `b` uses color `x`, which isn't in the palette."}));

// The gate hands back a changed recipe and not just a verdict, so this test looks at the value
// that gate() throws away. The two colours cover lower-case and mixed-case letters; digits and the
// # stay as they are.
TEST(Gate, PaletteColoursComeBackUpperCase) {
    auto recipe =
        parse_recipe(parse(with_palette(color("a", "#a1b2c3") + "," + color("b", "#DdEeFf"))));
    // An ASSERT leaves the test here on a refusal, so the lines below never read a recipe that
    // isn't there.
    ASSERT_TRUE(recipe) << recipe.error();
    // The palette is optional in a recipe and is dereferenced without a check, which holds because
    // the text above gives one.
    EXPECT_EQ((*recipe->palette)[0].color, "#A1B2C3");
    EXPECT_EQ((*recipe->palette)[1].color, "#DDEEFF");
}

// The bound is on the compact text of the document, whatever white space the caller's text had.
TEST(Gate, FourHundredThousandBytes) {
    // An arc object skips keys it does not know, so a long string there pads a valid recipe.
    auto padded = [](std::size_t pad) {
        // The extra key sits beside "arc" inside the third outline entry. The rest must be a real
        // extrusion, since an accepted recipe has to pass every check, the trial compilation
        // included.
        return R"({"title":"t","features":[{"id":"a","op":"add","shape":{"kind":"extrude","height":1,)"
               R"("outline":[[0,0],[10,0],{"arc":{"center":[5,5],"radius":5,"from":0,"to":90},"pad":")" +
               std::string(pad, 'x') + R"("}]}}]})";
    };
    // Measures the compact text with no padding. Each x then adds exactly one byte, so a padding
    // of max_recipe_bytes - base lands on the limit itself, and the numbers stay right if the
    // surrounding JSON is edited.
    const std::size_t base = tl::json::write(parse(padded(0))).size();
    const std::string exact = padded(max_recipe_bytes - base);
    // Ties the named constant to the literal 400,000: if max_recipe_bytes changes, the test stops
    // here instead of following it silently.
    ASSERT_EQ(tl::json::write(parse(exact)).size(), 400'000u);
    // The bound is inclusive; exactly 400,000 bytes are accepted.
    EXPECT_EQ(gate(exact), "");
    // Blanks do not count.
    std::string spaced = exact;
    // Index 1 is just after the opening brace, where JSON allows white space. The caller's text
    // grows by 1,000 bytes while its compact form stays at 400,000.
    spaced.insert(1, 1000, ' ');
    EXPECT_EQ(gate(spaced), "");
    // One more x gives 400,001 bytes, the smallest size that is refused.
    EXPECT_EQ(gate(padded(max_recipe_bytes - base + 1)), "The recipe exceeds 400 KB.");
    // The bound comes before the read.
    EXPECT_EQ(gate(R"({"bogus":")" + std::string(400'000, 'x') + "\"}"),
              "The recipe exceeds 400 KB.");
}

// Nesting is bounded by the JSON reader: deeper text never reaches the gate, and the deepest text
// it takes is refused by the gate's reader without deep recursion.
TEST(Gate, DeepNesting) {
    // Only brackets, so the depth equals the count of opening ones: 129 levels.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    // Calls the JSON reader directly, because the refusal under test is the reader's own and has
    // to be seen as an error value.
    auto refused = tl::json::parse(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "recursion limit exceeded");
    // The recipe object, the features list, the feature and its shape are four levels around the
    // radius, so 123 brackets bring the depth to 127. Changing the wrapper means adjusting the
    // 123.
    const std::string deepest =
        R"({"title":"t","features":[{"id":"a","op":"add","shape":{"kind":"sphere","radius":)" +
        std::string(123, '[') + std::string(123, ']') + "}}]}";
    auto value = tl::json::parse(deepest);
    ASSERT_TRUE(value) << value.error().with_position();
    // The location stops at the shape and does not go on to the radius. The message is the same
    // one a radius of true gets, so the nested arrays count as just another value that is no
    // scalar.
    EXPECT_EQ(
        gate(deepest),
        "Invalid recipe at `features[0].shape`: data did not match any variant of untagged enum "
        "Scalar");
}

// Calls validate_recipe on a recipe already in memory, apart from parse_recipe, to show that it
// only judges.
TEST(Gate, ValidateLeavesTheRecipeAlone) {
    auto recipe = read_recipe(with_features(add("a")));
    ASSERT_TRUE(recipe);
    // A full copy, taken before the call, so that the comparison covers every field that the
    // recipe's equality looks at.
    const Recipe before = *recipe;
    EXPECT_TRUE(validate_recipe(*recipe));
    EXPECT_EQ(*recipe, before);
    // The text gave no version, so the recipe held the default until now. Changing it in memory
    // shows that the version is checked during validation and not only while JSON is read.
    recipe->version = 9;
    EXPECT_EQ(validate_recipe(*recipe).error(), "Unsupported recipe version.");
}

}  // namespace
}  // namespace quillmere::recipe::testing
