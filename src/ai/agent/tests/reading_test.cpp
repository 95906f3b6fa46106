// The tools' argument records as the runner reads them, the array form included.
#include <gtest/gtest.h>

#include "projects/store.hpp"  // both record tables, in the order they can share a unit
#include "records/arguments.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

// In the array form values are matched by position: view, azimuth, elevation, feature, section,
// xray, saved. A shorter array leaves the rest at their defaults, and null skips an optional
// value.
TEST(ToolArguments, ArrayFormAndDefaults) {
    auto top = records::read_render_args(testing::parse(R"(["top"])"));
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(top->view, "top");
    EXPECT_FALSE(top->xray);
    auto full = records::read_render_args(
        testing::parse(R"([null, 90, 10, "lid", ["z", 2], true, false])"));
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->azimuth, 90.0);
    EXPECT_EQ(full->section->offset, 2.0);
    EXPECT_TRUE(full->xray);
    // Null is accepted for view, which is optional, but not for saved, which is a plain boolean;
    // in that row the error therefore concerns the second member. A section needs exactly two
    // elements, and too few and too many are worded differently.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"section":["z"]})", "invalid length 1, expected struct SectionArgs with 2 elements"},
        {R"({"section":["z",1,2]})", "invalid length 3, expected fewer elements in array"},
        {R"([null,null,null,1])", "invalid type: integer `1`, expected a string"},
        {R"({"view":null,"saved":null})", "invalid type: null, expected a boolean"},
    };
    for (const auto& [json, message] : refused) {
        auto args = records::read_render_args(testing::parse(json));
        ASSERT_FALSE(args) << json;
        EXPECT_EQ(args.error(), message) << json;
    }
    // The positions are recipe, changes, note. The leading null leaves recipe unset, so only
    // changes is present.
    auto build = records::read_build_args(testing::parse(R"([null, {"title":"x"}])"));
    ASSERT_TRUE(build) << build.error();
    EXPECT_TRUE(build->changes && !build->recipe && !build->note);
    EXPECT_EQ(records::read_build_args(testing::parse(R"([null,null,"n",1])")).error(),
              "invalid length 4, expected fewer elements in array");
    // A bare null is not read as empty arguments: it is neither an object nor an array, so it is
    // refused.
    EXPECT_EQ(records::read_build_args(testing::parse("null")).error(),
              "invalid type: null, expected struct BuildArgs");
}

}  // namespace
}  // namespace quillmere::agent
