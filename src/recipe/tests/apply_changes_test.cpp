// Change sets applied to a recipe: each row's result equals the recipe edited by hand (both
// through the recipe gate), or the row's message; the base recipe is never changed.
#include <ostream>

#include "recipe/changes.hpp"
#include "recipe/validate.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

// A body, a group lid of a plate and a handle, and a hole; one dimension; no palette.
const std::string base_text = R"({"title":"Base","parameters":[
    {"id":"w","label":"Width","value":10,"min":1,"max":50}],"features":[
    {"id":"body","op":"add","shape":{"kind":"box","size":["w",10,5]}},
    {"id":"lid","op":"add","at":[0,0,5],"shape":{"kind":"group","features":[
      {"id":"plate","op":"add","shape":{"kind":"box","size":[10,10,1]}},
      {"id":"handle","op":"add","shape":{"kind":"sphere","radius":1}}]}},
    {"id":"hole","op":"cut","shape":{"kind":"cylinder","radius":1,"height":20}}]})";

// These fragments spell the features of base_text a second time so that rows can build their
// expected recipe from them. The two must change together: a new radius for the hole in base_text
// alone would break the rows that keep the hole, because their expected side would still hold the
// old one.
const std::string body = R"({"id":"body","op":"add","shape":{"kind":"box","size":["w",10,5]}})";
const std::string plate = R"({"id":"plate","op":"add","shape":{"kind":"box","size":[10,10,1]}})";
const std::string handle = R"({"id":"handle","op":"add","shape":{"kind":"sphere","radius":1}})";
const std::string hole =
    R"({"id":"hole","op":"cut","shape":{"kind":"cylinder","radius":1,"height":20}})";
// An id that base_text doesn't have, so giving it adds a part instead of replacing one. Its radius
// of 2 differs from the handle's 1, which keeps the two spheres apart when a row checks where the
// new part landed.
const std::string knob = R"({"id":"knob","op":"add","shape":{"kind":"sphere","radius":2}})";
// The dimension list of base_text as a whole member, key included. It is the default third
// argument of edited, so rows that leave the dimensions alone don't mention it; rows on
// palette_base pass an empty list instead, as that base has no dimensions.
const std::string dims = R"("parameters":[{"id":"w","label":"Width","value":10,"min":1,"max":50}])";

// Wraps a comma-joined member list in the lid's own frame, so a row states just the members it
// expects: lid(handle) is the lid after its plate is removed. The id, the op and `at` have to
// match base_text, since editing a member must leave them as they were.
std::string lid(std::string_view members) {
    return R"({"id":"lid","op":"add","at":[0,0,5],"shape":{"kind":"group","features":[)" +
           std::string(members) + "]}}";
}
// The recipe edited by hand: version 3 and these parts.
std::string edited(std::string_view features, std::string_view head = R"("title":"Base")",
                   std::string_view parameters = dims) {
    // The arguments are spliced in as raw JSON: head is one or more whole members, such as the
    // title and a palette, and features is a comma-joined list without its brackets. The version
    // is written out because the result is compared as a version 3 recipe even though base_text
    // names no version.
    return "{\"version\":3," + std::string(head) + "," + std::string(parameters) +
           R"(,"features":[)" + std::string(features) + "]}";
}
// Has to stay below the fragments it joins: strings at namespace scope are initialised in the
// order they stand in the source file, so moving this up would read strings that aren't
// constructed yet.
const std::string all = body + "," + lid(plate + "," + handle) + "," + hole;

// Turns a base or an expected text into a Recipe, so that the test compares values and not
// spellings.
Recipe gate(std::string_view text) {
    auto recipe = parse_recipe(parse(text));
    // A fatal assertion can't be used here, because the function returns a value. The failure is
    // recorded together with the text, and the empty Recipe returned afterwards lets the caller go
    // on without the row passing.
    if (!recipe) ADD_FAILURE() << recipe.error() << "\n" << text;
    return recipe ? *recipe : Recipe{};
}

