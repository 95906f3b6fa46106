// The input reader's checks: every refusal with its sentence, in the order the
// document is read, and the typed result of documents that pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "support.hpp"
#include "tl-kernel/spec.hpp"

namespace tl::kernel::tests {
namespace {

// Feeds small JSON recipes to read_spec and checks either the sentence it refuses them with or the
// typed KernelSpec it returns. The string builders below assemble the text, parse turns it into a
// document, and refusals() lists the bad ones as rows for one parameterised test. Accepted
// documents go through read_ok, and the tests then look at palette, objects, steps, groups and
// tools. The last three tests call label_error, compose_placements and collect_asset_refs
// directly, without the reader. Documents are held in named variables beside the specs read from
// them, as a spec can refer back to its input.
struct Refusal {
    const char* name;
    std::string text;  // with the placeholders of support.hpp
    std::string sentence;
    // Handed to read_spec as its last argument. One row sets it to false, to show that a model's
    // paint is still checked when an unknown asset is tolerated.
    bool assets_must_resolve = true;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Refusal. Without it a failing row would be printed as raw bytes.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

// Takes finished step values joined by commas and puts them in the list unchecked, so a row can
// also pass something that is no object, such as 7.
std::string steps_doc(const std::string& steps) {
    return R"({"steps":[)" + steps + "]}";
}
// The body is the members of one step without the braces, which are added here.
std::string one_step(const std::string& body) {
    return steps_doc("{" + body + "}");
}
// The separator goes in front of each item but the first, so there is no trailing comma to make
// the JSON unreadable. A count of 0 gives an empty string.
std::string repeated(const std::string& item, std::size_t count, std::string_view between = ",") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += between;
        out += item;
    }
    return out;
}
// Ids count from 0, so the last one is count - 1: prefix n with 96 steps ends at n95, the id the
// row for the 4097th step expects in its sentence.
std::string numbered_steps(std::string_view prefix, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ",";
        out += box_step(std::string(prefix) + std::to_string(i));
    }
    return out;
}
// Nested is the comma-joined text of the inner steps and may itself hold group_step results, which
// is how the rows build deep nesting. An empty string gives a group with an empty list.
std::string group_step(std::string_view id, const std::string& nested) {
    return R"({"id":")" + std::string(id) +
           R"(","op":"add","instances":[$I],"shape":{"kind":"group","steps":[)" + nested + "]}}";
}

// A step that passes on its own, used as filler where a row or test needs an object with steps, so
// that the outcome depends on the part being tested.
const std::string ok = box_step("a");

// A box step "a" placed by the given placements (the text inside the list of instances).
std::string placed(std::string_view instances) {
    // The list brackets are added here, so a row can give one matrix, several joined by commas, or
    // 10001 copies of $I.
    return one_step(R"("id":"a","op":"add","shape":$B,"instances":[)" + std::string(instances) +
                    "]");
}

