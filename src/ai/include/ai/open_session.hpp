// Opens one turn's agent session on the engine's runtime, ready for the user's message: the
// Copilot sign-in (Copilot only), the runtime client, the MCP discovery, create or resume,
// the emptied plugin list, and the model and effort the turn asks for. A session that was
// opened but could not be prepared is detached before the failure returns.
//
// Cancellation comes from outside: the caller races this against the edit's token, and a
// dropped call sends nothing more (no detach).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/engine.hpp"
#include "ai/failures.hpp"
#include "ai/session_config.hpp"

namespace quillmere::ai {

struct OpenSession {
    Engine::ClientHandle client;
    std::string session_id;
    bool created = false;  // a new session, not the design's earlier one
};

// "{app name} couldn't check which MCP servers your Copilot setup would start, so it didn't
// open the session: its sessions run without any. Try again."
std::string mcp_discovery_failure_text(const Engine::Config& config);

boost::asio::awaitable<std::expected<OpenSession, TurnFailure>> open_copilot_session(
    Engine& engine, SessionSettings settings, const ProviderSetup& setup, bool resume);

// The sorted, distinct names of the MCP servers the runtime finds for `folder`: two tries of
// `mcp.discover`, each within the discovery limit; none when both fail.
boost::asio::awaitable<std::optional<std::vector<std::string>>> discover_mcp_servers(
    Engine& engine, const std::filesystem::path& folder);

// `session.detach` within the engine's detach limit; its answer is not read.
boost::asio::awaitable<void> detach_session(Engine& engine, tl::copilot::Client& client,
                                            const std::string& session_id);

}  // namespace quillmere::ai
