// Assets: ids and hashes, storing, the two listings, attachments and copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projects/assets.hpp"
#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// SHA-256 prefixes as Python's hashlib gives them (hashlib.sha256(b).hexdigest()[:16]).
TEST(AssetIds, ContentHashIsTheSha256Prefix) {
    EXPECT_EQ(content_hash(""), "e3b0c44298fc1c14");
    EXPECT_EQ(content_hash("abc"), "ba7816bf8f01cfea");
    // These 56 bytes no longer fit in one 64-byte block with the padding byte and the 8-byte
    // length, so the hash must run over a second block.
    EXPECT_EQ(content_hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "248d6a61d20638b8");
    // A million bytes take the hash through many blocks, where an error in the running length or
    // the buffering would show.
    EXPECT_EQ(content_hash(std::string(1'000'000, 'a')), "cdc76e5c9914fb92");
}

TEST(AssetIds, NewModelIdsAreMAndTenHexDigits) {
    // The ids are random, so a hundred are drawn to make a wrong digit or a short id likely to
    // show up.
    for (int i = 0; i < 100; ++i) {
        const std::string id = new_model_id();
        ASSERT_EQ(id.size(), 11u);
        EXPECT_EQ(id[0], 'm');
        // The search starts at index 1 to pass over the "m", which is no hex digit; npos means the
        // other ten characters all are.
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos) << id;
        EXPECT_TRUE(is_accepted_asset_id(id));
    }
    // Forty characters is the longest id accepted, and 41 below is refused. The other bad ids hold
    // an upper-case letter, a hyphen, path characters and a non-ASCII letter, so an accepted id
    // can't lead out of the assets folder.
    EXPECT_TRUE(is_accepted_asset_id(std::string(40, 'a')));
    for (std::string bad : {std::string(), std::string(41, 'a'), std::string("mA"), std::string("m-1"),
                            std::string("../x"), std::string("m\xc3\xa9")}) {
        EXPECT_FALSE(is_accepted_asset_id(bad)) << bad;
    }
}

struct Assets : StoreFixture {
    Project project = make_project();
    fs::path folder = store.project_folder(project.id) / "assets";

    // Builds metadata alone; the tests pass it to store_imported_model, which writes it beside the
    // model. An empty id asks the store to make one.
    Asset asset(std::string id, std::string name) {
        Asset a{};
        a.id = std::move(id);
        a.name = std::move(name);
        a.size = {1, 2, 3};
        a.triangles = 4;
        return a;
    }
    // Writes both files of a profile by hand, past the store's own code. The tests make the assets
    // folder first, either by storing a model or with create_directories.
    void profile(std::string id, std::string name) {
        write_text(folder / (id + ".profile"), "{}");
        write_text(folder / (id + ".json"),
                   R"({"id":")" + id + R"(","kind":"profile","name":")" + name +
                       R"(","size":[1,1],"contours":1,"points":4,"fill":"evenodd"})");
    }
};

TEST_F(Assets, ANewProjectHasNoFolderAndEmptyListings) {
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_THAT(collect_assets(store, project.id), IsEmpty());
    EXPECT_THAT(list_profile_assets(store, project.id), IsEmpty());
    // A malformed project id gives an empty listing too, not an error.
    EXPECT_THAT(collect_assets(store, "bad id"), IsEmpty());
}

TEST_F(Assets, StoringCreatesTheFolderGivesAnIdAndTheHash) {
    auto stored = store_imported_model(store, project.id, asset("", "bracket.stl"), small_model());
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->id.size(), 11u);
    EXPECT_EQ(stored->id[0], 'm');
    const std::string model = file_text(folder / (stored->id + ".model"));
    // The hash is taken over the bytes of the .model file as written, so it can be checked again
    // from the file alone.
    EXPECT_EQ(stored->hash, content_hash(model));
    // The exact text fixes the key order and the sizes written as floats, and shows that negative,
    // colors and parts are left out when unset while an empty notes list stays.
    EXPECT_EQ(file_text(folder / (stored->id + ".json")),
              R"({"id":")" + stored->id + R"(","name":"bracket.stl","size":[1.0,2.0,3.0],"triangles":4,"notes":[],"hash":")" +
                  *stored->hash + R"("})");
    EXPECT_EQ(read_model_asset(folder / (stored->id + ".json")).value(), *stored);
}

TEST_F(Assets, AGivenHashIsReplacedAndABadIdRefusedAfterTheFolderIsMade) {
    Asset a = asset("m1", "a");
    a.hash = "0000000000000000";
    // The caller's hash is never taken over: the store computes one from the model it writes.
    EXPECT_NE(store_imported_model(store, project.id, a, small_model())->hash, a.hash);
    fs::remove_all(folder);
    // The folder was just removed and exists again after the refusal, so the id is checked only
    // once the folder has been made. A bad project id, below, is refused with its own message.
    EXPECT_EQ(store_imported_model(store, project.id, asset("mA", "a"), small_model()).error(), "Invalid model id.");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(store_imported_model(store, "nope", asset("m1", "a"), small_model()).error(),
              "Invalid project or revision ID.");
}