// Each row pairs one document with the single sentence it must give. Limits are probed one step
// beyond what is allowed: 33 filaments, 4097 feature ids, 65 objects, 10001 copies, a fourth group
// level. Sentences about a step start with its path through the groups, as in g1/g2/g3/x, and a
// step without an id is reported under the group that holds it.
std::vector<Refusal> refusals() {
    // Shared by the rows that leave no object with steps: an empty root, a root that is a list,
    // and objects whose steps are empty, null or absent.
    const std::string hidden = "every feature is hidden; show at least one to build the model";
    // The object form of a palette entry. The row using it has this one filament, so color 0 is
    // the sole valid index and color 1 must be refused.
    const std::string filament = R"({"id":"f","name":"F","color":"#000000"})";
    // Rows with two faults fix the order of the checks, so swapping checks in the reader breaks
    // them. An empty palette is reported before a bad feature list, a bad step in the 66th object
    // before the excess of objects, and an unknown model before its bad paint. Indices must be
    // written as whole numbers: 2.0 is refused although three features exist, and 0.0 is refused
    // as a color.
    return {
        // Palette.
        {"palette not a list", R"({"palette":{}})", "The recipe's palette is invalid."},
        {"palette entry a number", R"({"palette":[1]})", "The recipe's palette is invalid."},
        {"palette entry without color", R"({"palette":[{"id":"a","name":"A"}]})",
         "The recipe's palette is invalid."},
        {"palette name not a string", R"({"palette":[{"id":"a","name":5,"color":"#000000"}]})",
         "The recipe's palette is invalid."},
        {"palette material a number",
         R"({"palette":[{"id":"a","name":"A","color":"#000000","material":3}]})",
         "The recipe's palette is invalid."},
        {"palette array of five", R"({"palette":[["a","A","#000000",null,1]]})",
         "The recipe's palette is invalid."},
        {"palette array of two", R"({"palette":[["a","A"]]})", "The recipe's palette is invalid."},
        {"palette empty", R"({"palette":[]})", "A model needs 1 to 32 filaments."},
        {"palette of 33", R"({"palette":[)" + repeated(R"(["x","X","#000000"])", 33) + "]}",
         "A model needs 1 to 32 filaments."},
        {"palette ids repeated",
         R"({"palette":[["a","A","#000000"],["b","B","#000000"],["a","C","#FFFFFF"]]})",
         "Every filament needs its own id."},
        {"palette colour short", R"({"palette":[["a","A","#12345"]]})",
         "Filament `a` has an invalid color `#12345`; use #RRGGBB."},
        {"palette before features", R"({"palette":[],"features":5})",
         "A model needs 1 to 32 filaments."},
        // Feature ids.
        {"features not a list", R"({"features":"a"})", "The recipe's feature list is invalid."},
        {"features holding a number", R"({"features":["a",1]})",
         "The recipe's feature list is invalid."},
        {"features 4097", R"({"features":[)" + repeated(R"("f")", 4097) + "]}",
         "The recipe has too many features."},
        // Objects.
        {"objects null", R"({"objects":null,"steps":[)" + ok + "]}",
         "The recipe's objects are invalid."},
        {"objects an object", R"({"objects":{}})", "The recipe's objects are invalid."},
        {"object steps a number", R"({"objects":[{"steps":5}]})",
         "The recipe's objects are invalid."},
        {"top-level steps null", R"({"steps":null})", "The recipe's steps are invalid."},
        {"top-level steps a string", R"({"steps":"a"})", "The recipe's steps are invalid."},
        {"no objects or steps", R"({})", hidden},
        {"root not an object", R"([1,2])", hidden},
        {"objects without steps", R"({"objects":[{"steps":[]},{"steps":null},{}]})", hidden},
        {"65 objects", R"({"objects":[)" + repeated(R"({"steps":[)" + ok + "]}", 65) + "]}",
         "A model can have at most 64 print objects."},
        {"step failure before object count",
         R"({"objects":[)" + repeated(R"({"steps":[)" + ok + "]}", 65) +
             R"(,{"steps":[{"id":"late"}]}]})",
         "late: the feature has no operation"},
        // Steps: identity and operation.
        {"step without id", steps_doc(R"({"op":"add"})"), "a feature has no id"},
        {"step id empty", one_step(R"("id":"","op":"add")"), "a feature has no id"},
        {"step id a number", one_step(R"("id":5,"op":"add")"), "a feature has no id"},
        {"step not an object", steps_doc("7"), "a feature has no id"},
        {"step without op", one_step(R"("id":"a")"), "a: the feature has no operation"},
        {"step op a number", one_step(R"("id":"a","op":1)"), "a: the feature has no operation"},
        {"step op unknown", one_step(R"("id":"a","op":"glue")"), "a: unsupported operation glue"},
        {"step op in capitals", one_step(R"("id":"a","op":"Add")"), "a: unsupported operation Add"},
        // Feature index and colour.
        {"feature written 2.0",
         R"({"features":["x","y","z"],"steps":[)" + box_step("a", R"("feature":2.0)") + "]}",
         "a: the feature isn't in the recipe's feature list"},
        {"feature out of range",
         R"({"features":["x","y","z"],"steps":[)" + box_step("a", R"("feature":3)") + "]}",
         "a: the feature isn't in the recipe's feature list"},
        {"feature negative", steps_doc(box_step("a", R"("feature":-1)")),
         "a: the feature isn't in the recipe's feature list"},
        {"feature a string", steps_doc(box_step("a", R"("feature":"0")")),
         "a: the feature isn't in the recipe's feature list"},
        {"color out of the palette", steps_doc(box_step("a", R"("color":1)")),
         "a: the feature's color isn't in the palette"},
        {"color 0 written 0.0", steps_doc(box_step("a", R"("color":0.0)")),
         "a: the feature's color isn't in the palette"},
        {"color on a cut still checked",
         steps_doc(ok + R"(,{"id":"c","op":"cut","color":4,"instances":[$I],"shape":$B})"),
         "c: the feature's color isn't in the palette"},
        // Blend settings.
        {"blend without voxel", one_step(R"("id":"b","op":"blend","smooth":1)"),
         "b: voxel must be a number"},
        {"blend voxel a string", one_step(R"("id":"b","op":"blend","voxel":"1","smooth":1)"),
         "b: voxel must be a number"},
        {"blend without smooth", one_step(R"("id":"b","op":"blend","voxel":1)"),
         "b: smooth must be a number"},
        {"blend smooth null", one_step(R"("id":"b","op":"blend","voxel":1,"smooth":null)"),
         "b: smooth must be a number"},
        {"blend smooth 30.5", one_step(R"("id":"b","op":"blend","voxel":1,"smooth":30.5)"),
         "b: blend smooth must be between 0 and 30"},
        {"blend smooth negative", one_step(R"("id":"b","op":"blend","voxel":1,"smooth":-0.1)"),
         "b: blend smooth must be between 0 and 30"},
        // Instances and placements.
        {"no instances", one_step(R"("id":"a","op":"add","shape":$B)"),
         "a: the feature has no placement"},
        {"instances an object", one_step(R"("id":"a","op":"add","instances":{},"shape":$B)"),
         "a: the feature has no placement"},
        {"instances empty", one_step(R"("id":"a","op":"add","instances":[],"shape":$B)"),
         "a: a feature needs 1 to 10000 copies"},
        {"instances 10001", placed(repeated("$I", 10001)), "a: a feature needs 1 to 10000 copies"},
        {"placement of 15", placed("[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]"),
         "a: the feature's placement is invalid"},
        {"placement holding a string", placed("[1,0,0,0,0,1,0,0,0,0,1,\"0\",0,0,0,1]"),
         "a: the feature's placement is invalid"},
        {"placement element 1000001", placed("[1,0,0,1000001,0,1,0,0,0,0,1,0,0,0,0,1]"),
         "a: the feature's placement is invalid"},
        {"placement last row off by 2e-9", placed("[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1.000000002]"),
         "a: the feature's placement is invalid"},
        {"placement with perspective", placed("[1,0,0,0,0,1,0,0,0,0,1,0,0.5,0,0,1]"),
         "a: the feature's placement is invalid"},
        {"placement scaled to zero on y", placed("[1,0,0,0,0,0,0,0,0,0,1,0,0,0,0,1]"),
         "a: the feature's placement squashes it flat"},
        {"second placement bad", placed("$I,[2,0,0,0,0,2,0,0,0,0,0,0,0,0,0,1]"),
         "a: the feature's placement squashes it flat"},
        // Shapes.
        {"no shape", one_step(R"("id":"a","op":"add","instances":[$I])"),
         "a: the feature has no shape"},
        {"shape a list", one_step(R"("id":"a","op":"add","instances":[$I],"shape":[])"),
         "a: the feature has no shape"},
        {"group without steps",
         one_step(R"("id":"g","op":"add","instances":[$I],"shape":{"kind":"group"})"),
         "g: the group has no features"},
        {"group with empty steps", steps_doc(group_step("g", "")), "g: the group has no features"},
        {"groups four deep",
         steps_doc(group_step("g1", group_step("g2", group_step("g3", group_step("g4", ok))))),
         "g1/g2/g3/g4: groups are nested too deeply"},
        {"failure three groups deep",
         steps_doc(group_step("g1", group_step("g2", group_step("g3", R"({"id":"x"})")))),
         "g1/g2/g3/x: the feature has no operation"},
        {"nested step without id", steps_doc(group_step("g1", group_step("g2", R"({"op":"add"})"))),
         "g1/g2: a feature has no id"},
        {"outline without asset",
         one_step(R"("id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":3})"),
         "p: the imported outline has no id"},
        {"outline missing",
         one_step(
             R"("id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":"gone"})"),
         "p: The recipe uses imported outline `gone`, which isn't in this project. Use a profile "
         "listed by get_model."},
        {"model without asset",
         one_step(R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh"})"),
         "m: the imported model has no id"},
        {"model missing",
         one_step(R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"gone"})"),
         "m: The recipe uses imported model `gone`, which isn't in this project. Use an asset "
         "listed by get_model."},
        {"model paint out of the palette",
         one_step(
             R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","paint":[0,1]})"),
         "m: the imported model's paint isn't in the palette"},
        {"model paint negative",
         one_step(
             R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","paint":[-1]})"),
         "m: the imported model's paint isn't in the palette"},
        {"model paint a string",
         one_step(
             R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","paint":"0"})"),
         "m: the imported model's paint is invalid"},
        {"missing model checked before paint",
         one_step(
             R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"gone","paint":"0"})"),
         "m: The recipe uses imported model `gone`, which isn't in this project. Use an asset "
         "listed by get_model."},
        {"unresolved model still needs valid paint",
         one_step(
             R"("id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"gone","paint":"0"})"),
         "m: the imported model's paint is invalid", false},
        // Step count over objects and groups: 4000 + the group + 96 nested = 4097.
        {"4097th step",
         R"({"objects":[{"steps":[)" + numbered_steps("s", 4000) + R"(]},{"steps":[)" +
             group_step("g", numbered_steps("n", 96)) + "]}]}",
         "g/n95: the recipe has too many features"},
        {"filament palette used",
         R"({"palette":[)" + filament + R"(],"steps":[)" + box_step("a", R"("color":1)") + "]}",
         "a: the feature's color isn't in the palette"},
    };
}

