// Tool calls of whole turns on a fixture design: replies key by key, budgets, cancellation and
// the order of concurrent calls.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support.hpp"
#include "tl-base/base64.hpp"

namespace quillmere::agent {
namespace {

using testing::keys_of;
using testing::reply_of;
using testing::Turn;

// Gives build_model arguments that set the plate's x position. The plate is 40 wide and centred,
// so its lower x bound is x - 20. The note is padded with spaces on purpose, so that the progress
// text shows it is trimmed. Doubled braces are the formatter's escape for single ones.
std::string changes_moving_plate(double x) {
    return fmt::format(R"({{"changes":{{"features":[{{"id":"plate","name":"Plate","op":"add","at":[{},0,2],
      "shape":{{"kind":"box","size":[40,30,4]}}}}]}},"note":"  plate at {}  "}})",
                       x, x);
}

// The recipe written into the reply as text reads as the same bytes as the reply built as one
// value, with other members after it and with none, and with text that needs escaping.
TEST(Runner, ReplyWithRecipeMatchesTheValueWritten) {
    // The title needs escaping, the position contains a negative zero, and one coordinate is an
    // expression kept as text. All three have to be written identically by the direct path and by
    // the value path.
    const auto recipe = testing::unchecked_recipe_of(R"({"version":3,"title":"Q\"uote\n","features":[
      {"id":"plate","op":"add","at":[0.5,-0.0,"w * 2"],"shape":{"kind":"box","size":[40,30,4]}}]})");
    auto none = tl::json::Value::object();
    auto some = tl::json::Value::object();
    some.add("built", false);
    some.add("note", "a \x01 b");
    // An empty remainder checks that no stray comma follows the recipe, and a filled one that the
    // members are joined properly.
    for (const auto* rest : {&none, &some}) {
        auto whole = tl::json::Value::object();
        // The recipe is added first because reply_with_recipe puts it first, and the comparison is
        // on exact text.
        whole.add("recipe", recipe.serialize());
        for (const auto& member : rest->as_object()) whole.add(member.key, member.value);
        EXPECT_EQ(reply_with_recipe(recipe, *rest), tl::json::write(whole));
    }
}

// Before any build the reply still describes the draft recipe, but has no lastBuild or
// printability. Selection and imported profiles are absent as well, since this turn has neither.
TEST(Runner, GetModelBeforeAnyBuild) {
    Turn turn(false);
    const auto envelope = turn.call(ToolKind::get_model);
    EXPECT_EQ(keys_of(envelope), (std::vector<std::string>{"textResultForLlm", "resultType"}));
    EXPECT_EQ(envelope.find("resultType")->as_string(), "success");
    const auto reply = reply_of(envelope);
    // The order of keys is compared too, so a new member or a moved one shows up here. This turn
    // runs without pictures, so the number of renders left is not given.
    EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"recipe", "palette", "built",
                                                         "featureBounds", "buildsLeftThisTurn",
                                                         "importedModels"}));
    EXPECT_EQ(keys_of(*reply.find("recipe")),
              (std::vector<std::string>{"version", "title", "palette", "parameters", "features"}));
    // The built flag is about a successful build, not about the recipe, which is already there
    // with its features.
    EXPECT_FALSE(reply.find("built")->as_bool());
    EXPECT_EQ(reply.find("buildsLeftThisTurn")->as_uint(), 24u);
    // The bounds come from the draft recipe's placements: shown features only, the pattern's
    // copies counted, paths in byte order.
    const auto& bounds = *reply.find("featureBounds");
    EXPECT_EQ(keys_of(bounds), (std::vector<std::string>{"hole", "plate", "studs"}));
    EXPECT_EQ(tl::json::write(*bounds.find("plate")), R"({"min":[-20.0,-15.0,0.0],"max":[20.0,15.0,4.0]})");
    EXPECT_EQ(bounds.find("studs")->find("copies")->as_uint(), 4u);
    EXPECT_EQ(turn.progress, (std::vector<std::pair<std::string, std::string>>{
                                 {"status", "Reading the current model\u2026"}}));
}

