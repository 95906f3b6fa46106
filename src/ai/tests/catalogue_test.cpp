/*
 * Feeds small JSON model lists through convert_models and checks the rows that come out, their
 * order and the JSON that write_model_list makes of them. Further tests check how a Copilot model
 * and a reasoning effort are picked from such rows. The conversion tests go through convert, and
 * the order tests then reduce the rows to their ids. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ai/models.hpp"

namespace quillmere::ai {
namespace {

namespace json = tl::json;

std::vector<std::string> ids(const std::vector<ModelInfo>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.id);
    return out;
}

std::vector<ModelInfo> convert(const char* text) {
    // Pass valid JSON only: EXPECT_TRUE records a failure without leaving the function, and the
    // next statement dereferences the result.
    auto v = json::parse(text);
    EXPECT_TRUE(v);
    return convert_models(*v);
}

TEST(Catalogue, ConvertsEveryFieldOfARuntimeModel) {
    auto rows = convert(R"({"models": [{"id": "claude", "name": "Claude", "vendor": "Anthropic",
        "modelPickerCategory": "powerful", "modelPickerPriceCategory": "very_high", "billing": {"multiplier": 1.5},
        "capabilities": {"supports": {"vision": false}}, "supportedReasoningEfforts": ["low", "high"],
        "defaultReasoningEffort": "high", "policy": {"state": "unconfigured"}}]})");
    // One entry gives two rows because the automatic row is put in front, so the runtime's own
    // model is at index 1.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(write_model_list({rows[1]}),
              R"([{"id":"claude","name":"Claude","vendor":"Anthropic","category":"powerful","multiplier":1.5,"price":"very_high","vision":false,"efforts":["low","high"],"defaultEffort":"high"}])");
    // The automatic row the list did not have, with every optional key null.
    EXPECT_EQ(write_model_list({rows[0]}),
              R"([{"id":"auto","name":"Auto","vendor":null,"category":null,"multiplier":null,"price":null,"vision":true,"efforts":[],"defaultEffort":null}])");
}

struct ListCase {
    const char* name;
    const char* answer;
    // The expected ids of the converted rows, the automatic row included.
    std::vector<std::string> ids;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
class ModelLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(ModelLists, KeepTheRuntimesOrderWithAutoFirst) { EXPECT_EQ(ids(convert(GetParam().answer)), GetParam().ids); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelLists,
    ::testing::Values(
        ListCase{"empty", R"({"models": []})", {"auto"}},
        ListCase{"auto third", R"({"models": [{"id": "a"}, {"id": "b"}, {"id": "auto"}, {"id": "c"}]})",
                 {"auto", "a", "b", "c"}},
        ListCase{"disabled left out", R"({"models": [{"id": "a", "policy": {"state": "disabled"}}, {"id": "b", "policy": {"state": "enabled"}}]})",
                 {"auto", "b"}},
        ListCase{"a second automatic row stays", R"({"models": [{"id": "x"}, {"id": "AUTO"}, {"id": "Auto"}]})",
                 {"auto", "x", "auto"}},
        ListCase{"a bare list", R"([{"id": "a"}])", {"auto", "a"}},
        ListCase{"entries without an id", R"({"models": [{"name": "nameless"}, 7, {"id": "a"}]})", {"auto", "a"}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "auto third" becomes
        // "auto_third". Two names that differ only in punctuation would collide.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Catalogue, AnAutomaticEntryKeepsItsNameAndNothingElse) {
    auto rows = convert(R"({"models": [{"id": "AUTO", "name": "Best pick", "vendor": "x", "supportedReasoningEfforts": ["low"]}]})");
    // The entry itself becomes the automatic row, whatever the case of its id, so no second one is
    // added.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Best pick");
    EXPECT_FALSE(rows[0].vendor);
    EXPECT_TRUE(rows[0].efforts.empty());
    auto unnamed = convert(R"({"models": [{"id": "auto", "name": ""}]})");
    EXPECT_EQ(unnamed[0].name, "Auto");
}

TEST(Catalogue, UnrecognisedWordsAreLeftOut) {
    auto rows = convert(R"({"models": [{"id": "m", "name": "M", "modelPickerCategory": "huge", "modelPickerPriceCategory": "free", "vendor": "V"}]})");
    EXPECT_FALSE(rows[1].category);
    EXPECT_FALSE(rows[1].price);
    // vision is an optional, so this checks that it holds no value, not that it holds false.
    EXPECT_FALSE(rows[1].vision);
    EXPECT_EQ(rows[1].vendor, "V");
}

// Case is ignored, but the whole id has to match: a trailing space or a missing letter is enough
// to fail.
TEST(Catalogue, IsAutoModel) {
    EXPECT_TRUE(is_auto_model("auto"));
    EXPECT_TRUE(is_auto_model("AuTo"));
    EXPECT_FALSE(is_auto_model("auto "));
    EXPECT_FALSE(is_auto_model("aut"));
}

struct EffortCase {
    std::vector<std::string> efforts;
    std::optional<std::string> picked;
};
// Makes a failing case print its efforts instead of the raw bytes of the struct.
void PrintTo(const EffortCase& c, std::ostream* os) {
    for (auto& e : c.efforts) *os << e << ' ';
}
class Efforts : public ::testing::TestWithParam<EffortCase> {};
// The order of the list does not matter: high, xhigh, low ranks as low, high, xhigh and gives
// "high". With two entries the upper one wins, so low, high gives "high" as well.
TEST_P(Efforts, PicksTheMiddleByRank) { EXPECT_EQ(pick_reasoning_effort(GetParam().efforts), GetParam().picked); }
INSTANTIATE_TEST_SUITE_P(Cases, Efforts,
                         ::testing::Values(EffortCase{{}, std::nullopt}, EffortCase{{"low", "medium", "high"}, "medium"},
                                           EffortCase{{"high"}, "high"}, EffortCase{{"max", "none"}, "max"},
                                           EffortCase{{"turbo", "low"}, "turbo"}, EffortCase{{"low", "high"}, "high"},
                                           EffortCase{{"high", "xhigh", "low"}, "high"}));

TEST(Catalogue, ResolvesTheCopilotChoice) {
    // The two rows differ in what decides the results below: m1 has a default effort and vision
    // false, m2 has neither set. The last value of a result is false only for m1, so unknown
    // vision counts as true.
    ModelInfo with_default{"m1", "M1", {}, {}, {}, {}, false, {"low", "high"}, "high"};
    ModelInfo without_default{"m2", "M2", {}, {}, {}, {}, std::nullopt, {"low", "high"}, std::nullopt};
    std::vector<ModelInfo> rows{with_default, without_default};
    EXPECT_EQ(resolve_copilot_model(std::nullopt, std::nullopt, rows), (CopilotModel{"auto", std::nullopt, true}));
    EXPECT_EQ(resolve_copilot_model("", "low", rows), (CopilotModel{"auto", "low", true}));
    // A model that is not in the rows is kept, and its effort passes through without a check.
    EXPECT_EQ(resolve_copilot_model("gone", "xhigh", rows), (CopilotModel{"gone", "xhigh", true}));
    // Neither model supports "xhigh". m1 has a default, so no effort is set; m2 has none, so
    // "high" is picked from low and high.
    EXPECT_EQ(resolve_copilot_model("m1", "xhigh", rows), (CopilotModel{"m1", std::nullopt, false}));
    EXPECT_EQ(resolve_copilot_model("m2", "xhigh", rows), (CopilotModel{"m2", "high", true}));
    EXPECT_EQ(resolve_copilot_model("m1", "low", rows), (CopilotModel{"m1", "low", false}));
}

}  // namespace
}  // namespace quillmere::ai