// Has no fixture state; the row arrives through GetParam.
class SpecRefusals : public testing::TestWithParam<Refusal> {};

// Compares the whole sentence, so a changed word, label or punctuation mark in the reader fails
// the row.
TEST_P(SpecRefusals, GiveTheirSentence) {
    const Refusal& row = GetParam();
    const json::Value doc = parse(row.text);
    auto spec = read_spec(doc, test_assets(), test_seeds, row.assets_must_resolve);
    // Has to stop the test here, because an error can be read only from a failed result.
    ASSERT_FALSE(spec) << "read without failure";
    EXPECT_EQ(spec.error(), row.sentence);
}

// Makes one test out of each row, so a failing row does not hide the ones after it.
INSTANTIATE_TEST_SUITE_P(Reader, SpecRefusals, testing::ValuesIn(refusals()), RowName{});

// Reads a document that is expected to pass. It returns a value, which rules out the ASSERT
// macros, so after a failure the test goes on with an empty KernelSpec. Callers therefore check
// sizes with ASSERT_EQ or use at(), which throws, before they index into the result.
KernelSpec read_ok(const json::Value& doc, bool must_resolve = true) {
    auto spec = read_spec(doc, test_assets(), test_seeds, must_resolve);
    // The streamed part runs only when the expectation fails, so error() is not touched on a good
    // result.
    EXPECT_TRUE(spec) << spec.error();
    return spec ? std::move(*spec) : KernelSpec{};
}

