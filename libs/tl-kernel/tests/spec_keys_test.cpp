// The cache keys the reader computes: their exact bytes, what they must ignore and what they
// must not.
#include <gtest/gtest.h>

#include <ostream>

#include "support.hpp"
#include "tl-kernel/spec.hpp"

namespace tl::kernel::tests {
namespace {

// Both lists run parallel to the steps of the object read: entry i of `tool_keys` depends on step
// i's shape alone, while entry i of `prefix_keys` also depends on the steps before it. The last
// prefix key therefore stands for the whole list.
struct Keys {
    std::vector<Key128> prefix_keys;
    std::vector<Key128> tool_keys;  // of the top-level steps (zero for groups and blends)
    // Lets a test compare two readings in one EXPECT_EQ, lengths and order included.
    friend bool operator==(const Keys&, const Keys&) = default;
};

// Reads the text with `read_spec` and keeps the keys of the first object only. The defaults give
// two calls on the same text the same assets and seeds, so a test changes just the argument it is
// about.
Keys keys_of(std::string_view text, const LoadedAssets& assets = test_assets(),
             const KeySeeds& seeds = test_seeds) {
    const json::Value doc = parse(text);
    auto spec = read_spec(doc, assets, seeds, false);
    EXPECT_TRUE(spec) << spec.error();
    // EXPECT_TRUE records the failure but doesn't leave the function, and `spec` can't be
    // dereferenced without a value. The empty Keys returned here is what callers must check for
    // before they use `back()`.
    if (!spec) return {};
    Keys keys{spec->objects.at(0).prefix_keys, {}};
    for (const Step& step : spec->objects[0].steps) keys.tool_keys.push_back(step.tool_key);
    return keys;
}

// Wraps comma-joined steps in an input without palette or features; rows that need either write
// the outer object themselves.
std::string doc(std::string_view steps) {
    return R"({"steps":[)" + std::string(steps) + "]}";
}

// Two inputs and whether the keys of their last steps should agree. The flags are separate because
// a step's id, op, colour or placement changes its prefix key and leaves its tool key alone.
struct Pair {
    const char* name;
    std::string a;
    std::string b;
    bool same_prefix;
    bool same_tool;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// contents.
void PrintTo(const Pair& row, std::ostream* out) {
    *out << row.name;
}

// Both entries have the same colour value, so the "colour counts" row can differ only through the
// palette index. The trailing comma lets the text go straight before `"steps"`.
const std::string palette2 = R"("palette":[["a","A","#000000"],["b","B","#000000"]],)";

std::vector<Pair> pairs() {
    // `$I` reads as the identity placement and `$B` as a shape. In rows with several steps only
    // the last is compared: "colour dropped on a cut" looks at step c, not at the box before it.
    // Rows ending in a blend or a group expect equal tool keys whatever their settings, since
    // those keys are zero on both sides; the prefix key has to show the change.
    return {
        {"shape keys reordered",
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","size":[1,2,3],"center":true}})"),
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"center":true,"size":[1,2,3],"kind":"box"}})"),
         true, true},
        {"shape key repeated reads its last value",
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","size":1,"size":2}})"),
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","size":2}})"), true,
         true},
        {"integer and float alike",
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","size":1}})"),
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","size":1.0}})"), true,
         true},
        {"minus zero in a shape",
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","z":-0.0}})"),
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","z":0}})"), true, true},
        {"minus zero in a placement",
         doc(R"({"id":"a","op":"add","shape":$B,"instances":[[1,-0.0,0,-0.0,0,1,0,0,0,0,1,0,0,0,0,1]]})"),
         doc(R"({"id":"a","op":"add","shape":$B,"instances":[$I]})"), true, true},
        {"feature index ignored",
         R"({"features":["x","y"],"steps":[)" + box_step("a", R"("feature":0)") + "]}",
         R"({"features":["x","y"],"steps":[)" + box_step("a", R"("feature":1)") + "]}", true, true},
        {"unknown step key ignored", doc(box_step("a", R"("note":"hello")")), doc(box_step("a")),
         true, true},
        {"colour dropped on a cut",
         "{" + palette2 + R"("steps":[)" + box_step("a") +
             R"(,{"id":"c","op":"cut","color":1,"instances":[$I],"shape":$B}]})",
         "{" + palette2 + R"("steps":[)" + box_step("a") +
             R"(,{"id":"c","op":"cut","instances":[$I],"shape":$B}]})",
         true, true},
        {"default colour of an add is palette 0",
         "{" + palette2 + R"("steps":[)" + box_step("a") + "]}",
         "{" + palette2 + R"("steps":[)" + box_step("a", R"("color":0)") + "]}", true, true},
        {"colour counts", "{" + palette2 + R"("steps":[)" + box_step("a") + "]}",
         "{" + palette2 + R"("steps":[)" + box_step("a", R"("color":1)") + "]}", false, true},
        {"id counts", doc(box_step("a")), doc(box_step("b")), false, true},
        {"op counts", doc(box_step("a")),
         doc(R"({"id":"a","op":"paint","instances":[$I],"shape":$B})"), false, true},
        {"placement counts", doc(box_step("a")),
         doc(R"({"id":"a","op":"add","shape":$B,"instances":[[1,0,0,1,0,1,0,0,0,0,1,0,0,0,0,1]]})"),
         false, true},
        {"copies count", doc(box_step("a")),
         doc(R"({"id":"a","op":"add","shape":$B,"instances":[$I,$I]})"), false, true},
        {"unknown shape key counts", doc(box_step("a")),
         doc(R"({"id":"a","op":"add","instances":[$I],"shape":{"kind":"box","size":[1,2,3],"x":1}})"),
         false, false},
        {"blend settings count",
         doc(box_step("a") + R"(,{"id":"b","op":"blend","voxel":1,"smooth":2})"),
         doc(box_step("a") + R"(,{"id":"b","op":"blend","voxel":1,"smooth":3})"), false, true},
        {"blend smoothing is rounded",
         doc(box_step("a") + R"(,{"id":"b","op":"blend","voxel":1,"smooth":2.6})"),
         doc(box_step("a") + R"(,{"id":"b","op":"blend","voxel":1,"smooth":3})"), true, true},
        {"model paint present or absent",
         doc(R"({"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","paint":[]}})"),
         doc(R"({"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known"}})"),
         false, false},
        {"model settings beyond asset and paint ignored",
         doc(R"({"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known","x":1}})"),
         doc(R"({"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known"}})"),
         true, true},
        {"outline settings count",
         doc(R"({"id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":"outline","height":1}})"),
         doc(R"({"id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":"outline","height":2}})"),
         false, false},
        {"nested step counts",
         doc(R"({"id":"g","op":"add","instances":[$I],"shape":{"kind":"group","steps":[)" +
             box_step("x") + "]}}"),
         doc(R"({"id":"g","op":"add","instances":[$I],"shape":{"kind":"group","steps":[)" +
             box_step("y") + "]}}"),
         false, true},
    };
}