// One row of the tables. The base stands last and has a default, so rows on base_text leave it
// out; rows about colours that already exist give palette_base.
struct ChangeCase {
    std::string name;
    std::string changes;   // the change set's JSON text
    // A leading `{` marks a recipe, and anything else is compared as the exact message. A space
    // before the brace would therefore turn an expected recipe into an expected message.
    std::string expected;  // the recipe edited by hand (JSON text), or the message
    std::string base = base_text;
};
// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ChangeCase. Without it a failing row would be shown as raw bytes instead of its name and change
// set.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.changes;
}

// Holds no state of its own. The tables Lists, Features and Order feed their rows to the same test
// body, so a new case is a new row and needs no new code.
class ChangeSets : public ::testing::TestWithParam<ChangeCase> {};

// The result comes in three steps: the base passes through gate, the change text through
// changes_argument, and apply_changes joins the two. The messages in the tables belong to the last
// step, because a change set that can't be read ends the row before it.
TEST_P(ChangeSets, EditTheRecipeAsByHand) {
    const ChangeCase& c = GetParam();
    const Recipe base = gate(c.base);
    // A copy taken before the edit. Comparing against it afterwards would expose an edit that
    // writes through to the base, for instance by way of storage shared with the result.
    const Recipe original = base;
    auto changes = changes_argument(parse(c.changes));
    ASSERT_TRUE(changes) << changes.error();
    auto result = apply_changes(base, *changes);
    // Checked before the result is looked at, so the rows that expect a message also show that a
    // refused change set leaves the base as it was.
    EXPECT_EQ(base, original);
    if (c.expected.starts_with("{")) {
        ASSERT_TRUE(result) << result.error();
        // The expected text passes through gate as well, so whitespace in a row's JSON makes no
        // difference and an expected text that isn't a valid recipe is reported as such.
        EXPECT_EQ(*result, gate(c.expected));
    } else {
        // Fatal, so that error() is read only when the edit did fail.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
}

// Red is at index 0 and ink at index 1, which shows in the row whose broken replacement of ink is
// reported at `palette[1]`. The text has no dimensions, hence the empty `parameters` its rows
// expect, and its feature names no colour, so both entries can be removed.
const std::string palette_base =
    R"({"title":"Base","palette":[{"id":"red","name":"Red","color":"#FF0000"},
    {"id":"ink","name":"Ink","color":"#000000"}],"features":[{"id":"a","op":"add","shape":{"kind":"sphere","radius":1}}]})";
// Repeats the feature of palette_base for the expected side, and has to be kept equal to it.
const std::string sphere_a = R"({"id":"a","op":"add","shape":{"kind":"sphere","radius":1}})";