TEST(SpecRead, DocumentDefaults) {
    // Null counts as absent for palette and features, unlike for steps and objects, where the
    // refusal rows expect a sentence.
    const json::Value doc = parse(R"({"palette":null,"features":null,"steps":[)" + ok + "]}");
    KernelSpec spec = read_ok(doc);
    // Without a palette the model gets exactly one filament, the main one, so color 0 is valid
    // even in a recipe that names no colors.
    EXPECT_EQ(spec.palette, std::vector<model::Filament>{model::Filament::main()});
    EXPECT_TRUE(spec.feature_ids.empty());
    ASSERT_EQ(spec.objects.size(), 1u);
    // Top-level steps are wrapped into a single object, which takes the default name.
    EXPECT_EQ(spec.objects[0].name, "Model");
}

TEST(SpecRead, PaletteForms) {
    // Covers an object with an unknown key, which is ignored, a list of three, a list of four
    // whose last item is the material, and an object with a null material.
    const json::Value doc = parse(
        R"({"palette":[{"id":"a","name":"A","color":"#00ff00","extra":1},["b","B","#000000"],)"
        R"(["c","C","#FFFFFF","PLA"],{"id":"d","name":"D","color":"#111111","material":null}],)"
        R"("steps":[)" +
        ok + "]}");
    KernelSpec spec = read_ok(doc);
    ASSERT_EQ(spec.palette.size(), 4u);
    // The color keeps its lower-case digits: it is checked for its form but not rewritten.
    EXPECT_EQ(spec.palette[0], (model::Filament{"a", "A", "#00ff00", std::nullopt}));
    EXPECT_EQ(spec.palette[1], (model::Filament{"b", "B", "#000000", std::nullopt}));
    EXPECT_EQ(spec.palette[2], (model::Filament{"c", "C", "#FFFFFF", "PLA"}));
    EXPECT_EQ(spec.palette[3].material, std::nullopt);
}