// Follows one turn through a build, a read and two rebuilds. The steps depend on each other: the
// read shows what the first build left, and the later builds are compared with the bounds known by
// then.
TEST(Runner, BuildThenGetModelWithPictures) {
    Turn turn(true);
    // One path exists and one does not, so the selection in the reply has to show both a full
    // record and a missing one.
    turn.context->selection = {"studs", "gone"};
    turn.context->imported_profiles = {testing::parse(R"({"id":"p1","name":"logo.svg"})")};
    const auto built = turn.call(ToolKind::build_model, changes_moving_plate(1));
    ASSERT_EQ(built.find("resultType")->as_string(), "success") << tl::json::write(built);
    const auto reply = reply_of(built);
    // The reply to a build carries figures and what to do next, but not the recipe, which
    // get_model gives.
    EXPECT_EQ(keys_of(reply),
              (std::vector<std::string>{"ok", "build", "buildsLeftThisTurn", "measurements",
                                        "printability", "next", "changedFeatureBounds"}));
    EXPECT_EQ(reply.find("build")->as_uint(), 1u);
    EXPECT_EQ(reply.find("next")->as_string(),
              "Check the views, measurements and printability against the request. Fix problems "
              "with another build (builds are instant; render_view shows any detail), or finish "
              "with a short reply.");
    // The per-feature list is taken out of the measurements here, and again out of lastBuild
    // below. Placement is reported through changedFeatureBounds and featureBounds instead.
    EXPECT_EQ(reply.find("measurements")->find("features"), nullptr);
    // A skipped print check would have no printTime, so its presence shows that the check ran to
    // the end.
    EXPECT_NE(reply.find("printability")->find("printTime"), nullptr) << tl::json::write(reply);
    // No get_model came first: every feature counts as changed.
    EXPECT_EQ(keys_of(*reply.find("changedFeatureBounds")),
              (std::vector<std::string>{"hole", "plate", "studs"}));
    // The four views ride along: a PNG, described, and the sheet's sentence after the JSON.
    const auto& picture = built.find("binaryResultsForLlm")->as_array().at(0);
    EXPECT_EQ(keys_of(picture), (std::vector<std::string>{"data", "mimeType", "type", "description"}));
    EXPECT_EQ(picture.find("description")->as_string(), "Rendered views of the model");
    const auto png = tl::base64_decode(picture.find("data")->as_string());
    // The PNG signature is eight bytes long, so anything longer has at least some content after
    // it.
    ASSERT_TRUE(png && png->size() > 8);
    EXPECT_EQ((*png)[1], 'P');
    EXPECT_NE(built.find("textResultForLlm")->as_string().find(" Grid spacing: "), std::string::npos);
    // The note was passed with two spaces on either side, and the progress line shows it trimmed
    // after the build number.
    EXPECT_EQ(turn.progress.at(0), (std::pair<std::string, std::string>{"build", "Build 1: plate at 1"}));
    EXPECT_EQ(turn.drafts, (std::vector<std::uint64_t>{1}));

    // Compared with the reply before any build, this one also has the selection, the imported
    // profiles, the print check, the last build and the renders left, each of which now has
    // something to report.
    const auto model = reply_of(turn.call(ToolKind::get_model));
    EXPECT_EQ(keys_of(model),
              (std::vector<std::string>{"recipe", "palette", "built", "featureBounds",
                                        "buildsLeftThisTurn", "importedModels", "selection",
                                        "importedProfiles", "printability", "lastBuild",
                                        "rendersLeftThisTurn"}));
    EXPECT_EQ(tl::json::write(*model.find("selection")),
              R"([{"path":"studs","op":"add","shape":"cylinder","color":"red","bounds":{"min":[-17.0,-12.0,3.5],"max":[17.0,12.0,5.5],"copies":4}},{"path":"gone","missing":true}])");
    EXPECT_EQ(model.find("buildsLeftThisTurn")->as_uint(), 23u);
    // The views sent along with a build do not count as renders, so all 24 are still there while
    // one build has been used.
    EXPECT_EQ(model.find("rendersLeftThisTurn")->as_uint(), 24u);
    EXPECT_EQ(model.find("lastBuild")->find("features"), nullptr);

    // A rebuild that moves nothing reports no changed bounds; one that moves the plate, only it.
    EXPECT_EQ(reply_of(turn.call(ToolKind::build_model, changes_moving_plate(1)))
                  .find("changedFeatureBounds"),
              nullptr);
    // The plate goes from x = 1 to x = 2, so its lower bound changes from -19 to -18. The hole and
    // the studs have positions of their own and do not follow it.
    EXPECT_EQ(keys_of(*reply_of(turn.call(ToolKind::build_model, changes_moving_plate(2)))
                           .find("changedFeatureBounds")),
              (std::vector<std::string>{"plate"}));
}