TEST_F(Assets, ReadingDefaultsTheOptionalKeysAndNeedsTriangles) {
    fs::create_directories(folder);
    // The unknown key "extra" is ignored, while notes, negative, colors and parts fall back to
    // empty or false.
    write_text(folder / "m1.json", R"({"id":"m1","name":"a","size":[1,2,3],"triangles":5,"extra":1})");
    auto read = read_asset_metadata(folder / "m1.json").value();
    EXPECT_THAT(read.notes, IsEmpty());
    EXPECT_FALSE(read.negative);
    EXPECT_THAT(read.colors, IsEmpty());
    EXPECT_THAT(read.parts, IsEmpty());
    write_text(folder / "m2.json", R"({"id":"m2","name":"a","size":[1,2,3]})");
    EXPECT_THAT(read_asset_metadata(folder / "m2.json").error(), ::testing::StartsWith("missing field `triangles`"));
    // A repeated key is refused, so neither of the two values silently wins.
    write_text(folder / "m3.json", R"({"id":"m3","id":"m3","name":"a","size":[1,2,3],"triangles":1})");
    EXPECT_THAT(read_asset_metadata(folder / "m3.json").error(), ::testing::StartsWith("duplicate field `id`"));
}

TEST_F(Assets, EachListingShowsOnlyItsOwnKind) {
    ASSERT_TRUE(store_imported_model(store, project.id, asset("m1", "bracket"), small_model()).has_value());
    profile("p1", "star");
    // Neither stray file may end a listing or show up in it: one is broken JSON, the other has its
    // extension in upper case.
    write_text(folder / "broken.json", "{");
    write_text(folder / "upper.JSON", "{}");
    const auto models = collect_assets(store, project.id);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].id, "m1");
    const auto profiles = list_profile_assets(store, project.id);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].id, "p1");
}

TEST_F(Assets, ModelsSortByNameThenPartsAfterWholesThenId) {
    // m9 claims m3 and m2 as its parts, and all the chairs share one name, so only the part rule
    // and the ids can order them.
    Asset whole = asset("m9", "chair");
    whole.parts = {"m3", "m2"};
    for (Asset a : {asset("m2", "chair"), asset("m3", "chair"), whole, asset("m1", "bed"), asset("m5", "chair")}) {
        ASSERT_TRUE(store_imported_model(store, project.id, a, small_model()).has_value());
    }
    std::vector<std::string> ids;
    for (const Asset& a : collect_assets(store, project.id)) ids.push_back(a.id);
    // "bed" comes first by name. Among the chairs, m5 and m9 are nobody's parts and go by id; m3
    // and m2 follow in the order m9 lists them, which is not id order.
    EXPECT_THAT(ids, ElementsAre("m1", "m5", "m9", "m3", "m2"));
}

TEST_F(Assets, ProfilesSortByNameThenId) {
    fs::create_directories(folder);
    profile("p2", "b");
    profile("p1", "b");
    profile("p3", "a");
    std::vector<std::string> ids;
    for (const auto& p : list_profile_assets(store, project.id)) ids.push_back(p.id);
    // p3 leads by its name "a"; p1 and p2 share the name "b" and fall back to id order.
    EXPECT_THAT(ids, ElementsAre("p3", "p1", "p2"));
}

TEST_F(Assets, AttachmentsLoadEveryPartInOrderAndNameTheFirstMissingOne) {
    Asset whole = asset("m9", "chair");
    whole.parts = {"m1", "m2", "m3"};
    for (Asset a : {asset("m1", "leg"), asset("m2", "seat"), asset("m3", "back"), whole}) {
        // Each model is named after its asset, so the object names below tell which file was
        // loaded.
        ASSERT_TRUE(store_imported_model(store, project.id, a, small_model(a.name)).has_value());
    }
    auto loaded = load_attachment(store, project.id, "m9");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    // The whole stands for its parts: three entries come back, without one for m9 itself.
    ASSERT_EQ(loaded->size(), 3u);
    EXPECT_EQ((*loaded)[1].first.id, "m2");
    EXPECT_EQ((*loaded)[1].second.objects[0].name, "seat");
    // An asset without parts loads as a list holding just itself.
    EXPECT_EQ(load_attachment(store, project.id, "m1")->size(), 1u);
    // Only the model file goes and m2.json stays, so metadata alone doesn't count as present. The
    // error names the missing part m2, not the m9 that was asked for.
    fs::remove(folder / "m2.model");
    EXPECT_EQ(load_attachment(store, project.id, "m9").error(),
              "The attached model `m2` is no longer in this project.");
    // An upper-case id is malformed and refused as invalid, unlike m7, which is well formed but
    // not there.
    EXPECT_EQ(resolve_attachment(store, project.id, "M9").error(), "Invalid model attachment.");
    EXPECT_EQ(resolve_attachment(store, project.id, "m7").error(),
              "The attached model `m7` is no longer in this project.");
    // A profile id exists in the same folder but can't be attached as a model; it reads as
    // missing.
    profile("p1", "star");
    EXPECT_EQ(resolve_attachment(store, project.id, "p1").error(),
              "The attached model `p1` is no longer in this project.");
}