TEST(SpecRead, ObjectsNamesAndDropping) {
    // The \n sits in a raw string, so it reaches the parser as a JSON escape and becomes a real
    // line break in the name. The first three objects test naming; the fourth has no steps and
    // must be dropped.
    std::string objects = R"({"name":"  Lid \n","steps":[)" + ok + R"(]},{"name":"   ","steps":[)" +
                          ok + R"(]},{"name":7,"steps":[)" + ok + R"(]},{"name":"Empty"})";
    // Brings the list to 3 + 1 + 61 = 65 entries. That passes the limit of 64 only if the entry
    // without steps is dropped before the objects are counted.
    for (int i = 0; i < 61; ++i) objects += R"(,{"steps":[)" + ok + "]}";
    const json::Value doc = parse(R"({"objects":[)" + objects + "]}");
    // 65 entries of which one has no steps: the 64 others remain.
    KernelSpec spec = read_ok(doc);
    ASSERT_EQ(spec.objects.size(), 64u);
    // Blanks and line breaks around a name are trimmed. A name that is blank after trimming, or is
    // no string, falls back to the default in the next two checks.
    EXPECT_EQ(spec.objects[0].name, "Lid");
    EXPECT_EQ(spec.objects[1].name, "Model");
    EXPECT_EQ(spec.objects[2].name, "Model");
    // Top-level `steps` is not read when `objects` is present.
    const json::Value both =
        parse(R"({"objects":[{"name":"A","steps":[)" + ok + R"(]}],"steps":"ignored"})");
    // Here steps is a string, which would be refused if it were read.
    EXPECT_EQ(read_ok(both).objects.at(0).name, "A");
}

