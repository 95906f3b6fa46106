// How one turn's session reaches its model, and the runtime's session parameters built from
// it. Copilot sessions use the runtime's own models; the other engine kinds hand the runtime
// one custom provider and one custom model entry. The builders are pure and cannot fail:
// settings were checked when they were stored, and the two fall-backs ("byok" for a name that
// is no connection name, "model" for an empty slug) keep the identifiers usable.
//
// Secrets: a provider's API key lives only in the provider entry and reaches the runtime only
// inside the `session.create`/`session.resume` parameters on its pipe. `describe` never
// shows it; nothing here logs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/failures.hpp"
#include "ai/models.hpp"
#include "records/settings.hpp"
#include "tl-base/json.hpp"
#include "tl-copilot/client.hpp"
#include "vintrel/config.hpp"
#include "vintrel/records.hpp"

namespace quillmere::ai {

// Answers the bearer token of a model request (the maker account's current ID token), or
// why there is none.
using BearerTokenProvider =
    std::function<boost::asio::awaitable<std::expected<std::string, std::string>>()>;

// One custom provider as the runtime takes it; absent fields are left out.
struct ProviderEntry {
    std::string name;
    std::string type;
    std::optional<std::string> wire_api;
    std::string base_url;
    std::optional<std::string> api_key;
    std::optional<std::string> azure_api_version;
    std::optional<std::string> model_provider;
    std::optional<std::map<std::string, std::string>> headers;
    // Set for Vintrel AI: the runtime asks for the bearer before every model request.
    BearerTokenProvider bearer;
};

// One custom model entry.
struct ModelEntry {
    std::string id;
    std::string provider;
    std::string wire_model;
    std::optional<std::string> model_id;
    std::optional<std::string> name;
    std::optional<std::int64_t> max_prompt_tokens;
    std::optional<std::int64_t> max_output_tokens;
    bool vision = true;  // `capabilities.supports.vision`; `toolCalls` is always true
};

struct ProviderSetup {
    std::string model;
    std::vector<ProviderEntry> providers;  // empty for Copilot, one otherwise
    std::vector<ModelEntry> models;        // the same
    std::optional<std::string> effort;
    std::optional<vintrel::ServiceConfig> service;  // Vintrel AI only
    std::map<std::string, std::string> headers;     // X-Vintrel-Turn once the turn is open
    bool vision = true;
    EngineKind kind = EngineKind::Copilot;
};

// ---- setups per engine kind ------------------------------------------------------------------

ProviderSetup copilot_setup(const records::CopilotProvider& choice, const std::vector<ModelInfo>& models);
// `key` as `read_byok_key` gave it; a blank one is left out.
ProviderSetup byok_setup(const records::ByokConnection& connection, std::optional<std::string_view> key);
ProviderSetup local_setup(const records::LocalConnection& connection);
// `headers` are the maker service's own (`X-Vintrel-Product`, `X-Vintrel-App-Version`).
ProviderSetup vintrel_setup(const vintrel::ServiceConfig& service,
                            std::map<std::string, std::string> headers, BearerTokenProvider bearer,
                            const vintrel::Tier& tier);
// `X-Vintrel-Turn` on the setup and on every provider entry.
ProviderSetup with_turn_header(ProviderSetup setup, std::string_view turn_id);

// The model name as a runtime model id: trimmed, every character outside ASCII letters,
// digits, "-", "." and "_" made "-"; "model" when nothing but dashes is left.
std::string model_slug(std::string_view model);

// ---- session parameters ----------------------------------------------------------------------

// The agent's tools as the runtime offers them: name, description, JSON Schema parameters.
struct ToolDefinition {
    std::string name;
    std::string description;
    tl::json::Value parameters;
};

// What the turn flow gives every session.
struct SessionSettings {
    std::string session_id;
    std::string client_name = "quillmere";
    std::filesystem::path working_directory;  // `agent-work` in the data folder
    std::vector<ToolDefinition> tools;
    std::vector<std::string> available_tools;
    std::optional<std::string> system_prompt;
    // The MCP servers the user's Copilot setup would start, as the discovery found them
    // (sorted, distinct); the session runs with them off (`disabledMcpServers`).
    std::vector<std::string> mcp_servers;
};

// {mode "customize", sections {environment_context {action "remove"}}, content?}
tl::json::Value system_message_config(const std::optional<std::string>& prompt);
// The `session.create` parameters.
tl::json::Value new_session_config(const SessionSettings& settings, const ProviderSetup& setup);
// The `session.resume` parameters: a Copilot session keeps its model unless `re_register`;
// a setup without providers clears `defaultProvider`.
tl::json::Value resume_session_config(const SessionSettings& settings, const ProviderSetup& setup,
                                      bool re_register);

struct CreatedSession {
    std::string session_id;
    bool created = false;
    // After a fall-back (a creation in place of a refused resume, a re-registering resume);
    // after a first attempt that succeeded (create or resume) the caller's flag.
    bool fresh = false;
};

// `session.create`, or `session.resume` with its fall-backs: a missing session is created
// anew, a tool "no longer registered" resumes once more with the model set. The client's
// error unchanged otherwise.
boost::asio::awaitable<std::expected<CreatedSession, tl::copilot::RpcError>> create_session(
    tl::copilot::Client& client, const SessionSettings& settings, const ProviderSetup& setup,
    bool resume, bool caller_flag);

}  // namespace quillmere::ai
