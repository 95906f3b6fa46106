// An asset's description file: the written form, what reads, what is refused.
#include <gtest/gtest.h>

#include "records/project_files.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

// An asset with just the basic fields and a hash pins down which keys appear. `notes` is written
// as `[]` even when empty, while part, object, negative, colors and parts vanish when unset.
// `hash` comes after everything else.
TEST(AssetFile, OnePartNoColours) {
    Asset asset;
    asset.id = "m0123456789";
    asset.name = "bracket.stl";
    // Sizes are doubles and keep a decimal point when whole, so 10.0 is written as `10.0` and not
    // `10`.
    asset.size = {10.0, 20.5, 3.0};
    asset.triangles = 124;
    asset.hash = "00a1b2c3d4e5f607";
    EXPECT_EQ(asset.to_json(), R"({"id":"m0123456789","name":"bracket.stl","size":[10.0,20.5,3.0],)"
                               R"("triangles":124,"notes":[],"hash":"00a1b2c3d4e5f607"})");
    // There are two routes to the text, the direct writer and the value tree passed through
    // `tl::json::write`. They must agree byte for byte, so a change of key order or of an omission
    // rule in one has to be made in the other.
    EXPECT_EQ(tl::json::write(asset.to_value()), asset.to_json());
}

TEST(AssetFile, EveryKey) {
    Asset asset;
    asset.id = "ma";
    asset.name = "kit.3mf";
    asset.size = {1.0, 2.0, 3.0};
    asset.triangles = 2;
    asset.notes = {"Repaired 2 holes."};
    asset.part = "lid";
    asset.object = "Box";
    asset.negative = true;
    // The first colour has an empty material and its key is left out of the expected text. The
    // second has "PLA" and ends with `"material":"PLA"`.
    asset.colors = {Filament{"main", "Main", "#D28F61", {}},
                    Filament{"f2", "Red", "#FF0000", "PLA"}};
    asset.parts = {"ma", "mb", "mc"};
    EXPECT_EQ(asset.to_json(),
              R"({"id":"ma","name":"kit.3mf","size":[1.0,2.0,3.0],"triangles":2,)"
              R"("notes":["Repaired 2 holes."],"part":"lid","object":"Box","negative":true,)"
              R"("colors":[{"id":"main","name":"Main","color":"#D28F61"},{"id":"f2",)"
              R"("name":"Red","color":"#FF0000","material":"PLA"}],"parts":["ma","mb","mc"]})");
    const auto back = Asset::from_json(asset.to_json());
    // This has to be an ASSERT: a failed read holds an error instead of an asset, and the next
    // line dereferences the result.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, asset);
}

TEST(AssetFile, Accepts) {
    // Each row gives a name, the text read and the text expected on writing it back. The two texts
    // differ wherever reading is looser than writing: whole sizes gain `.0`, a false `negative`
    // and null optional keys drop out, and missing notes return as `[]`. The array form fills
    // fields by position in the written key order, and nine values are enough because parts and
    // hash may be missing. The count 4294967295 is 2^32 - 1, the top of the u32 range.
    const testing::Written rows[] = {
        {"required keys with whole sizes", R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0})",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":0,"notes":[]})"},
        {"negative false left out",
         R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0,"negative":false})",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":0,"notes":[]})"},
        {"unknown key ignored",
         R"({"id":"m1","kind":"mesh","name":"n","size":[1,2,3],"triangles":0})",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":0,"notes":[]})"},
        {"material null left out",
         R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0,"colors":[{"id":"a","name":"A","color":"#00FF00","material":null}]})",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":0,"notes":[],"colors":[{"id":"a","name":"A","color":"#00FF00"}]})"},
        {"colour read as given",
         R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0,"colors":[{"id":"a","name":"","color":"red"}]})",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":0,"notes":[],"colors":[{"id":"a","name":"","color":"red"}]})"},
        {"nulls for part, object and hash",
         R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0,"part":null,"object":null,"hash":null})",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":0,"notes":[]})"},
        {"array forms", R"(["m1","n",[1,2,3],4,["x"],null,null,false,[["a","A","#000000"]]])",
         R"({"id":"m1","name":"n","size":[1.0,2.0,3.0],"triangles":4,"notes":["x"],"colors":[{"id":"a","name":"A","color":"#000000"}]})"},
        {"largest triangle count",
         R"({"id":"m1","name":"n","size":[0,0,0],"triangles":4294967295})",
         R"({"id":"m1","name":"n","size":[0.0,0.0,0.0],"triangles":4294967295,"notes":[]})"},
    };
    // The writer lambda is generic, so it takes whatever type the helper hands it from a
    // successful read.
    testing::expect_written(
        rows, [](std::string_view b) { return Asset::from_json(b); },
        [](const auto& r) { return r.to_json(); });
}