class KeyPairs : public ::testing::TestWithParam<Pair> {};
TEST_P(KeyPairs, AgreeOnlyWhereTheyShould) {
    const Pair& row = GetParam();
    const Keys a = keys_of(row.a), b = keys_of(row.b);
    // Stops the row if either text failed to read, because `back()` on an empty vector is
    // undefined.
    ASSERT_FALSE(a.prefix_keys.empty());
    ASSERT_FALSE(b.prefix_keys.empty());
    // Comparing the equality with the flag makes a row fail both ways: when keys that should agree
    // differ, and when keys that should differ agree.
    EXPECT_EQ(a.prefix_keys.back() == b.prefix_keys.back(), row.same_prefix);
    EXPECT_EQ(a.tool_keys.back() == b.tool_keys.back(), row.same_tool);
}
INSTANTIATE_TEST_SUITE_P(Reader, KeyPairs, ::testing::ValuesIn(pairs()), RowName{});

// Rebuilds both keys by hand, one write at a time, so a change in the order, width or value of a
// field shows up here even if all the pairs above still hold.
TEST(SpecKeys, ExactBytesOfAnInlineStep) {
    const Keys keys =
        keys_of(doc(R"({"id":"ab","op":"cut","instances":[$I],"shape":{"kind":"box"}})"));
    PairHasher tool(test_seeds);
    tool.write_u8(6);
    tool.write_u64(1);
    // Strings in an inline shape follow their length as a u64: 4 for "kind", 3 for "box". The
    // length keeps neighbouring strings from running together, as "ab" + "c" and "a" + "bc"
    // otherwise would.
    tool.write_u64(4);
    tool.write("kind");
    tool.write_u8(4);
    tool.write_u64(3);
    tool.write("box");
    EXPECT_EQ(keys.tool_keys[0], tool.finish());

    PairHasher step(test_seeds);
    step.write_u64(2);
    step.write("ab");
    step.write_u8(1);
    step.write_u32(0xFFFFFFFFu);
    // A default PlacementMatrix equals `$I`, so its numbers go in as doubles in storage order.
    for (double v : PlacementMatrix{}.m) step.write_f64(v);
    // The shape enters the step only through its finished tool key. `finish()` was already called
    // on `tool` above, so this relies on a second call giving the same key.
    step.write_key(tool.finish());
    PairHasher prefix(test_seeds);
    // The first step has no earlier prefix, so its prefix key hashes the step key alone.
    prefix.write_key(step.finish());
    EXPECT_EQ(keys.prefix_keys[0], prefix.finish());
}