// Uses up the budget of 24 builds with a different plate position each time, then tries one more.
// The refused call must leave the draft, the counters and the handed-on drafts as the last build
// left them.
TEST(Runner, TwentyFiveBuildsInOneTurn) {
    Turn turn(false);
    for (int i = 1; i <= 24; ++i) {
        const auto reply = reply_of(turn.call(ToolKind::build_model, changes_moving_plate(i)));
        ASSERT_TRUE(reply.find("ok")->as_bool()) << tl::json::write(reply);
        EXPECT_EQ(reply.find("buildsLeftThisTurn")->as_uint(), 24u - i);
        // Without pictures the advice leaves out the views and render_view, since the model could
        // not use either in this turn.
        EXPECT_EQ(reply.find("next")->as_string(),
                  "Check the measurements and printability against the request. Fix problems "
                  "with another build (builds are instant), or finish with a short reply.");
    }
    const auto refused = turn.call(ToolKind::build_model, changes_moving_plate(25));
    // The failure carries the same JSON text twice, once as the result for the model and once as
    // the error, so both members have to be kept in step.
    EXPECT_EQ(tl::json::write(refused),
              R"({"textResultForLlm":"{\"error\":\"No builds left this turn. Tell the user what you made and what remains.\"}","resultType":"failure","error":"{\"error\":\"No builds left this turn. Tell the user what you made and what remains.\"}"})");
    // The draft is the 24th build: the plate stands at x = 24.
    const auto& state = turn.context->state;
    EXPECT_EQ(state.builds_used, 24u);
    EXPECT_EQ(turn.drafts.back(), 24u);
    ASSERT_TRUE(state.last_good);
    // The plate's centre is at 24 and half its width is 20, which gives 4. Had the 25th build been
    // applied, this would be 5.
    EXPECT_EQ(state.bounds.at("plate").min[0], 4.0);
    // Reading the model is still allowed with no builds left, and the count reads 0.
    EXPECT_EQ(reply_of(turn.call(ToolKind::get_model)).find("buildsLeftThisTurn")->as_uint(), 0u);
}