TEST(SpecRead, StepFields) {
    // One step for each operation plus a second blend. The first blend gives its instances as a
    // string, which would be refused on an add but is left unread here.
    const json::Value doc = parse(
        R"({"palette":[["a","A","#000000"],["b","B","#000000"]],"features":["x","y","z"],"steps":[)" +
        box_step("add", R"("feature":2,"color":1)") + "," +
        R"({"id":"cut","op":"cut","color":1,"instances":[$I],"shape":$B},)"
        R"({"id":"int","op":"intersect","instances":[$I],"shape":$B},)"
        R"({"id":"paint","op":"paint","instances":[$I],"shape":$B},)"
        R"({"id":"blend","op":"blend","voxel":0,"smooth":2.5,"color":1,"instances":"ignored"},)"
        R"({"id":"blend2","op":"blend","voxel":0.5,"smooth":30}]})");
    KernelSpec spec = read_ok(doc);
    const auto& steps = spec.objects.at(0).steps;
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].id, "add");
    // The highest valid index for three features; the refusal rows show that 3 is out of range.
    EXPECT_EQ(steps[0].feature, 2);
    EXPECT_TRUE(steps[0].has_color);
    EXPECT_EQ(steps[0].color, 1);
    EXPECT_EQ(steps[1].op, Op::Cut);
    EXPECT_FALSE(steps[1].has_color);  // checked against the palette, then dropped
    EXPECT_FALSE(steps[2].has_color);
    // A paint step without a color gets color 0 and counts as having one, whereas the second
    // blend, also without a color, stays uncolored.
    EXPECT_TRUE(steps[3].has_color);
    EXPECT_EQ(steps[3].color, 0);
    // A step that names no feature carries no_index, so later code must test for it before using
    // the value as an index.
    EXPECT_EQ(steps[3].feature, no_index);
    EXPECT_EQ(steps[4].kind, StepKind::Blend);
    // Smoothing is stored as a whole number and 2.5 becomes 3, so the fraction is neither cut off
    // nor rounded to even. Voxel keeps its fraction and may be 0.
    EXPECT_EQ(steps[4].smoothing, 3u);
    EXPECT_EQ(steps[4].voxel, 0.0);
    EXPECT_TRUE(steps[4].instances.empty());
    EXPECT_TRUE(steps[4].has_color);
    // 30 is still allowed; the refusal rows show 30.5 failing.
    EXPECT_EQ(steps[5].smoothing, 30u);
    EXPECT_FALSE(steps[5].has_color);
    // Holds one entry for each step, in step order, with no_index where the step names no feature,
    // so positions line up with the steps.
    EXPECT_EQ(spec.objects[0].feature_refs,
              (std::vector<std::uint16_t>{2, no_index, no_index, no_index, no_index, no_index}));
}

TEST(SpecRead, PlacementsStoredByColumn) {
    // The matrix is written row by row with a different prime in each place, so a swapped element
    // shows up. Its last element is off by 5e-10 and passes, while the refusal row with 2e-9
    // fails: the last row is compared with a tolerance between the two.
    const json::Value doc = parse(
        R"({"steps":[{"id":"a","op":"add","shape":$B,"instances":[[2,3,5,7,11,13,17,19,23,29,31,37,0,0,0,1.0000000005]]}]})");
    KernelSpec spec = read_ok(doc);
    const auto& m = spec.objects.at(0).steps.at(0).instances.at(0).m;
    // The last row is dropped and the rest turned: the element in row r and column c moves from
    // place 4r + c to 3c + r. The x offset 7, at place 3 of the input, lands at place 9, and the
    // offsets 7, 19, 37 end up last.
    EXPECT_EQ(m, (std::array<double, 12>{2, 11, 23, 3, 13, 29, 5, 17, 31, 7, 19, 37}));
}