// A model's tool key isn't built from its JSON members like a box's: it takes the asset's name,
// the asset's fingerprint and the paint.
TEST(SpecKeys, ExactBytesOfAModelTool) {
    const Keys keys = keys_of("{" + palette2 +
                              R"("steps":[{"id":"m","op":"add","instances":[$I],)"
                              R"("shape":{"kind":"mesh","asset":"known","paint":[1,0]}}]})");
    PairHasher tool(test_seeds);
    tool.write("mesh");
    tool.write_u64(5);
    tool.write("known");
    // The fingerprint the test assets give "known"; it ties the key to the asset's content as well
    // as its name.
    tool.write_u64(0x1234);
    // Paint [1,0] goes in as one u16 per entry, in the order given.
    tool.write_u16(1);
    tool.write_u16(0);
    tool.write_u8(1);
    EXPECT_EQ(keys.tool_keys[0], tool.finish());
}

TEST(SpecKeys, PrefixKeysChainThroughEarlierSteps) {
    const Keys ab = keys_of(doc(box_step("a") + "," + box_step("b")));
    const Keys a2b = keys_of(doc(box_step("a2") + "," + box_step("b")));
    const Keys ab2 = keys_of(doc(box_step("a") + "," + box_step("b2")));
    // Changing the second step leaves the first prefix key as it was, so work stored under it can
    // still be found.
    EXPECT_EQ(ab.prefix_keys[0], ab2.prefix_keys[0]);
    EXPECT_NE(ab.prefix_keys[1], ab2.prefix_keys[1]);
    // Step b is identical in both lists, yet its prefix key changes because the step before it
    // did.
    EXPECT_NE(ab.prefix_keys[1], a2b.prefix_keys[1]);
    // The step on its own hashes alike in both lists; only its prefix differs.
    EXPECT_EQ(ab.tool_keys[1], a2b.tool_keys[1]);
}

TEST(SpecKeys, FingerprintsReachTheToolKey) {
    const std::string text =
        doc(R"({"id":"m","op":"add","instances":[$I],"shape":{"kind":"mesh","asset":"known"}})");
    // Works on a copy, so the default assets used for the other side of each comparison keep their
    // fingerprints.
    LoadedAssets other = test_assets();
    other.models.at("known").fingerprint = 0x9999;
    EXPECT_NE(keys_of(text).tool_keys[0], keys_of(text, other).tool_keys[0]);
    const std::string profile = doc(
        R"({"id":"p","op":"add","instances":[$I],"shape":{"kind":"profile","asset":"outline"}})");
    // `other` still has the altered model too, but this text names only the outline, so the
    // outline's fingerprint alone can move the key.
    other.outlines.at("outline").fingerprint = 1;
    EXPECT_NE(keys_of(profile).tool_keys[0], keys_of(profile, other).tool_keys[0]);
}

TEST(SpecKeys, StableWithinSeedsAndDifferentAcrossThem) {
    // Both steps must have inline shapes: a group or blend has a zero tool key under any seeds,
    // and the tool key check in the loop would fail.
    const std::string text = doc(box_step("a") + "," + box_step("b"));
    EXPECT_EQ(keys_of(text), keys_of(text));
    const KeySeeds other{1, 2, 3, 4};
    const Keys a = keys_of(text), b = keys_of(text, test_assets(), other);
    for (std::size_t i = 0; i < a.prefix_keys.size(); ++i) {
        EXPECT_NE(a.prefix_keys[i], b.prefix_keys[i]);
        EXPECT_NE(a.tool_keys[i], b.tool_keys[i]);
    }
}

}  // namespace
}  // namespace tl::kernel::tests
