/*
 * Dispatches an agent's tool calls on a draft model and answers two of them here: reading the
 * model and rendering one view. run_agent_tool holds the context's lock while the chosen tool
 * runs, so calls that come through it use the shared ToolState one at a time. Findings become JSON
 * text or a caption, then an envelope with a result type and, where there is one, a base64 PNG.
 * Slow geometry work goes to spawn_blocking with its own copies of recipe and model. Refusals and
 * failed renders come back as failure envelopes, so the agent can read the reason.
 */
#include "ai/agent/tool_runner.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "print_check.hpp"
#include "render_tool.hpp"
#include "side_by_side.hpp"
#include "geometry/notes.hpp"
#include "projects/assets.hpp"
#include "recipe/json_text.hpp"
#include "recipe/queries.hpp"
#include "tl-base/base64.hpp"

namespace quillmere::agent {

namespace {

using tl::json::Value;

// Appended to the reply text whenever a sheet goes along, so the reader can tell which panel is
// which and where the axes point. tool_result adds the actual grid spacing after it, since that
// changes with the sheet.
constexpr std::string_view sheet_description =
    "Rendered views: top-left FRONT (looking toward +Y; right = +X, up = +Z), top-right RIGHT "
    "(looking toward -X; right = +Y, up = +Z), bottom-left TOP (looking down; right = +X, up = "
    "+Y), bottom-right a three-quarter view from front-right above. The three orthographic views "
    "share one scale; grid lines are spaced as labeled; the dark line in FRONT and RIGHT is the "
    "bed (z = 0).";

// Takes the summary by value and edits that copy. A summary that is not an object passes through
// unchanged, because as_object is asked only after the check.
Value without_features(Value summary) {
    if (summary.is_object()) {
        auto& members = summary.as_object();
        std::erase_if(members, [](const tl::json::Member& m) { return m.key == "features"; });
    }
    return summary;
}

// The progress callback is optional; without one the message is dropped.
void send_progress(const ToolContext& context, std::string_view kind, std::string_view text) {
    if (context.progress) context.progress(kind, text);
}

boost::asio::awaitable<std::optional<AgentSheet>> no_sheet() { co_return std::nullopt; }
boost::asio::awaitable<std::optional<Value>> no_check() { co_return std::nullopt; }
boost::asio::awaitable<std::optional<Value>> checked(tl::runtime::Runtime& runtime,
                                                     const tl::model::ModelDoc& model,
                                                     const recipe::Recipe& recipe,
                                                     projects::CancelToken cancel) {
    co_return co_await run_print_check(runtime, model, recipe, std::move(cancel));
}

// The last build's report already holds the bounds, so a rebuild happens only without one. A
// rebuild that fails yields empty bounds instead of an error: the model's recipe can still be
// reported.
boost::asio::awaitable<FeatureBounds> draft_bounds(ToolContext& context) {
    if (context.state.report) co_return bounds_from_report(*context.state.report);
    // The lambda owns a copy of the recipe and its own handle on the cache, so the blocking thread
    // never reads ToolState.
    auto job = context.runtime->spawn_blocking(
        [cache = context.engine_cache, recipe = context.state.draft_recipe] {
            return build_recipe_model(*cache, recipe);
        });
    auto done = co_await job.result();
    co_return done ? std::move(*done) : FeatureBounds{};
}

}  // namespace

// ---- the envelope --------------------------------------------------------------------------

Value tool_result(const Value& reply, bool success, const std::optional<AgentSheet>& sheet) {
    return tool_result(tl::json::write(reply), success, sheet);
}

// Splices the recipe's own JSON writer output into an object without parsing it again. With a
// recipe written as {"a":1} and rest {"built":true}, the text is first
// {"recipe":{"a":1}{"built":true}, and replacing the brace at `at` gives
// {"recipe":{"a":1},"built":true}. An empty rest first gives {"recipe":{"a":1}{}, and erasing one
// character leaves {"recipe":{"a":1}}. `rest` must be an object.
std::string reply_with_recipe(const recipe::Recipe& recipe, const Value& rest) {
    std::string text = "{\"recipe\":";
    recipe::write_json(text, recipe);
    const std::size_t at = text.size();
    tl::json::write(text, rest);
    // rest's own "{" becomes the comma after the recipe; an empty rest leaves its "}" alone.
    if (rest.as_object().empty()) text.erase(at, 1);
    else text[at] = ',';
    return text;
}

Value tool_result(std::string text, bool success, const std::optional<AgentSheet>& sheet) {
    if (sheet) {
        text += "\n\n";
        text += sheet_description;
        text += fmt::format(" Grid spacing: {} mm.", format_measure(sheet->grid_step));
    }
    auto envelope = Value::object();
    // On success the text is needed once and is moved out. On failure it is copied here, because
    // the "error" member below takes the same text.
    envelope.add("textResultForLlm", success ? std::move(text) : text);
    envelope.add("resultType", success ? "success" : "failure");
    if (!success) envelope.add("error", std::move(text));
    if (sheet) {
        auto picture = Value::object();
        picture.add("data", sheet->png_base64);
        picture.add("mimeType", "image/png");
        picture.add("type", "image");
        picture.add("description", "Rendered views of the model");
        envelope.add("binaryResultsForLlm", tl::json::Array{std::move(picture)});
    }
    return envelope;
}

// The message is wrapped as {"error": message}, and that JSON text fills both the text and the
// error member of the envelope.
Value error_result(std::string_view message) {
    auto reply = Value::object();
    reply.add("error", message);
    return tool_result(reply, false, std::nullopt);
}

// Has the same envelope shape as tool_result, but for one finished picture: no sheet description
// is added, and the caller supplies the picture's description.
Value picture_result(std::string text, std::string png_base64, std::string_view description) {
    auto envelope = Value::object();
    envelope.add("textResultForLlm", std::move(text));
    envelope.add("resultType", "success");
    auto picture = Value::object();
    picture.add("data", std::move(png_base64));
    picture.add("mimeType", "image/png");
    picture.add("type", "image");
    picture.add("description", description);
    envelope.add("binaryResultsForLlm", tl::json::Array{std::move(picture)});
    return envelope;
}

// ---- the calls -----------------------------------------------------------------------------

boost::asio::awaitable<Value> run_agent_tool(std::shared_ptr<ToolContext> context, ToolKind kind,
                                             Value arguments) {
    // Asked before queueing for the lock, so a call that arrives after the cancellation doesn't
    // wait behind a running tool.
    if (context->cancel.is_cancelled()) co_return error_result("The user cancelled this edit.");
    // The permit lives until this coroutine returns. Each case awaits its tool before returning,
    // so the lock covers the tool's whole run, and the by-value shared_ptr keeps the context alive
    // for the reference the tool gets.
    auto permit = co_await context->lock.acquire();
    switch (kind) {
        case ToolKind::get_model: co_return co_await get_model_tool(*context);
        case ToolKind::build_model: co_return co_await build_model_tool(*context, arguments);
        case ToolKind::render_view: co_return co_await render_view_tool(*context, arguments);
    }
    co_return error_result("The tool is unknown.");
}

boost::asio::awaitable<Value> get_model_tool(ToolContext& context) {
    send_progress(context, "status", "Reading the current model\u2026");
    ToolState& state = context.state;
    tl::runtime::Runtime& runtime = *context.runtime;

    // Nothing is awaited yet: the sheet needs both a built model and an agent that can see
    // pictures, the check below only a built model.
    auto picture = state.draft_model && context.vision
                       ? render_sheet_for_agent(runtime, *state.draft_model)
                       : no_sheet();
    auto check = state.draft_model ? checked(runtime, *state.draft_model, state.draft_recipe,
                                           context.cancel.another())
                                   : no_check();
    // The nesting gives the sheet first, then a pair of check result and bounds. All three work
    // from the same draft, which must not change until they finish.
    auto [sheet, rest] =
        co_await side_by_side(std::move(picture), side_by_side(std::move(check), draft_bounds(context)));
    auto& [printability, bounds] = rest;

    auto reply = Value::object();
    auto palette = Value::array();
    for (const auto& entry : recipe::effective_palette(state.draft_recipe))
        palette.push(entry.serialize());
    reply.add("palette", std::move(palette));
    reply.add("built", state.draft_model.has_value());
    reply.add("featureBounds", bounds_to_value(bounds));
    // The clamp keeps the result at zero when more builds were counted than the budget allows; the
    // renders count below does the same.
    reply.add("buildsLeftThisTurn", TURN_BUDGET - std::min(state.builds_used, TURN_BUDGET));
    auto models = Value::array();
    for (const auto& asset : context.imported_models)
        models.push(projects::model_asset_summary(asset));
    reply.add("importedModels", std::move(models));
    if (!context.selection.empty()) {
        auto selection = Value::array();
        // Selection records are worked out from the recipe and the bounds just obtained, so this
        // must come before the bounds are moved away.
        for (const auto& record : get_model_selection(state.draft_recipe, context.selection, bounds))
            selection.push(record.to_value());
        reply.add("selection", std::move(selection));
    }
    if (!context.imported_profiles.empty())
        reply.add("importedProfiles", tl::json::Array(context.imported_profiles));
    if (printability) reply.add("printability", std::move(*printability));
    if (state.report) reply.add("lastBuild", without_features(geometry::report_summary(*state.report)));
    if (context.vision)
        reply.add("rendersLeftThisTurn", TURN_BUDGET - std::min(state.renders_used, TURN_BUDGET));

    // Kept for later calls. This is the last use of the local value, after featureBounds and the
    // selection were written from it.
    state.bounds = std::move(bounds);
    co_return tool_result(reply_with_recipe(state.draft_recipe, reply), true, sheet);
}

boost::asio::awaitable<Value> render_view_tool(ToolContext& context, const Value& arguments) {
    ToolState& state = context.state;
    // The budget is asked before the arguments are read, so a spent turn gets this answer even for
    // a malformed request.
    if (state.renders_used >= TURN_BUDGET)
        co_return error_result("No renders left this turn; rely on the builds' views and measurements.");
    auto args = records::read_render_args(arguments);
    if (!args) co_return error_result("Invalid render_view arguments: " + args.error());
    auto view = resolve_render_view(*args);
    if (!view) co_return error_result(view.error());

    const recipe::Recipe* recipe = nullptr;
    const tl::model::ModelDoc* model = nullptr;
    // Stays empty for the saved model: the report describes the draft, and its bounds would not
    // belong to the saved recipe.
    std::optional<FeatureBounds> build_bounds;
    if (args->saved) {
        if (!context.saved_model) co_return error_result("Nothing was saved before this turn.");
        recipe = &context.saved_recipe;
        model = &*context.saved_model;
    } else {
        if (!state.draft_model)
            co_return error_result("Nothing is built yet: build the model first.");
        recipe = &state.draft_recipe;
        model = &*state.draft_model;
        if (state.report) build_bounds = bounds_from_report(*state.report);
    }
    // Looked up in the recipe chosen above, so a feature that exists only in the draft is refused
    // when the saved model is asked for.
    if (args->feature && !recipe::find_feature(*recipe, *args->feature))
        co_return error_result(no_feature_sentence(*args->feature));

    // Counted after all the refusals and before the job starts: a refused request costs nothing,
    // while a render that fails or is cancelled still uses one.
    state.renders_used += 1;
    send_progress(context, "status", "Rendering a view\u2026");
    // The recipe and model pointers lead into the context, so the job copies what they point to.
    // It also takes its own cancel token, which the renderer polls through the callback.
    auto job = context.runtime->spawn_blocking(
        [cache = context.engine_cache, loader = context.asset_source, recipe = *recipe,
         model = *model, build_bounds = std::move(build_bounds), args = *args, view = *view,
         token = context.cancel.another()] {
            return render_agent_view(cache, loader, recipe, model, build_bounds, args, view,
                                     [token] { return token.is_cancelled(); });
        });
    auto done = co_await job.result();
    // Two layers of failure: the outer one means that the job itself broke off, the inner one
    // carries the renderer's own explanation.
    if (!done)
        co_return error_result(fmt::format("Rendering stopped unexpectedly ({}).", done.error().text));
    if (!*done) co_return error_result(done->error());
    co_return picture_result(
        fmt::format("{}\nRenders left this turn: {}.", (*done)->caption,
                    TURN_BUDGET - state.renders_used),
        tl::base64_encode((*done)->png), "A rendered view of the model");
}

}  // namespace quillmere::agent
