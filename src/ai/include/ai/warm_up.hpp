// The engine's start-up task: when the provider in effect can be used, it starts the runtime,
// lets it discover the MCP servers of the agent's working folder, and opens and deletes one
// warm-up session, so that the first chat turn does not wait for any of it. Every failure
// ends it quietly; the first turn then does the same work on demand.
#pragma once

#include <filesystem>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "ai/engine.hpp"
#include "records/settings.hpp"
#include "vintrel/account_client.hpp"

namespace quillmere::ai {

// `data_dir`/agent-work is created on the way. `account` is read only for a Vintrel AI
// provider (a stored maker account lets it go on).
boost::asio::awaitable<void> warm_up_engine(Engine& engine, records::AiProvider provider,
                                            std::shared_ptr<vintrel::AccountClient> account,
                                            std::filesystem::path data_dir);

}  // namespace quillmere::ai
