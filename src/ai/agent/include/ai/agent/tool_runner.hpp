// The tool runner of a chat turn: every call of every agent tool lands in `run_agent_tool`,
// which tests for cancellation, serialises the calls of the turn under the turn's state lock,
// enforces the budgets of 24 builds and 24 renders, reports progress to the page and answers
// the runtime's result envelope. A refused call is an error result, never a failure of the
// call itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/agent/attachments.hpp"
#include "ai/agent/design_view.hpp"
#include "ai/agent/tool_contract.hpp"
#include "geometry/asset_source.hpp"
#include "geometry/build.hpp"
#include "projects/store.hpp"
#include "recipe/records.hpp"
#include "tl-base/json.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/runtime.hpp"
#include "tl-runtime/wait.hpp"

namespace quillmere::agent {

inline constexpr std::uint64_t TURN_BUDGET = 24;

// The turn's working state. Only the runner changes it, under the context's lock.
struct ToolState {
    std::optional<tl::kernel::Report> report;       // of the last successful build
    std::optional<geometry::BuiltModel> last_good;  // the last successful build
    recipe::Recipe draft_recipe;                    // what get_model shows and changes apply to
    std::optional<tl::model::ModelDoc> draft_model;
    std::optional<std::string> last_error;  // of the last failed build; cleared on success
    std::uint64_t builds_used = 0, renders_used = 0;
    FeatureBounds bounds;  // what the agent last saw: the reference for changed bounds
};

// One per turn, shared by the three handlers and the turn flow. Everything but `state` is
// read-only during the turn.
struct ToolContext {
    tl::runtime::Runtime* runtime = nullptr;  // its blocking pool runs builds, renders, checks
    projects::CancelToken cancel;
    geometry::AssetSource asset_source{{}, nullptr};
    std::vector<records::Asset> imported_models;
    std::vector<tl::json::Value> imported_profiles;
    std::vector<std::string> selection;  // cleaned by dedupe_selection
    recipe::Recipe saved_recipe;
    std::optional<tl::model::ModelDoc> saved_model;
    // (kind, text): one "model-progress" event each.
    std::function<void(std::string_view kind, std::string_view text)> progress;
    // (build outcome, build number) after each successful build: the page's draft.
    std::function<void(const geometry::BuiltModel&, std::uint64_t)> on_draft;
    std::shared_ptr<tl::kernel::EngineCache> engine_cache;
    bool vision = false;

    tl::runtime::Semaphore lock{1};  // held for a whole call, across its waits
    ToolState state;                 // guarded by `lock`
};

// ---- the envelope --------------------------------------------------------------------------

// {textResultForLlm, resultType, error (failures only), binaryResultsForLlm (with a picture)}.
// With a sheet the text is the reply's JSON, two line breaks and the sheet's description.
tl::json::Value tool_result(const tl::json::Value& reply, bool success,
                            const std::optional<AgentSheet>& sheet);
// The same with the reply already written as JSON text.
tl::json::Value tool_result(std::string reply_text, bool success,
                            const std::optional<AgentSheet>& sheet);
// A reply's text with the recipe as its first member, followed by the members of `rest` (an
// object): the recipe is written once, straight into the text, since it may be 400,000 bytes.
std::string reply_with_recipe(const recipe::Recipe& recipe, const tl::json::Value& rest);
// tool_result of {"error": message}, failed, no picture.
tl::json::Value error_result(std::string_view message);
// A render_view success: the caption text and one picture.
tl::json::Value picture_result(std::string text, std::string png_base64, std::string_view description);

// ---- the calls -----------------------------------------------------------------------------

// One call of `kind` with the call's arguments (a copy; the call stays untouched).
boost::asio::awaitable<tl::json::Value> run_agent_tool(std::shared_ptr<ToolContext> context,
                                                       ToolKind kind, tl::json::Value arguments);

// The bodies, entered with the lock held.
boost::asio::awaitable<tl::json::Value> get_model_tool(ToolContext& context);
boost::asio::awaitable<tl::json::Value> build_model_tool(ToolContext& context,
                                                         const tl::json::Value& arguments);
boost::asio::awaitable<tl::json::Value> render_view_tool(ToolContext& context,
                                                         const tl::json::Value& arguments);

}  // namespace quillmere::agent