// Messages are compared with their positions, so wording and the point of detection are both
// fixed. A wrong value is reported at its last character: in `{"negative":null}` the null fills
// columns 13 to 16, giving 16. A missing key is found at the closing brace, and a duplicate at the
// closing quote of the second key, before its value is read.
TEST(AssetFile, Refusals) {
    // Missing keys are looked for in field order, so an object lacking both id and name complains
    // about id. Null is refused for size, notes, id and negative, though part, object and hash
    // accept it. A colour is stricter than the asset around it: an unknown key such as `hex` is an
    // error there, while the asset skips one.
    const testing::Refusal rows[] = {
        {"no triangles", R"({"id":"m1","name":"n","size":[1,2,3]})",
         "missing field `triangles` at line 1 column 37"},
        {"no id and no name names id", R"({"size":[1,2,3],"triangles":0})",
         "missing field `id` at line 1 column 30"},
        {"negative null", R"({"negative":null})",
         "invalid type: null, expected a boolean at line 1 column 16"},
        {"size of two", R"({"size":[10,20]})",
         "invalid length 2, expected an array of length 3 at line 1 column 15"},
        {"size null", R"({"size":null})",
         "invalid type: null, expected an array of length 3 at line 1 column 12"},
        {"triangles 12.5", R"({"triangles":12.5})",
         "invalid type: floating point `12.5`, expected u32 at line 1 column 17"},
        {"triangles negative", R"({"triangles":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 15"},
        {"notes null", R"({"notes":null})",
         "invalid type: null, expected a sequence at line 1 column 13"},
        {"id null", R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {"unknown key in a colour",
         R"({"colors":[{"id":"a","name":"A","color":"#000000","hex":1}]})",
         "unknown field `hex`, expected one of `id`, `name`, `color`, `material` at line 1 column "
         "55"},
        {"colour without a colour", R"({"colors":[{"id":"a","name":"A"}]})",
         "missing field `color` at line 1 column 32"},
        {"colour key twice", R"({"colors":[{"id":"a","id":"b"}]})",
         "duplicate field `id` at line 1 column 25"},
        {"key twice", R"({"hash":null,"hash":"x"})", "duplicate field `hash` at line 1 column 19"},
        {"short array", R"(["m1","n",[1,2,3]])",
         "invalid length 3, expected struct Asset with 11 elements at line 1 column 18"},
        {"too many values", R"(["m1","n",[0,0,0],0,[],null,null,false,[],[],null,1])",
         "trailing characters at line 1 column 51"},
        {"a colour of two values", R"({"colors":[["a","A"]]})",
         "invalid length 2, expected struct Filament with 4 elements at line 1 column 20"},
        {"text after", R"({"id":"m1","name":"n","size":[1,2,3],"triangles":0}])",
         "trailing characters at line 1 column 52"},
        {"a string", R"("m1")",
         "invalid type: string \"m1\", expected struct Asset at line 1 column 4"},
    };
    testing::expect_refusals(rows, [](std::string_view b) { return Asset::from_json(b); });
}

}  // namespace
}  // namespace quillmere::records