// Each row fails for a different reason, from unreadable arguments to a recipe without features.
// The outcome must be the same in all of them: one build spent, the error kept, and the earlier
// draft untouched.
TEST(Runner, FailedBuildsSpendTheBudgetAndKeepTheDraft) {
    struct Row {
        std::string arguments, message, progress;
    };
    // A note that is absent or only blanks gives the text "updating the model", while a usable one
    // appears in the progress line even though the build is then refused.
    const std::vector<Row> rows = {
        {R"({"changes":{},"comment":"x"})",
         "Invalid build_model arguments: unknown field `comment`, expected one of `recipe`, "
         "`changes`, `note`",
         "Build 2: updating the model"},
        {R"({"note":"both","recipe":{},"changes":{}})",
         "Pass exactly one of `recipe` (complete) or `changes` (edits by id).", "Build 2: both"},
        {R"({"note":" \t"})", "Pass exactly one of `recipe` (complete) or `changes` (edits by id).",
         "Build 2: updating the model"},
        {R"({"recipe":{"version":3,"title":"Empty","features":[]}})",
         "Add at least one feature before building.", "Build 2: updating the model"},
        {R"({"changes":{"update":[]}})",
         "Invalid changes: unknown field `update`, expected one of `title`, `palette`, "
         "`parameters`, `features`, `removePalette`, `removeParameters`, `removeFeatures`, "
         "`featureOrder`, `insertBefore`",
         "Build 2: updating the model"},
    };
    for (const auto& row : rows) {
        // A new turn for each row keeps the numbers the same throughout: the good build is the
        // first and the failing one the second.
        Turn turn(false);
        ASSERT_TRUE(reply_of(turn.call(ToolKind::build_model, changes_moving_plate(3))).find("ok")->as_bool());
        // Drops the first build's messages, so the comparison below sees only those of the failing
        // build.
        turn.progress.clear();
        const auto envelope = turn.call(ToolKind::build_model, row.arguments);
        EXPECT_EQ(envelope.find("resultType")->as_string(), "failure") << row.arguments;
        const auto reply = reply_of(envelope);
        EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"ok", "error", "buildsLeftThisTurn", "note"}));
        EXPECT_EQ(reply.find("error")->as_string(), row.message) << row.arguments;
        // One good and one failed build have been counted: 24 - 2 = 22.
        EXPECT_EQ(reply.find("buildsLeftThisTurn")->as_uint(), 22u);
        EXPECT_EQ(reply.find("note")->as_string(),
                  "Nothing changed; the last successful build is still the draft.");
        EXPECT_EQ(turn.progress, (std::vector<std::pair<std::string, std::string>>{
                                     {"build", row.progress},
                                     {"status", "Build 2 failed: " + row.message}}))
            << row.arguments;
        EXPECT_EQ(turn.context->state.last_error, row.message);
        // The good build put the plate at x = 3, and 3 - 20 = -17.
        EXPECT_EQ(turn.context->state.bounds.at("plate").min[0], -17.0);  // still build 1's
        // A change set after the failure applies to the last good draft.
        const auto next = reply_of(turn.call(ToolKind::build_model,
                                             R"({"changes":{"removeFeatures":["peg"]}})"));
        EXPECT_TRUE(next.find("ok")->as_bool()) << tl::json::write(next);
        EXPECT_EQ(turn.context->state.bounds.at("plate").min[0], -17.0);
        // The fixture has four features, hole, plate, studs and the hidden peg, so removing peg
        // leaves three.
        EXPECT_EQ(turn.context->state.draft_recipe.features.size(), 3u);
        // A successful build clears the stored error, so it describes the latest attempt and not
        // an older one.
        EXPECT_FALSE(turn.context->state.last_error);
    }
}

TEST(Runner, CancelDuringTheKernelBuildLeavesNoDraft) {
    Turn turn(false);
    // The user stops the edit the moment the build is announced; the kernel run answers its
    // cancellation sentence, and no draft is handed on.
    turn.context->progress = [&turn](std::string_view kind, std::string_view) {
        // The build is announced before the kernel runs, so cancelling inside this callback means
        // that the token is already set when the kernel looks at it. No timing or second thread is
        // needed.
        if (kind == "build") turn.context->cancel.cancel();
    };
    const auto reply = reply_of(turn.call(ToolKind::build_model, changes_moving_plate(5)));
    // This sentence comes from the build that was under way. Calls that start after the
    // cancellation get a different one, checked below.
    EXPECT_EQ(reply.find("error")->as_string(), "Edit cancelled.");
    EXPECT_TRUE(turn.drafts.empty());
    EXPECT_FALSE(turn.context->state.draft_model);
    EXPECT_FALSE(turn.context->state.last_good);
    // Later calls of the turn are refused before anything runs and change no counter.
    EXPECT_EQ(reply_of(turn.call(ToolKind::build_model, changes_moving_plate(6))).find("error")->as_string(),
              "The user cancelled this edit.");
    EXPECT_EQ(reply_of(turn.call(ToolKind::render_view)).find("error")->as_string(),
              "The user cancelled this edit.");
    // The cancelled build had already started and so counts as used. The refused build and the
    // refused render add nothing.
    EXPECT_EQ(turn.context->state.builds_used, 1u);
    EXPECT_EQ(turn.context->state.renders_used, 0u);
}