TEST(SpecRead, GroupsNestThreeDeep) {
    // The tree is a, then g1 holding g2 and z, with g2 holding g3 and g3 holding x and y. Three
    // levels are the deepest allowed; the refusal rows show a fourth failing.
    const json::Value doc = parse(
        R"({"features":["f0","f1","f2","f3"],"steps":[)" + box_step("a", R"("feature":0)") + "," +
        group_step("g1", group_step("g2", group_step("g3", box_step("x", R"("feature":3)") + "," +
                                                               box_step("y"))) +
                             "," + box_step("z", R"("feature":1)")) +
        "]}");
    KernelSpec spec = read_ok(doc);
    const auto& steps = spec.objects.at(0).steps;
    ASSERT_EQ(steps.size(), 2u);
    const Step& g1 = steps[1];
    EXPECT_EQ(g1.kind, StepKind::Group);
    // The size of a subtree includes the group itself, and nested groups count as steps too.
    EXPECT_EQ(g1.subtree_size, 6u);  // g1, g2, g3, x, y, z
    ASSERT_EQ(g1.group.steps.size(), 2u);
    // There is one key for each direct child, here g2 and z, not for each of the steps further
    // down.
    EXPECT_EQ(g1.group.prefix_keys.size(), 2u);
    // Counts g2, g3, x and y.
    EXPECT_EQ(g1.group.steps[0].subtree_size, 4u);
    EXPECT_EQ(g1.group.steps[0].group.steps[0].group.steps[1].id, "y");
    // The references run depth first, a group before its children: a, g1, g2, g3, x, y, z. With
    // the subtree sizes this lets a position be found by skipping: g1 starts at 1 and spans 6
    // entries, which ends the list at 7.
    EXPECT_EQ(spec.objects[0].feature_refs,
              (std::vector<std::uint16_t>{0, no_index, no_index, no_index, 3, no_index, 1}));
}

TEST(SpecRead, ToolSources) {
    // The asset names known and outline must exist in test_assets(), since read_ok asks for assets
    // to resolve by default.
    const json::Value doc = parse(
        R"({"palette":[["a","A","#000000"],["b","B","#000000"]],"steps":[)"
        R"({"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","paint":[1,0]}},)"
        R"({"id":"n","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","paint":null}},)"
        R"({"id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":"outline","height":2}},)"
        R"({"id":"s","op":"add","instances":[$I],"shape":{"kind":7}}]})");
    KernelSpec spec = read_ok(doc);
    const auto& steps = spec.objects.at(0).steps;
    const auto& model = std::get<ModelSource>(steps[0].tool);
    EXPECT_EQ(model.asset, "known");
    // Paint keeps the order of the document, as its entries are palette indices and not a set.
    EXPECT_EQ(model.paint, (std::vector<std::uint16_t>{1, 0}));
    // Null paint means no paint, which is kept apart from a list of indices.
    EXPECT_EQ(std::get<ModelSource>(steps[1].tool).paint, std::nullopt);
    const auto& outline = std::get<OutlineSource>(steps[2].tool);
    EXPECT_EQ(outline.asset, "outline");
    // The source keeps the shape as found in the document, with members such as height left for a
    // later reader.
    EXPECT_EQ(outline.shape, doc.find("steps")->as_array()[2].find("shape"));
    // A kind that is not a string is an inline shape: the shape reader refuses it later.
    EXPECT_TRUE(std::holds_alternative<ShapeSource>(steps[3].tool));
}

