// Whole kernel inputs of a few recipes, byte for byte, each read back by the kernel's
// own reader of inputs.
#include <ostream>

#include "compile_support.hpp"
#include "tl-kernel/spec.hpp"

namespace quillmere::recipe::testing {
namespace {

// Compiles whole recipes to the kernel's input text, compares that text byte for byte, and then
// has the kernel's reader take in the same text. A case carries the recipe, the exact JSON
// expected from it, and a one-line summary of what the reader makes of that JSON. The test writes
// the compiled value out, parses it again and passes the parsed copy to the summary function,
// which walks objects and steps and enters nested groups by recursion. A refusal by the reader is
// an expected result too, because its message takes the place of the summary.
struct GoldenCase {
    // Only labels the case in test output; nothing is compared with it.
    std::string name;
    // Key order and white space are free here, unlike in the expected text, which must match to
    // the byte.
    std::string recipe;
    std::string spec;       // compact JSON
    std::string read_back;  // what the kernel reads: objects with their step counts, or its message
};
// GoogleTest finds this function through the argument's namespace, so it must stay beside
// GoldenCase. Printing the name alone keeps the long JSON strings out of the test's output.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

// The kernel's view of an input: palette size, feature ids, and per object its name,
// its steps' ids with op, colour and feature index, and each step's placement count.
std::string kernel_reading(const tl::json::Value& spec) {
    // The summary prints nothing derived from the seeds, so any change to them that leaves the
    // read successful leaves the expected strings alone.
    const tl::kernel::KeySeeds seeds{1, 2, 3, 4};
    // No assets are supplied, which suits this table: its recipes use no shape that names one.
    const auto read = tl::kernel::read_spec(spec, tl::kernel::LoadedAssets{}, seeds, true);
    // The reader's message becomes the whole summary. The row with every feature hidden relies on
    // this: it compiles to an empty object list, and the refusal comes from the kernel.
    if (!read) return read.error();
    // The word stays plural for a single colour, so the expected strings say "1 filaments".
    std::string out = std::to_string(read->palette.size()) + " filaments; ids";
    for (const auto& id : read->feature_ids) out += " " + id;
    // A std::function is used because the lambda calls itself for nested groups, and an auto
    // variable can't be named in its own initializer. It captures `out` and itself by reference,
    // so it must not outlive this call.
    std::function<void(const std::vector<tl::kernel::Step>&)> steps =
        [&](const std::vector<tl::kernel::Step>& list) {
            for (const auto& s : list) {
                out += " " + std::string(s.id) + ":" + std::string(tl::kernel::op_name(s.op));
                // Steps without a colour skip this part: the cut in the cup reads "hollow:cut f1
                // x1", while the painted label reads "label:paint c1 f3 x1".
                if (s.has_color) out += " c" + std::to_string(s.color);
                // The feature number is an index into the id list printed at the front. The count
                // shows how far patterns and mirrors multiplied a step: a 2 by 1 grid gives x2,
                // and a blend, which has no placements, gives x0.
                out += " f" + std::to_string(s.feature) + " x" + std::to_string(s.instances.size());
                // Members follow their group's own entry in braces, as in "grip:add c1 f3 x1 {
                // ball:add c1 f4 x1 }", so the string shows the nesting depth as well as the
                // order.
                if (s.kind == tl::kernel::StepKind::Group) {
                    out += " {";
                    steps(s.group.steps);
                    out += " }";
                }
            }
        };
    for (const auto& object : read->objects) {
        out += "; " + object.name + ":";
        steps(object.steps);
    }
    return out;
}

class GoldenSpecs : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenSpecs, ByteForByteAndReadByTheKernel) {
    const GoldenCase& c = GetParam();
    auto spec = compile_text(c.recipe);
    // Stops here on a refusal, since the lines below dereference the result; the compiler's
    // message is printed.
    ASSERT_TRUE(spec) << spec.error();
    // Comparing text rather than values also fixes the key order and the form of numbers: a radius
    // is written 15.0, but the sides of a pyramid are written 4.
    EXPECT_EQ(tl::json::write(*spec), c.spec);
    // The kernel reads the text, as a build hands it over.
    auto parsed = tl::json::parse(tl::json::write(*spec));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(kernel_reading(*parsed), c.read_back);
}

// In the cup, w is 30 and wall is 2, so the radii are 15 and 13, and the label's y is 30 * -0.5 =
// -15. Placements are 4 by 4 matrices by rows, with the shift fourth in a row;
// 6.123233995736766e-17 is the rounded cosine of 90 degrees. Mirroring the slot at x = 5 adds a
// copy at -5 with a first entry of -1. In the third case hidden `knob` takes no feature number,
// members get the colour of `lid` even where `top` names another, and `stand` opens a second
// object.
INSTANTIATE_TEST_SUITE_P(
    Table, GoldenSpecs,
    ::testing::Values(
        GoldenCase{
            "cup",
            R"({"version":3,"title":" Cup ","parameters":[
                {"id":"w","label":"Width","value":30,"min":10,"max":80},
                {"id":"wall","label":"Wall","value":2,"min":1,"max":5}],
              "palette":[{"id":"glaze","name":"Glaze","color":"#3366CC"},
                         {"id":"ink","name":"Ink","color":"#111111","material":"PLA"}],
              "features":[
                {"id":"body","op":"add","color":"glaze","shape":{"kind":"cylinder","radius":"w/2",
                  "height":40,"segments":64,"edges":{"bottom":{"kind":"chamfer","size":1}}}},
                {"id":"hollow","op":"cut","at":[0,0,"wall"],
                  "shape":{"kind":"cylinder","radius":"w/2 - wall","height":40}},
                {"id":"handle","op":"add","at":["w/2",0,20],"rotate":[90,0,0],
                  "shape":{"kind":"torus","major":8,"minor":2}},
                {"id":"label","op":"paint","color":"ink","at":[0,{"param":"w","scale":-0.5},15],
                  "shape":{"kind":"box","size":[10,1,5]}}]})",
            R"({"palette":[{"id":"glaze","name":"Glaze","color":"#3366CC"},{"id":"ink","name":"Ink","color":"#111111","material":"PLA"}],)"
            R"("features":["body","hollow","handle","label"],"objects":[{"name":"Cup","steps":[)"
            R"({"id":"body","feature":0,"op":"add","shape":{"kind":"cylinder","radius":15.0,"height":40.0,"segments":64.0,"edges":{"bottom":{"kind":"chamfer","size":1.0}}},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0},)"
            R"({"id":"hollow","feature":1,"op":"cut","shape":{"kind":"cylinder","radius":13.0,"height":40.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,2.0,0.0,0.0,0.0,1.0]]},)"
            R"({"id":"handle","feature":2,"op":"add","shape":{"kind":"torus","major":8.0,"minor":2.0},)"
            R"("instances":[[1.0,0.0,0.0,15.0,0.0,6.123233995736766e-17,-1.0,0.0,0.0,1.0,6.123233995736766e-17,20.0,0.0,0.0,0.0,1.0]],"color":0},)"
            R"({"id":"label","feature":3,"op":"paint","shape":{"kind":"box","size":[10.0,1.0,5.0],"bevel":0.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,-15.0,0.0,0.0,1.0,15.0,0.0,0.0,0.0,1.0]],"color":1}]}]})",
            "2 filaments; ids body hollow handle label; Cup: body:add c0 f0 x1 hollow:cut f1 x1 "
            "handle:add c0 f2 x1 label:paint c1 f3 x1"},
        GoldenCase{
            "patterns and mirrors",
            R"({"title":"Pegs","features":[
                {"id":"plate","op":"add","shape":{"kind":"box","size":[40,20,2]}},
                {"id":"peg","op":"add","pattern":{"kind":"grid","count":[2,1],"step":[10,5]},
                  "shape":{"kind":"cylinder","radius":1,"height":6}},
                {"id":"slot","op":"cut","at":[5,0,0],"mirror":["x"],
                  "shape":{"kind":"wedge","size":[2,2,2]}},
                {"id":"arm","op":"add","pattern":{"kind":"polar","count":2,"angle":90},
                  "shape":{"kind":"capsule","from":[0,0,0],"to":[5,0,0],"radius":0.5}}]})",
            R"({"palette":[{"id":"main","name":"Main","color":"#D28F61"}],"features":["plate","peg","slot","arm"],)"
            R"("objects":[{"name":"Pegs","steps":[)"
            R"({"id":"plate","feature":0,"op":"add","shape":{"kind":"box","size":[40.0,20.0,2.0],"bevel":0.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0},)"
            R"({"id":"peg","feature":1,"op":"add","shape":{"kind":"cylinder","radius":1.0,"height":6.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],)"
            R"([1.0,0.0,0.0,10.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0},)"
            R"({"id":"slot","feature":2,"op":"cut","shape":{"kind":"wedge","size":[2.0,2.0,2.0]},)"
            R"("instances":[[1.0,0.0,0.0,5.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],)"
            R"([-1.0,0.0,0.0,-5.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]]},)"
            R"({"id":"arm","feature":3,"op":"add","shape":{"kind":"capsule","from":[0.0,0.0,0.0],"to":[5.0,0.0,0.0],"radius":0.5},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],)"
            R"([6.123233995736766e-17,-1.0,0.0,0.0,1.0,6.123233995736766e-17,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0}]}]})",
            "1 filaments; ids plate peg slot arm; Pegs: plate:add c0 f0 x1 peg:add c0 f1 x2 "
            "slot:cut f2 x2 arm:add c0 f3 x2"},
        GoldenCase{
            "groups, a blend and a print object",
            R"({"title":"Box","palette":[{"id":"a","name":"A","color":"#AA0000"},
                {"id":"b","name":"B","color":"#0000BB"}],"features":[
                {"id":"base","op":"add","shape":{"kind":"box","size":[10,10,4]}},
                {"id":"lid","op":"add","color":"b","at":[0,0,4],"shape":{"kind":"group","features":[
                  {"id":"top","op":"add","color":"a","shape":{"kind":"box","size":[10,10,1]}},
                  {"id":"knob","op":"add","hidden":true,"shape":{"kind":"sphere","radius":1}},
                  {"id":"grip","op":"add","shape":{"kind":"group","features":[
                    {"id":"ball","op":"add","at":[0,0,1],"shape":{"kind":"sphere","radius":2}}]}}]}},
                {"id":"soft","op":"blend","voxel":0.5,"smooth":2},
                {"id":"stand","name":" Stand ","op":"add","object":true,
                  "shape":{"kind":"pyramid","sides":4,"radius":3,"height":2}}]})",
            R"({"palette":[{"id":"a","name":"A","color":"#AA0000"},{"id":"b","name":"B","color":"#0000BB"}],)"
            R"("features":["base","lid","lid/top","lid/grip","lid/grip/ball","soft","stand"],)"
            R"("objects":[{"name":"Box","steps":[)"
            R"({"id":"base","feature":0,"op":"add","shape":{"kind":"box","size":[10.0,10.0,4.0],"bevel":0.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0},)"
            R"({"id":"lid","feature":1,"op":"add","shape":{"kind":"group","steps":[)"
            R"({"id":"top","feature":2,"op":"add","shape":{"kind":"box","size":[10.0,10.0,1.0],"bevel":0.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":1},)"
            R"({"id":"grip","feature":3,"op":"add","shape":{"kind":"group","steps":[)"
            R"({"id":"ball","feature":4,"op":"add","shape":{"kind":"sphere","radius":2.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,1.0,0.0,0.0,0.0,1.0]],"color":1}]},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":1}]},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,4.0,0.0,0.0,0.0,1.0]],"color":1},)"
            R"({"id":"soft","feature":5,"op":"blend","voxel":0.5,"smooth":2.0}]},)"
            R"({"name":"Stand","steps":[{"id":"stand","feature":6,"op":"add","shape":{"kind":"pyramid","sides":4,"radius":3.0,"height":2.0},)"
            R"("instances":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"color":0}]}]})",
            "2 filaments; ids base lid lid/top lid/grip lid/grip/ball soft stand; Box: base:add c0 "
            "f0 x1 lid:add c1 f1 x1 { top:add c1 f2 x1 grip:add c1 f3 x1 { ball:add c1 f4 x1 } } "
            "soft:blend f5 x0; Stand: stand:add c0 f6 x1"},
        GoldenCase{
            "every feature hidden",
            R"({"title":"Ghost","features":[{"id":"a","op":"add","hidden":true,
                "shape":{"kind":"sphere","radius":1}}]})",
            R"({"palette":[{"id":"main","name":"Main","color":"#D28F61"}],"features":[],"objects":[]})",
            "every feature is hidden; show at least one to build the model"}));

}  // namespace
}  // namespace quillmere::recipe::testing