// Starts two builds on the same turn without waiting in between. They share one draft and one set
// of counters, so they have to be run one at a time.
TEST(Runner, ConcurrentCallsRunOneAfterTheOther) {
    Turn turn(false);
    std::mutex lock;
    std::vector<std::string> answers;
    std::atomic<int> done{0};
    // The arguments and the name are taken by value, because coroutine parameters are stored in
    // its frame and outlive the temporaries passed in. The captured references are not stored
    // there: they belong to the lambda object, which has to stay alive until both coroutines are
    // done.
    auto call = [&](std::string arguments, std::string name) -> boost::asio::awaitable<void> {
        auto envelope = co_await run_agent_tool(turn.context, ToolKind::build_model,
                                                testing::parse(arguments));
        // The lock is taken after the await, so it is not held while the coroutine is suspended.
        std::lock_guard guard(lock);
        answers.push_back(name + " " + tl::json::write(*reply_of(envelope).find("build")));
        ++done;
    };
    turn.runtime.spawn(call(changes_moving_plate(7), "first"));
    turn.runtime.spawn(call(R"({"changes":{"removeFeatures":["hole"]},"note":"no hole"})", "second"));
    // Waits in steps of at least a millisecond and stops as soon as both calls are done. The bound
    // of 60000 steps turns a hang into a failed assertion after a minute or more.
    for (int i = 0; i < 60000 && done < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(done, 2);
    // Each build ran whole before the next began, and the later one saw the earlier one's draft.
    std::lock_guard guard(turn.lock);
    // Each build reports itself and then its draft. Overlapping builds could give build, build,
    // draft, draft, which the checks on positions 1 and 2 would catch.
    ASSERT_EQ(turn.progress.size(), 4u);
    EXPECT_EQ(turn.progress[0].first, "build");
    EXPECT_EQ(turn.progress[1], (std::pair<std::string, std::string>{"draft", "1"}));
    EXPECT_EQ(turn.progress[2].first, "build");
    EXPECT_EQ(turn.progress[3], (std::pair<std::string, std::string>{"draft", "2"}));
    const auto& features = turn.context->state.draft_recipe.features;
    // Four fixture features less the hole make three. Replacing the plate does not change the
    // count, so it is the same whichever call ran first, provided that each worked on the draft
    // the other left.
    EXPECT_EQ(features.size(), 3u);
    EXPECT_EQ(turn.context->state.builds_used, 2u);
}

// Goes from refusals to successful renders and then to the end of the budget, so the order of the
// calls matters for the expected counts.
TEST(Runner, RenderViewCaptionsAndBudget) {
    Turn turn(true);
    EXPECT_EQ(reply_of(turn.call(ToolKind::render_view)).find("error")->as_string(),
              "Nothing is built yet: build the model first.");
    // The saved model is a separate source from the draft, so its refusal differs from the one
    // above even though nothing is built in either case.
    EXPECT_EQ(reply_of(turn.call(ToolKind::render_view, R"({"saved":true})")).find("error")->as_string(),
              "Nothing was saved before this turn.");
    ASSERT_TRUE(reply_of(turn.call(ToolKind::build_model, changes_moving_plate(0))).find("ok")->as_bool());
    // Refusals use no render.
    EXPECT_EQ(reply_of(turn.call(ToolKind::render_view, R"({"feature":"lid"})")).find("error")->as_string(),
              "The model has no feature `lid`. Use a path from `featureBounds` in get_model (ids "
              "joined by / through groups).");
    EXPECT_EQ(reply_of(turn.call(ToolKind::render_view, R"({"xray":null})")).find("error")->as_string(),
              "Invalid render_view arguments: invalid type: null, expected a boolean");
    // Checked after refusals of several kinds, both before and after the build, and before the
    // first picture is drawn.
    EXPECT_EQ(turn.context->state.renders_used, 0u);

    const auto envelope = turn.call(ToolKind::render_view, R"({"section":{"axis":"z","offset":10}})");
    ASSERT_EQ(envelope.find("resultType")->as_string(), "success") << tl::json::write(envelope);
    const std::string& text = envelope.find("textResultForLlm")->as_string();
    // The first successful render leaves 24 - 1 = 23. The count is the last line, after the
    // caption made by the drawing step.
    EXPECT_EQ(text,
              "TOP view (looking down; right = +X, up = +Y) of the draft, orthographic.\n"
              "Grid lines every 5 mm.\n"
              "Section at z = 10: everything with z > 10 (the eye's side) is cut away; the cut "
              "faces are flat and hatched, in their filament colors.\n"
              "Filaments: Body #2E6FD8, Red #D81E05.\n"
              "Renders left this turn: 23.");
    const auto& picture = envelope.find("binaryResultsForLlm")->as_array().at(0);
    EXPECT_EQ(picture.find("description")->as_string(), "A rendered view of the model");
    EXPECT_EQ(turn.progress.back(), (std::pair<std::string, std::string>{"status", "Rendering a view\u2026"}));

    // The hidden peg zoomed from the draft, then X-ray.
    const auto zoom = turn.call(ToolKind::render_view, R"({"feature":"peg","view":"front"})");
    EXPECT_NE(zoom.find("textResultForLlm")->as_string().find(
                  "Zoomed to the hidden feature `peg`, drawn see-through; it would span x 8…12, y "
                  "-2…2, z 3…9 mm."),
              std::string::npos)
        << zoom.find("textResultForLlm")->as_string();
    // The counts come from the fixture: hole is the one cutting tool and peg the one hidden
    // feature.
    const auto xray = turn.call(ToolKind::render_view, R"({"xray":true})");
    EXPECT_NE(xray.find("textResultForLlm")->as_string().find(
                  "X-ray: the tools of 1 hole(s) or intersection(s) in see-through cyan and 1 "
                  "hidden feature(s) see-through in their colors; fainter where they are behind a "
                  "surface."),
              std::string::npos)
        << xray.find("textResultForLlm")->as_string();

    // Sets the counter directly instead of drawing many more pictures. The next render is then the
    // 24th and the last one allowed.
    turn.context->state.renders_used = 23;
    EXPECT_NE(turn.call(ToolKind::render_view).find("textResultForLlm")->as_string().find(
                  "Renders left this turn: 0."),
              std::string::npos);
    EXPECT_EQ(reply_of(turn.call(ToolKind::render_view)).find("error")->as_string(),
              "No renders left this turn; rely on the builds' views and measurements.");
}

// The definitions hold the turn's context, so a handler can be called with arguments alone. Which
// tools are listed depends on the context's vision flag at the time of the call.
TEST(Runner, ToolDefinitionsCarryTheirContext) {
    Turn turn(false);
    const auto definitions = agent_tool_definitions(turn.context);
    ASSERT_EQ(definitions.size(), 2u);
    // Empty arguments succeed here, which fits get_model; a build with neither recipe nor changes
    // would be refused. The first position in the list therefore matters to this test.
    const auto envelope =
        turn.runtime.block_on(definitions[0].handler(testing::parse("{}")));
    EXPECT_EQ(envelope.find("resultType")->as_string(), "success");
    turn.context->vision = true;
    // Turning vision on adds the render tool to the two others. The list is made anew by this
    // call, and the one fetched earlier keeps its two entries.
    EXPECT_EQ(agent_tool_definitions(turn.context).size(), 3u);
}

}  // namespace
}  // namespace quillmere::agent