// base_text names no palette, so colour edits start from the default one: adding red gives main
// and red, and removing main equals a recipe that names no palette. Palette removals run one by
// one, so a second `main` finds nothing, while a dimension both removed and given is refused as
// edited twice. An entry with a known id replaces the old one whole and in place: ink without a
// name fails although the old ink had one. Uses are judged on the result: removing `w` fails
// because the body's size still names it.
INSTANTIATE_TEST_SUITE_P(
    Lists, ChangeSets,
    ::testing::Values(
        ChangeCase{"nothing to change: read again at version 3", "{}", edited(all)},
        ChangeCase{"the title as given", R"({"title":"  New "})",
                   edited(all, R"("title":"  New ")")},
        ChangeCase{
            "a colour added to the default palette",
            R"({"palette":[{"id":"red","name":"Red","color":"#ff0000"}]})",
            edited(all,
                   R"("title":"Base","palette":[{"id":"main","name":"Main","color":"#D28F61"},)"
                   R"({"id":"red","name":"Red","color":"#FF0000"}])")},
        ChangeCase{"main removed from the default palette", R"({"removePalette":["main"]})",
                   edited(all)},
        ChangeCase{"main removed twice", R"({"removePalette":["main","main"]})",
                   "Nothing to remove named `main`."},
        ChangeCase{"every colour removed", R"({"removePalette":["ink","red"]})",
                   edited(sphere_a, R"("title":"Base")", R"("parameters":[])"), palette_base},
        ChangeCase{
            "a colour replaced in its place",
            R"({"palette":[{"id":"red","name":"Rouge","color":"#aa0000","material":"PLA"}]})",
            edited(
                sphere_a,
                R"("title":"Base","palette":[{"id":"red","name":"Rouge","color":"#AA0000","material":"PLA"},)"
                R"({"id":"ink","name":"Ink","color":"#000000"}])",
                R"("parameters":[])"),
            palette_base},
        ChangeCase{"a replacement without a name",
                   R"({"palette":[{"id":"ink","color":"#000000"}]})",
                   "Invalid recipe at `palette[1]`: missing field `name`", palette_base},
        ChangeCase{"a colour still in use removed",
                   R"({"removePalette":["red"],"features":[)"
                   R"({"id":"a","op":"add","color":"red","shape":{"kind":"sphere","radius":1}}]})",
                   "Feature `a` uses color `red`, which isn't in the palette.", palette_base},
        ChangeCase{"a dimension replaced",
                   R"({"parameters":[{"id":"w","label":"W","value":20,"min":1,"max":50}]})",
                   edited(all, R"("title":"Base")",
                          R"("parameters":[{"id":"w","label":"W","value":20,"min":1,"max":50}])")},
        ChangeCase{"a dimension added",
                   R"({"parameters":[{"id":"h","label":"H","value":2,"min":1,"max":5}]})",
                   edited(all, R"("title":"Base")",
                          R"("parameters":[{"id":"w","label":"Width","value":10,"min":1,"max":50},)"
                          R"({"id":"h","label":"H","value":2,"min":1,"max":5}])")},
        ChangeCase{"a dimension removed and given",
                   R"({"removeParameters":["w"],"parameters":[{"id":"w"}]})",
                   "`w` is edited twice in one change."},
        ChangeCase{
            "a dimension given twice",
            R"({"parameters":[{"id":"h","label":"H","value":2,"min":1,"max":5},{"id":"h"}]})",
            "`h` is edited twice in one change."},
        ChangeCase{"a dimension still in use removed", R"({"removeParameters":["w"]})",
                   "Feature `body`: size: unknown dimension `w`"},
        ChangeCase{"an entry without an id", R"({"parameters":[{"label":"H"}]})",
                   "Every feature, dimension and color needs an `id`."},
        ChangeCase{"an id that is not a text", R"({"palette":[{"id":7}]})",
                   "Every feature, dimension and color needs an `id`."},
        ChangeCase{"an entry that is not an object", R"({"features":["body"]})",
                   "Every feature, dimension and color needs an `id`."},
        ChangeCase{"nothing of that name", R"({"removeParameters":["h"]})",
                   "Nothing to remove named `h`."}));

// A path such as `lid/handle` names a part of a group, and a plain id the top level, so `plate`
// alone is new there although the lid has one. New parts go to the end or before insertBefore, in
// the order given. Later entries see what earlier ones did: once the lid is replaced, `lid/handle`
// is looked up in the new lid. The result must then read as a recipe: with body at 0, lid at 1 and
// hole at 2, an appended knob with a bad op is reported at `features[3].op`.
INSTANTIATE_TEST_SUITE_P(
    Features, ChangeSets,
    ::testing::Values(
        ChangeCase{
            "a feature replaced whole",
            R"({"features":[{"id":"hole","op":"cut","shape":{"kind":"sphere","radius":3}}]})",
            edited(body + "," + lid(plate + "," + handle) +
                   R"(,{"id":"hole","op":"cut","shape":{"kind":"sphere","radius":3}})")},
        ChangeCase{"a new feature at the end", R"({"features":[)" + knob + "]}",
                   edited(all + "," + knob)},
        ChangeCase{
            "a part replaced by its path",
            R"({"features":[{"id":"lid/handle","op":"add","shape":{"kind":"sphere","radius":3}}]})",
            edited(body + "," +
                   lid(plate +
                       R"(,{"id":"handle","op":"add","shape":{"kind":"sphere","radius":3}})") +
                   "," + hole)},
        ChangeCase{
            "a path to no part", R"({"features":[{"id":"lid/knob","op":"add"}]})",
            "`lid/knob`: no such feature to replace; add new parts by id, with insertBefore naming "
            "a part of the group."},
        ChangeCase{"a part added before another",
                   R"({"insertBefore":"lid/handle","features":[)" + knob + "]}",
                   edited(body + "," + lid(plate + "," + knob + "," + handle) + "," + hole)},
        ChangeCase{
            "new parts keep their order before the target",
            R"({"insertBefore":"hole","features":[)" + knob +
                R"(,{"id":"peg","op":"add","shape":{"kind":"sphere","radius":1}}]})",
            edited(body + "," + lid(plate + "," + handle) + "," + knob +
                   R"(,{"id":"peg","op":"add","shape":{"kind":"sphere","radius":1}},)" + hole)},
        ChangeCase{
            "an id of the target's list is replaced there",
            R"({"insertBefore":"lid/handle","features":[{"id":"plate","op":"add","shape":{"kind":"sphere","radius":4}}]})",
            edited(body + "," +
                   lid(R"({"id":"plate","op":"add","shape":{"kind":"sphere","radius":4}},)" +
                       handle) +
                   "," + hole)},
        ChangeCase{
            "a top-level id found only in a group is new at the top",
            R"({"features":[{"id":"plate","op":"add","shape":{"kind":"sphere","radius":4}}]})",
            edited(all + R"(,{"id":"plate","op":"add","shape":{"kind":"sphere","radius":4}})")},
        ChangeCase{"a part removed", R"({"removeFeatures":["lid/plate"]})",
                   edited(body + "," + lid(handle) + "," + hole)},
        ChangeCase{"the last part of a group", R"({"removeFeatures":["lid/plate","lid/handle"]})",
                   "Removing `lid/handle` would leave its group empty; remove the group instead."},
        ChangeCase{"a group removed whole", R"({"removeFeatures":["lid"]})",
                   edited(body + "," + hole)},
        ChangeCase{"the first feature removed so a cut leads",
                   R"({"removeFeatures":["body","lid"]})", "The first feature must add material."},
        ChangeCase{"a path removed twice", R"({"removeFeatures":["hole","hole"]})",
                   "`hole` is edited twice in one change."},
        ChangeCase{"a removed feature given again",
                   R"({"removeFeatures":["hole"],"features":[)" + hole + "]}",
                   "`hole` is edited twice in one change."},
        ChangeCase{"a feature given twice", R"({"features":[)" + knob + "," + knob + "]}",
                   "`knob` is edited twice in one change."},
        ChangeCase{"nothing at a path", R"({"removeFeatures":["lid/knob"]})",
                   "Nothing to remove named `lid/knob`."},
        ChangeCase{"no group on the path", R"({"removeFeatures":["cap/knob"]})",
                   "`cap/knob`: there is no feature `cap`."},
        ChangeCase{"not a group on the path", R"({"features":[{"id":"body/x/y"}]})",
                   "`body/x/y`: `body` is not a group."},
        ChangeCase{"two levels down, the second missing", R"({"removeFeatures":["lid/cap/x"]})",
                   "`lid/cap/x`: there is no feature `lid/cap`."},
        ChangeCase{"insertBefore a removed feature",
                   R"({"removeFeatures":["hole"],"insertBefore":"hole"})",
                   "insertBefore: no feature `hole`."},
        ChangeCase{"insertBefore through a missing group",
                   R"({"insertBefore":"cap/x","features":[)" + knob + "]}",
                   "insertBefore: no feature `cap/x`."},
        ChangeCase{
            "an earlier entry leaves a group without members",
            R"({"features":[{"id":"lid","op":"add","shape":{"kind":"group"}},{"id":"lid/plate"}]})",
            "Malformed base recipe."},
        ChangeCase{
            "an earlier entry replaces the group insertBefore names",
            R"({"insertBefore":"lid/handle","features":[{"id":"lid","op":"add","shape":{"kind":"group","features":[)" +
                handle + "]}}," + knob + "]}",
            edited(body + R"(,{"id":"lid","op":"add","shape":{"kind":"group","features":[)" + knob +
                   "," + handle + "]}}," + hole)},
        ChangeCase{
            "a repeated id: the later one addresses the entry",
            R"({"features":[{"id":"x","id":"hole","op":"cut","shape":{"kind":"sphere","radius":2}}]})",
            edited(body + "," + lid(plate + "," + handle) +
                   R"(,{"id":"hole","op":"cut","shape":{"kind":"sphere","radius":2}})")},
        ChangeCase{"a repeated shape: the later one is the group walked",
                   R"({"features":[{"id":"lid","op":"add","shape":{"kind":"sphere","radius":1},)"
                   R"("shape":{"kind":"group","features":[)" +
                       plate +
                       "]}},"
                       R"({"id":"lid/plate","op":"add","shape":{"kind":"sphere","radius":5}}]})",
                   edited(body +
                          R"(,{"id":"lid","op":"add","shape":{"kind":"group","features":[)"
                          R"({"id":"plate","op":"add","shape":{"kind":"sphere","radius":5}}]}},)" +
                          hole)},
        ChangeCase{"a new part that is not a valid feature",
                   R"({"features":[{"id":"knob","op":"grow"}]})",
                   "Invalid recipe at `features[3].op`: unknown variant `grow`, expected one of "
                   "`add`, `cut`, "
                   "`intersect`, `paint`, `blend`"}));

// The order is matched against the list left after removals and insertions. With the lid removed,
// body and hole are the full list; with knob put before body, four ids are needed and their
// sequence overrides the place insertBefore chose. Repeats and gaps have separate messages: `body,
// body, lid, hole` names body as listed twice, while `body, lid` is just incomplete. The new order
// still has to start with a feature that adds material, so the hole, a cut, can't lead.
INSTANTIATE_TEST_SUITE_P(
    Order, ChangeSets,
    ::testing::Values(
        ChangeCase{"every top-level id once", R"({"featureOrder":["lid","hole","body"]})",
                   edited(lid(plate + "," + handle) + "," + hole + "," + body)},
        ChangeCase{"an order that puts the cut first", R"({"featureOrder":["hole","body","lid"]})",
                   "The first feature must add material."},
        ChangeCase{"an id twice names it as repeated, not as missing",
                   R"({"featureOrder":["body","body","lid","hole"]})",
                   "featureOrder lists `body` twice; it must list every feature exactly once."},
        ChangeCase{"an id repeated after others",
                   R"({"featureOrder":["lid","body","hole","lid"]})",
                   "featureOrder lists `lid` twice; it must list every feature exactly once."},
        ChangeCase{"an id left out", R"({"featureOrder":["body","lid"]})",
                   "featureOrder must list every feature exactly once."},
        ChangeCase{"a part's path is not top-level",
                   R"({"featureOrder":["body","lid/plate","lid","hole"]})",
                   "featureOrder: no feature `lid/plate`."},
        ChangeCase{"insertBefore places, featureOrder orders",
                   R"({"insertBefore":"body","features":[)" + knob +
                       R"(],"featureOrder":["body","knob","lid","hole"]})",
                   edited(body + "," + knob + "," + lid(plate + "," + handle) + "," + hole)},
        ChangeCase{"removed features are not listed",
                   R"({"removeFeatures":["lid"],"featureOrder":["body","hole"]})",
                   edited(body + "," + hole)}));

}  // namespace
}  // namespace quillmere::recipe::testing