TEST(SpecRead, UnresolvedAssetsReadWithoutAFingerprint) {
    const std::string text =
        R"({"steps":[{"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"gone"}},)"
        R"({"id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":"away"}}]})";
    const json::Value doc = parse(text);
    // With false, the unknown names are accepted; the refusal rows expect a sentence for the same
    // kind of step when assets must resolve.
    KernelSpec spec = read_ok(doc, false);
    // With every asset unresolved the keys equal those of assets whose fingerprint is all ones.
    LoadedAssets all_ones;
    // The asset pointer is null and just the fingerprint is given, which is enough for read_spec
    // to read the step and form its keys.
    all_ones.models.emplace("gone", LoadedAsset<ImportedModel>{nullptr, unresolved_fingerprint});
    all_ones.outlines.emplace("away", LoadedAsset<Outline>{nullptr, unresolved_fingerprint});
    auto resolved = read_spec(doc, all_ones, test_seeds, true);
    ASSERT_TRUE(resolved) << resolved.error();
    // Equal keys show that an unresolved asset is keyed by unresolved_fingerprint.
    EXPECT_EQ(spec.objects[0].prefix_keys, resolved->objects[0].prefix_keys);
}

TEST(SpecRead, LabelRule) {
    EXPECT_EQ(label_error("a", "x"), "a: x");
    // A message that already starts with the path and a slash keeps its label, so an error passed
    // up through nested groups is not labelled twice.
    EXPECT_EQ(label_error("g", "g/x: y"), "g/x: y");
    // Sharing the first letters is not enough: gx is another id than g, so the slash has to be
    // part of the comparison.
    EXPECT_EQ(label_error("g", "gx: y"), "g: gx: y");
    // This sentence passes through without a label, whatever the path.
    EXPECT_EQ(label_error("g/h", "Edit cancelled."), "Edit cancelled.");
    EXPECT_EQ(label_error("g", "g/"), "g/");
}

TEST(SpecRead, ComposePlacementsAppliesTheChildFirst) {
    // Parent: quarter turn about z, then +10 in x. Child: +1 in x.
    PlacementMatrix parent{{0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0}};
    // Both matrices are stored by column, with the offset in the last three places.
    PlacementMatrix child{{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}};
    // The child's offset (1, 0, 0) turns into (0, 1, 0), and adding the parent's (10, 0, 0) gives
    // (10, 1, 0).
    const PlacementMatrix both = compose_placements(parent, child);
    // The child's +x becomes +y after the turn.
    EXPECT_EQ(both.m, (std::array<double, 12>{0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 1, 0}));
    // In the other order the offset is added after the turn, 10 + 1 = 11 in x, so swapped
    // arguments cannot go unnoticed.
    EXPECT_EQ(compose_placements(child, parent).m,
              (std::array<double, 12>{0, 1, 0, -1, 0, 0, 0, 0, 1, 11, 0, 0}));
}

TEST(SpecRead, CollectsAssetNamesInFirstSeenOrder) {
    // These steps have no id or operation and would not pass read_spec: the collector walks the
    // plain JSON. It looks below unknown keys too, as m3 under more shows, and skips an asset that
    // is no string.
    const json::Value doc =
        parse(R"({"steps":[{"shape":{"kind":"mesh","asset":"m1"}},)"
              R"({"shape":{"kind":"group","steps":[{"shape":{"kind":"profile","asset":"o1"}},)"
              R"({"shape":{"kind":"mesh","asset":"m2"}},{"shape":{"kind":"mesh","asset":"m1"}}]}},)"
              R"({"shape":{"kind":"profile","asset":"o1"}},{"kind":"mesh","asset":5},)"
              R"({"kind":"profile","asset":"o2","more":[{"kind":"mesh","asset":"m3"}]}]})");
    // Starts with a name already in the list, to show that results are appended and earlier
    // entries kept.
    std::vector<std::string> models{"m0"}, outlines;
    collect_asset_refs(doc, models, outlines);
    // m1 occurs twice in the document but is listed once, at its first place.
    EXPECT_EQ(models, (std::vector<std::string>{"m0", "m1", "m2", "m3"}));
    EXPECT_EQ(outlines, (std::vector<std::string>{"o1", "o2"}));
}

}  // namespace
}  // namespace tl::kernel::tests
