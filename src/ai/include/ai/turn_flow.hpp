// The AI side of one chat message: the engine kind from the provider in effect, its setup,
// for Vintrel AI the tier and the hosted turn around the whole edit, then the edit driver.
// Every failure is a `TurnFailure`; a hosted turn that was started is ended exactly once
// (dropped while open, it ends itself with "cancelled" in the background).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/edit_driver.hpp"
#include "platform/credentials.hpp"
#include "records/project_files.hpp"
#include "records/settings.hpp"
#include "vintrel/account_client.hpp"

namespace quillmere::ai {

struct TurnRequest {
    records::AiProvider provider;
    Engine* engine = nullptr;
    std::shared_ptr<vintrel::AccountClient> account;         // for Vintrel AI
    std::shared_ptr<tl::platform::CredentialStore> credentials;  // for a connection's key
    std::vector<ModelInfo> copilot_models;
    // Sends a page event (name, JSON payload); failures are ignored.
    std::function<void(std::string_view name, const tl::json::Value& payload)> emit;
    TurnContext turn;
    ProgressSink progress;
    EditInput edit;
    // The agent's side, for a model that does or does not read pictures.
    std::function<AgentTurn(bool vision)> agent;
    // The same from the whole setup of the session (its headers, engine kind and service);
    // used in place of `agent` when given.
    std::function<AgentTurn(const ProviderSetup& setup)> agent_for;
};

struct TurnReply {
    std::optional<records::TurnCost> cost;  // a hosted turn whose end the service acknowledged
    std::expected<EditResult, TurnFailure> result = std::unexpected(TurnFailure{});
};

EngineKind engine_kind_of(const records::AiProvider& provider);

boost::asio::awaitable<TurnReply> run_ai_turn(TurnRequest request);

}  // namespace quillmere::ai
