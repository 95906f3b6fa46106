// The build_model tool: the agent's only way to change the design during a turn.
#include <fmt/format.h>

#include "print_check.hpp"
#include "side_by_side.hpp"
#include "ai/agent/tool_runner.hpp"
#include "geometry/notes.hpp"
#include "recipe/changes.hpp"
#include "recipe/validate.hpp"
#include "records/arguments.hpp"
#include "tl-base/text.hpp"

namespace quillmere::agent {

namespace {

using tl::json::Value;

constexpr std::string_view next_with_views =
    "Check the views, measurements and printability against the request. Fix problems with "
    "another build (builds are instant; render_view shows any detail), or finish with a short "
    "reply.";
constexpr std::string_view next_without_views =
    "Check the measurements and printability against the request. Fix problems with another "
    "build (builds are instant), or finish with a short reply.";

// Stands in for the render when the model reads no pictures, so that both arms of the choice have
// one type and the print check can be awaited the same way in either case.
boost::asio::awaitable<std::optional<AgentSheet>> no_sheet() { co_return std::nullopt; }

// The recipe the arguments ask for, from the turn's draft.
std::expected<recipe::Recipe, std::string> new_recipe(
    const std::expected<records::BuildArgs, std::string>& args, const recipe::Recipe& draft) {
    if (!args) return std::unexpected("Invalid build_model arguments: " + args.error());
    // Equal answers mean that both fields were given or neither was, so this one test rejects both
    // cases.
    if (args->recipe.has_value() == args->changes.has_value())
        return std::unexpected("Pass exactly one of `recipe` (complete) or `changes` (edits by id).");
    if (args->recipe) return recipe::parse_recipe(*args->recipe);
    auto changes = recipe::changes_argument(*args->changes);
    if (!changes) return std::unexpected(std::move(changes.error()));
    // Edits apply to the turn's draft, which is the last successful build, so successive change
    // lists add up and a failed one leaves nothing behind.
    return recipe::apply_changes(draft, std::move(*changes));
}

}  // namespace

// Runs one build and answers with its measurements, printability and, for a model with vision, a
// picture. The draft, report and bounds in the tool state are replaced on success alone; a failure
// records just its error text and the spent build.
boost::asio::awaitable<Value> build_model_tool(ToolContext& context, const Value& arguments) {
    ToolState& state = context.state;
    if (state.builds_used >= TURN_BUDGET)
        co_return error_result(
            "No builds left this turn. Tell the user what you made and what remains.");
    // Counted before the arguments are read, so a malformed call also spends a build. The check
    // above keeps n at or below TURN_BUDGET, so the subtraction for the builds left cannot wrap;
    // the last permitted build reports 0.
    state.builds_used += 1;
    const std::uint64_t n = state.builds_used;

    const auto args = records::read_build_args(arguments);
    std::string note = "updating the model";
    if (args && args->note) {
        const std::string_view trimmed = tl::text::trim(*args->note);
        if (!trimmed.empty()) note = std::string(trimmed);
    }
    if (context.progress) context.progress("build", fmt::format("Build {}: {}", n, note));

    geometry::BuildResult built = std::unexpected(std::string());
    if (auto recipe = new_recipe(args, state.draft_recipe); !recipe) {
        // A recipe that cannot be read takes the same failure path as a build that fails, so the
        // agent gets one form of error reply.
        built = std::unexpected(std::move(recipe.error()));
    } else {
        geometry::BuildInput input{std::move(*recipe), context.asset_source, context.engine_cache,
                                   [token = context.cancel.another()] {
                                       return token.is_cancelled();
                                   }};
        built = co_await geometry::build_recipe(*context.runtime, std::move(input));
    }

    if (!built) {
        if (context.progress)
            context.progress("status", fmt::format("Build {} failed: {}", n, built.error()));
        state.last_error = built.error();
        auto reply = Value::object();
        reply.add("ok", false);
        reply.add("error", built.error());
        reply.add("buildsLeftThisTurn", TURN_BUDGET - n);
        reply.add("note", "Nothing changed; the last successful build is still the draft.");
        co_return tool_result(reply, false, std::nullopt);
    }

    state.report = built->report;
    // These are copies, because `built` is still needed for the draft callback, the bounds and the
    // final move into last_good.
    state.draft_recipe = built->recipe;
    state.draft_model = built->model;
    state.last_error.reset();
    if (context.on_draft) context.on_draft(*built, n);

    auto picture = context.vision ? render_sheet_for_agent(*context.runtime, *state.draft_model)
                                  : no_sheet();
    // The picture coroutine holds the draft model by reference and copies it once it starts to
    // run, so state.draft_model must stay in place until then. The two results are gathered in one
    // wait.
    auto [sheet, printability] = co_await side_by_side(
        std::move(picture),
        run_print_check(*context.runtime, *state.draft_model, state.draft_recipe,
                        context.cancel.another()));

    FeatureBounds bounds = bounds_from_report(built->report);
    auto changed = Value::object();
    // Lists the features that are new or differ from the previous bounds; with no previous bounds
    // that is each of them. A feature that has disappeared is not mentioned.
    for (const auto& [path, placed] : bounds) {
        auto before = state.bounds.find(path);
        if (before == state.bounds.end() || !same_placed(before->second, placed))
            changed.add(path, placed.to_value());
    }

    auto measurements = geometry::report_summary(built->report);
    // The per-feature entries are dropped from the summary, since the reply gives the changed ones
    // under changedFeatureBounds.
    std::erase_if(measurements.as_object(),
                  [](const tl::json::Member& m) { return m.key == "features"; });
    auto reply = Value::object();
    reply.add("ok", true);
    reply.add("build", n);
    reply.add("buildsLeftThisTurn", TURN_BUDGET - n);
    reply.add("measurements", std::move(measurements));
    reply.add("printability", std::move(printability));
    reply.add("next", context.vision ? next_with_views : next_without_views);
    if (!changed.as_object().empty()) reply.add("changedFeatureBounds", std::move(changed));

    // Stored after the comparison above, which needs the old bounds. `built` is moved last because
    // the report is read from it until here.
    state.bounds = std::move(bounds);
    state.last_good = std::move(*built);
    co_return tool_result(reply, true, sheet);
}

}  // namespace quillmere::agent