TEST_F(Assets, MeshFilesAreReadWhenThereIsNoModelFile) {
    ASSERT_TRUE(store_imported_model(store, project.id, asset("m1", "a"), small_model("from model")).has_value());
    auto other = small_model("from mesh").encode().value();
    // Both files now exist for m1 with different object names, which shows that .model wins and
    // .mesh is only the fallback.
    write_text(folder / "m1.mesh", std::string(other.begin(), other.end()));
    EXPECT_EQ(read_attached_model(store, project.id, "m1")->objects[0].name, "from model");
    EXPECT_EQ(find_asset_file(folder, "m1"), folder / "m1.model");
    fs::remove(folder / "m1.model");
    EXPECT_EQ(read_attached_model(store, project.id, "m1")->objects[0].name, "from mesh");
    EXPECT_EQ(find_asset_file(folder, "m1"), folder / "m1.mesh");
    fs::create_directory(folder / "m2.model");  // a folder is not a model file
    EXPECT_FALSE(find_asset_file(folder, "m2").has_value());
}

TEST_F(Assets, TheAgentsSummaryDropsOnlyTheHash) {
    Asset a = asset("m1", "a");
    a.hash = "abc";
    a.negative = true;
    // negative is written because it is true; the hash is left out although it was set.
    EXPECT_EQ(tl::json::write(model_asset_summary(a)),
              R"({"id":"m1","name":"a","size":[1.0,2.0,3.0],"triangles":4,"notes":[],"negative":true})");
}

// Adds a second, empty project as the destination; the inherited one is the source.
struct Copies : Assets {
    Project other = make_project("Other");
    fs::path other_folder = store.project_folder(other.id) / "assets";
};

TEST_F(Copies, CopiesOnceSkipsWhatTheDestinationHasAndNothingWithinOneProject) {
    ASSERT_TRUE(store_imported_model(store, project.id, asset("m1", "a"), small_model()).has_value());
    ASSERT_TRUE(store_imported_model(store, project.id, asset("m2", "b"), small_model()).has_value());
    profile("p1", "star");
    // m1 is asked for twice but copied and reported once; the result lists what was copied, in the
    // order asked.
    auto copied = copy_project_assets(store, project.id, other.id, {"m1", "m1", "p1"});
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_THAT(*copied, ElementsAre("m1", "p1"));
    EXPECT_EQ(file_text(other_folder / "m1.model"), file_text(folder / "m1.model"));
    EXPECT_EQ(file_text(other_folder / "m1.json"), file_text(folder / "m1.json"));
    EXPECT_EQ(file_text(other_folder / "p1.profile"), "{}");
    // m1 is already at the destination from the first copy, so only m2 is reported.
    EXPECT_THAT(*copy_project_assets(store, project.id, other.id, {"m1", "m2"}), ElementsAre("m2"));
    // Source and destination are the same project, so there is nothing to copy and no error.
    EXPECT_THAT(*copy_project_assets(store, project.id, project.id, {"m1"}), IsEmpty());
    EXPECT_THAT(names_starting(other_folder, "."), IsEmpty());
}

TEST_F(Copies, RefusalsKeepWhatWasCopiedBefore) {
    ASSERT_TRUE(store_imported_model(store, project.id, asset("m1", "a"), small_model()).has_value());
    // Ids are handled one after another: m1 is copied before "BAD" is refused, and that copy isn't
    // undone.
    EXPECT_EQ(copy_project_assets(store, project.id, other.id, {"m1", "BAD"}).error(), "Invalid model id.");
    EXPECT_TRUE(fs::exists(other_folder / "m1.json"));
    EXPECT_EQ(copy_project_assets(store, project.id, other.id, {"m5"}).error(),
              "The model `m5` is no longer in the project it was copied from.");
    // A model file without its .json counts as missing, the same as m5, which has no files at all.
    write_text(folder / "m6.model", "x");
    EXPECT_EQ(copy_project_assets(store, project.id, other.id, {"m6"}).error(),
              "The model `m6` is no longer in the project it was copied from.");
    // A fresh identifier is well formed but names no project; "x" below fails earlier, on its
    // form.
    EXPECT_EQ(copy_project_assets(store, project.id, new_identifier(), {"m1"}).error(),
              "The project to paste into no longer exists.");
    EXPECT_EQ(copy_project_assets(store, project.id, "x", {"m1"}).error(), "Invalid project or revision ID.");
}

}  // namespace
}  // namespace quillmere::projects
