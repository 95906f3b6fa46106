// The project's assets for the kernel: files found by id, read once through the shared cache
// with its budgets, their hashes, and the loader's sentences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "asset_files.hpp"
#include "asset_hash.hpp"
#include "geometry/asset_source.hpp"
#include "tl-model/model.hpp"

namespace quillmere::geometry {
namespace {

namespace fs = std::filesystem;

class Assets : public ::testing::Test {
  protected:
    void file(const std::string& name, const std::string& bytes) { temp.write(name, bytes); }
    test_support::TempFolder temp;
    const fs::path& folder = temp.path();
    std::shared_ptr<AssetCache> cache = std::make_shared<AssetCache>();
    AssetSource source_here() { return AssetSource(folder, cache); }
};

TEST_F(Assets, MissingOrUnreadableModelsAreSentences) {
    file("broken.model", "TL02 not really");
    const AssetSource here = source_here();
    EXPECT_EQ(here.model("Upper").error(), tl::kernel::missing_model_message("Upper"));
    EXPECT_EQ(here.model("../x").error(), tl::kernel::missing_model_message("../x"));
    EXPECT_EQ(here.model("absent").error(), tl::kernel::missing_model_message("absent"));
    EXPECT_EQ(here.model(std::string(41, 'a')).error(),
              tl::kernel::missing_model_message(std::string(41, 'a')));
    const auto broken = here.model("broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("The imported model `broken` can't be read: ", 0), 0u)
        << broken.error();
    EXPECT_EQ(cache->usage().models, 0u);  // a failed load changes nothing
}

// Known answers from an outside SHA-256 (Python's hashlib and the FIPS 180-2 examples), across
// the block and padding boundaries.
TEST(Sha256Prefix, KnownAnswers) {
    const struct {
        std::string input;
        std::uint64_t prefix;
    } rows[] = {
        {"", 0xe3b0c44298fc1c14ull},
        {"abc", 0xba7816bf8f01cfeaull},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0x248d6a61d20638b8ull},
        {std::string(55, 'a'), 0x9f4390f8d30c2dd9ull},
        {std::string(56, 'a'), 0xb35439a4ac6f0948ull},
        {std::string(63, 'a'), 0x7d3e74a05d7db15bull},
        {std::string(64, 'a'), 0xffe054fe7ae0cb6dull},
        {std::string(65, 'a'), 0x635361c48bb9eab1ull},
        {std::string(1000000, 'a'), 0xcdc76e5c9914fb92ull},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sha256_prefix64(row.input), row.prefix) << row.input.size() << " bytes";
    }
}

TEST_F(Assets, AModelIsReadOnceAndSharedWithItsHash) {
    const std::string bytes = test_support::tetra_bytes();
    file("tetra.mesh", bytes);  // only the older name on disk
    const AssetSource here = source_here();
    const auto first = load_model_for_build(here, "tetra");
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->asset->parts.size(), 1u);
    EXPECT_EQ(first->asset->parts[0].mesh.triangles.size(), 4u);
    EXPECT_EQ(first->hash, sha256_prefix64(bytes));
    EXPECT_EQ(here.version("tetra"), first->hash);

    // The second load reads no file: the cache still answers once the bytes have changed.
    file("tetra.mesh", "changed on disk");
    const auto second = load_model_for_build(here, "tetra");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->asset, first->asset);
    EXPECT_EQ(cache->usage().model_triangles, 4u);
}

TEST_F(Assets, OutlinesAndTheVersionOfEither) {
    file("square.profile", R"({"contours":[[[0,0],[10,0],[10,10],[0,10]]],"fill":"nonzero"})");
    file("square.json", R"({"hash":"00000000000000ff"})");
    file("bad.profile", R"({"contours":7})");
    const AssetSource here = source_here();
    const auto square = here.outline("square");
    ASSERT_TRUE(square) << square.error();
    EXPECT_EQ((*square)->point_count(), 4u);
    EXPECT_EQ((*square)->fill, tl::kernel::FillRule::NonZero);
    EXPECT_EQ(here.version("square"), 255u);  // the outline's, once no model of that id loads
    EXPECT_EQ(here.version("nothing"), std::nullopt);
    EXPECT_EQ(here.outline("Square").error(), tl::kernel::missing_outline_message("Square"));
    EXPECT_EQ(here.outline("gone").error(), tl::kernel::missing_outline_message("gone"));
    const auto bad = here.outline("bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("The imported outline `bad` can't be read: ", 0), 0u)
        << bad.error();
}

TEST(AssetCacheBudget, EvictsTheLeastRecentlyUsedButNeverTheLast) {
    AssetCache cache;
    auto entry = [] {
        return AssetCache::ModelEntry{std::make_shared<tl::kernel::ImportedModel>(), 1};
    };
    cache.insert_model("/p/a.model", entry(), 1'000'000);
    cache.insert_model("/p/b.model", entry(), 1'000'000);
    cache.insert_model("/p/c.model", entry(), 900'000);
    ASSERT_TRUE(cache.model("/p/a.model"));              // a is now newer than b
    cache.insert_model("/p/d.model", entry(), 200'000);  // 3,100,000: b goes
    EXPECT_FALSE(cache.model("/p/b.model"));
    EXPECT_TRUE(cache.model("/p/a.model"));
    EXPECT_EQ(cache.usage().model_triangles, 2'100'000u);
    // Replacing a path keeps the counts exact.
    cache.insert_model("/p/d.model", entry(), 300'000);
    EXPECT_EQ(cache.usage().model_triangles, 2'200'000u);
    EXPECT_EQ(cache.usage().models, 3u);
    // One model above the whole budget stays, alone.
    cache.insert_model("/p/huge.model", entry(), 5'000'000);
    EXPECT_EQ(cache.usage().models, 1u);
    EXPECT_TRUE(cache.model("/p/huge.model"));
}

}  // namespace
}  // namespace quillmere::geometry
