/*
 * Builds a ProviderSetup for each kind of model source, turns setup and settings into the JSON
 * parameters of a session, and sends them to the Copilot client. The setup's `model` is the bare
 * model name for Copilot and "provider/model id" for the others, so it has to agree with the
 * provider name and model id listed in the same setup. New and resumed sessions go through one
 * builder, so an item added there reaches both. create_session picks the request and decides from
 * a refusal's wording whether to resume again or start afresh.
 */
#include "ai/session_config.hpp"

#include "tl-base/text.hpp"

namespace quillmere::ai {

namespace json = tl::json;

namespace {

std::string trimmed(std::string_view text) { return std::string(tl::text::trim(text)); }

// Custom has no name of its own here and gives nullopt, so local_setup leaves `model_provider`
// unset and provider_json writes no "modelProvider" for it.
std::optional<std::string_view> model_provider_of(records::LocalServer server) {
    switch (server) {
        case records::LocalServer::Ollama: return "ollama";
        case records::LocalServer::LmStudio: return "lm_studio";
        case records::LocalServer::FoundryLocal: return "foundry_local";
        case records::LocalServer::LlamaCpp: return "llama_cpp";
        case records::LocalServer::Custom: break;
    }
    return std::nullopt;
}

// An unset optional is left out of the object altogether, not written as null. The bearer callback
// can't travel as JSON, so only the fact that there is one is written.
json::Value provider_json(const ProviderEntry& p) {
    json::Value v = json::Value::object();
    v.add("name", p.name);
    v.add("type", p.type);
    if (p.wire_api) v.add("wireApi", *p.wire_api);
    v.add("baseUrl", p.base_url);
    if (p.api_key) v.add("apiKey", *p.api_key);
    // `add` hands back the value just added, so the second call fills the new inner object:
    // version "v1" gives "azure": {"apiVersion": "v1"}.
    if (p.azure_api_version) v.add("azure", json::Value::object()).add("apiVersion", *p.azure_api_version);
    if (p.model_provider) v.add("modelProvider", *p.model_provider);
    if (p.headers) {
        json::Value& headers = v.add("headers", json::Value::object());
        for (const auto& [name, value] : *p.headers) headers.add(name, value);
    }
    // The runtime client's own key for a provider whose bearer the application answers.
    if (p.bearer) v.add("hasBearerTokenProvider", true);
    return v;
}

// For the user's own connections `id` is the slug that the session's "model" refers to, while
// `wire_model` keeps the name as the user typed it, trimmed. Tool calls are declared as supported
// for each model; only vision depends on the entry.
json::Value model_json(const ModelEntry& m) {
    json::Value v = json::Value::object();
    v.add("id", m.id);
    v.add("provider", m.provider);
    v.add("wireModel", m.wire_model);
    if (m.model_id) v.add("modelId", *m.model_id);
    if (m.name) v.add("name", *m.name);
    if (m.max_prompt_tokens) v.add("maxPromptTokens", *m.max_prompt_tokens);
    if (m.max_output_tokens) v.add("maxOutputTokens", *m.max_output_tokens);
    json::Value& supports = v.add("capabilities", json::Value::object()).add("supports", json::Value::object());
    supports.add("toolCalls", true);
    supports.add("vision", m.vision);
    return v;
}

json::Value tool_json(const ToolDefinition& t) {
    json::Value v = json::Value::object();
    v.add("name", t.name);
    v.add("description", t.description);
    v.add("parameters", t.parameters);
    return v;
}

// The items both configurations share, `model` last.
json::Value session_config(const SessionSettings& settings, const ProviderSetup& setup, bool with_model,
                           bool clear_default_provider) {
    json::Value v = json::Value::object();
    v.add("sessionId", settings.session_id);
    v.add("clientName", settings.client_name);
    v.add("workingDirectory", settings.working_directory.string());
    v.add("systemMessage", system_message_config(settings.system_prompt));
    // `tools` refers to the array inside `v`. This array and those below are filled before the
    // next item is added to `v`, so no reference is used after `v` has grown; keep that order when
    // adding items.
    json::Value& tools = v.add("tools", json::Value::array());
    for (const auto& t : settings.tools) tools.push(tool_json(t));
    json::Value& names = v.add("availableTools", json::Value::array());
    for (const auto& n : settings.available_tools) names.push(n);
    // The servers the user's Copilot setup would start stay off in the agent's sessions.
    json::Value& servers = v.add("disabledMcpServers", json::Value::array());
    for (const auto& n : settings.mcp_servers) servers.push(n);
    // Every tool call waits for our answer to its permission request.
    v.add("requestPermission", true);
    // The reply and the thinking arrive as they are written, so the page can show them.
    v.add("streaming", true);
    // GitHub's session telemetry belongs to GitHub's own models; a session on any other model
    // neither reports to GitHub nor exports its events there, whatever the user's own setup
    // says of remote sessions.
    const bool github = setup.kind == EngineKind::Copilot;
    v.add("enableSessionTelemetry", github);
    if (!github) v.add("remoteSession", "off");
    // What the runtime derives from the turns stays in memory and goes with the session.
    v.add("embeddingCacheStorage", "in-memory");
    // The runtime's database shared by all sessions would keep every prompt and reply after the
    // design, and its session, are deleted.
    v.add("enableSessionStore", false);
    if (setup.effort) v.add("reasoningEffort", *setup.effort);
    // A setup from copilot_setup has no providers and sends none of these three items. The others
    // list exactly one, whose name also becomes the default; with several, the first would be
    // taken.
    if (!setup.providers.empty()) {
        json::Value& providers = v.add("providers", json::Value::array());
        for (const auto& p : setup.providers) providers.push(provider_json(p));
        json::Value& models = v.add("models", json::Value::array());
        for (const auto& m : setup.models) models.push(model_json(m));
        v.add("defaultProvider", setup.providers.front().name);
    } else if (clear_default_provider) {
        // Only a resume gets here: it sends an explicit null where a new session without providers
        // leaves the key out.
        v.add("defaultProvider", nullptr);
    }
    if (with_model) v.add("model", setup.model);
    return v;
}

// Only the error's text is lowered, so `words` must already be in lower case: "Session Not Found"
// matches "not found", but asking for "Not Found" would match nothing.
bool says(const tl::copilot::RpcError& error, std::string_view words) {
    return tl::text::lower_case(tl::text::from_utf8_lossy(error.text())).find(words) != std::string::npos;
}

}  // namespace

// ---- setups -------------------------------------------------------------------------------------

ProviderSetup copilot_setup(const records::CopilotProvider& choice, const std::vector<ModelInfo>& models) {
    // Model, effort and vision are taken from the resolved result and not from the stored choice,
    // which may differ from it. `providers` and `models` stay empty, and session_config then
    // registers nothing.
    auto resolved = resolve_copilot_model(choice.model, choice.effort, models);
    ProviderSetup s;
    s.model = resolved.model;
    s.effort = resolved.effort;
    s.vision = resolved.vision;
    s.kind = EngineKind::Copilot;
    return s;
}

ProviderSetup byok_setup(const records::ByokConnection& connection, std::optional<std::string_view> key) {
    std::string name = trimmed(connection.name);
    // The name becomes the part before the slash in `s.model` and the provider's name in the JSON,
    // so one that fails the check is replaced by a fixed valid one.
    if (!records::is_valid_connection_name(name)) name = "byok";
    ProviderEntry p;
    p.name = name;
    p.type = connection.type;
    p.base_url = trimmed(connection.baseUrl);
    p.wire_api = connection.wireApi;
    // A key of nothing but white space counts as no key: `api_key` stays unset and "apiKey" is not
    // sent.
    if (key && !tl::text::trim(*key).empty()) p.api_key = trimmed(*key);
    p.azure_api_version = connection.azureApiVersion;
    ModelEntry m;
    // The slug goes into the id and the trimmed original into `wire_model`: "org/some model" gives
    // the id "org-some-model" and keeps "org/some model" for the wire.
    m.id = model_slug(connection.model);
    m.provider = name;
    m.wire_model = trimmed(connection.model);
    m.model_id = connection.modelId;
    m.max_prompt_tokens = connection.maxPromptTokens;
    m.max_output_tokens = connection.maxOutputTokens;
    // When the connection doesn't say, vision is taken as present here, while local_setup takes it
    // as absent.
    m.vision = connection.vision.value_or(true);

    ProviderSetup s;
    // With the name "work" and the model "my model" this gives "work/my-model". It has to be read
    // from `m` before the moves below.
    s.model = name + "/" + m.id;
    s.effort = connection.effort;
    s.vision = m.vision;
    s.kind = EngineKind::Byok;
    s.providers.push_back(std::move(p));
    s.models.push_back(std::move(m));
    return s;
}

// A local setup sets neither a key nor an effort, so "apiKey" and "reasoningEffort" are both
// missing from its session parameters. The provider's fixed name "local" appears three times, in
// the provider, the model entry and `s.model`, and the three must stay the same.
ProviderSetup local_setup(const records::LocalConnection& connection) {
    ProviderEntry p;
    p.name = "local";
    p.type = "openai";
    p.base_url = trimmed(connection.baseUrl);
    p.wire_api = connection.wireApi;
    if (auto mp = model_provider_of(connection.server)) p.model_provider = std::string(*mp);
    ModelEntry m;
    m.id = model_slug(connection.model);
    m.provider = "local";
    m.wire_model = trimmed(connection.model);
    m.max_prompt_tokens = connection.maxPromptTokens;
    m.max_output_tokens = connection.maxOutputTokens;
    m.vision = connection.vision.value_or(false);

    ProviderSetup s;
    s.model = "local/" + m.id;
    s.vision = m.vision;
    s.kind = EngineKind::Local;
    s.providers.push_back(std::move(p));
    s.models.push_back(std::move(m));
    return s;
}

ProviderSetup vintrel_setup(const vintrel::ServiceConfig& service,
                            std::map<std::string, std::string> headers, BearerTokenProvider bearer,
                            const vintrel::Tier& tier) {
    ProviderEntry p;
    p.name = "vintrel";
    p.type = "openai";
    p.base_url = service.api_base + "/v1";
    p.wire_api = "responses";
    // Assigning the map sets the optional even when the map is empty, so "headers" is then sent as
    // an empty object.
    p.headers = std::move(headers);
    p.bearer = std::move(bearer);
    ModelEntry m;
    m.id = tier.id;
    m.provider = "vintrel";
    m.wire_model = tier.id;
    m.model_id = tier.model;
    m.name = tier.name;
    m.max_prompt_tokens = tier.max_prompt_tokens;
    m.max_output_tokens = tier.max_output_tokens;
    m.vision = tier.vision;

    ProviderSetup s;
    s.model = "vintrel/" + tier.id;
    // An empty string means that the tier sets no effort; passing it on would send
    // "reasoningEffort" with an empty value.
    if (!tier.reasoning_effort.empty()) s.effort = tier.reasoning_effort;
    s.vision = tier.vision;
    s.service = service;
    s.kind = EngineKind::Vintrel;
    s.providers.push_back(std::move(p));
    s.models.push_back(std::move(m));
    return s;
}

// Works on its own copy of the setup, so the caller's stays as it was unless it is moved in.
// Setting the header a second time replaces the earlier turn's id. It is written both to the
// setup's own headers and to each provider's; session_config puts only the latter into the session
// parameters.
ProviderSetup with_turn_header(ProviderSetup setup, std::string_view turn_id) {
    setup.headers["X-Vintrel-Turn"] = std::string(turn_id);
    for (auto& p : setup.providers) {
        if (!p.headers) p.headers.emplace();
        (*p.headers)["X-Vintrel-Turn"] = std::string(turn_id);
    }
    return setup;
}

// Keeps ASCII letters, digits, dash, dot and underscore, and turns any other character into a
// dash: " llama3:8b " becomes "llama3-8b". Different names can share a slug ("a b" and "a/b" both
// give "a-b"), so the exact name has to be kept beside it.
std::string model_slug(std::string_view model) {
    std::string out;
    for (char c : tl::text::trim(model)) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
        // A character of several bytes becomes one dash.
        if (keep) {
            out.push_back(c);
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            out.push_back('-');
        }
    }
    // Covers the empty result as well as one of dashes only, such as "--" from two characters
    // outside ASCII, so an id is never blank.
    if (out.find_first_not_of('-') == std::string::npos) return "model";
    return out;
}

// ---- session parameters ---------------------------------------------------------------------------

json::Value system_message_config(const std::optional<std::string>& prompt) {
    json::Value v = json::Value::object();
    v.add("mode", "customize");
    // Each `add` returns the new inner object, so the chain nests: "sections" holds
    // "environment_context", which holds "action": "remove". The section is removed whether or not
    // a prompt is given.
    v.add("sections", json::Value::object())
        .add("environment_context", json::Value::object())
        .add("action", "remove");
    if (prompt) v.add("content", *prompt);
    return v;
}

json::Value new_session_config(const SessionSettings& settings, const ProviderSetup& setup) {
    return session_config(settings, setup, true, false);
}

// A plain Copilot resume leaves "model" out; with `re_register` it names the model as a new
// session does. For the other kinds the flag changes nothing, since they name their model on each
// resume.
json::Value resume_session_config(const SessionSettings& settings, const ProviderSetup& setup,
                                  bool re_register) {
    return session_config(settings, setup, setup.kind != EngineKind::Copilot || re_register, true);
}

// The parameters are references held across suspensions, so client, settings and setup must
// outlive the awaitable. In the result, the second value is true for a created session and false
// for a resumed one; the third is the caller's flag, or true once a refused resume had to be
// replaced or registered again.
boost::asio::awaitable<std::expected<CreatedSession, tl::copilot::RpcError>> create_session(
    tl::copilot::Client& client, const SessionSettings& settings, const ProviderSetup& setup,
    bool resume, bool caller_flag) {
    // An answer without a string "sessionId" is not an error: the id that was asked for is used
    // instead.
    auto session_of = [&](const json::Value& answer) {
        const json::Value* id = answer.is_object() ? answer.find("sessionId") : nullptr;
        return id && id->is_string() ? id->as_string() : settings.session_id;
    };
    // A creation that is the first attempt carries the caller's flag, as a plain resume does;
    // one that replaces a refused resume is fresh.
    auto create = [&](bool first) -> boost::asio::awaitable<std::expected<CreatedSession, tl::copilot::RpcError>> {
        auto answer = co_await client.request("session.create", new_session_config(settings, setup));
        if (!answer) co_return std::unexpected(std::move(answer.error()));
        co_return CreatedSession{session_of(*answer), true, first ? caller_flag : true};
    };
    if (!resume) co_return co_await create(true);

    auto resumed = co_await client.request("session.resume", resume_session_config(settings, setup, false));
    if (resumed) co_return CreatedSession{session_of(*resumed), false, caller_flag};
    const auto& error = resumed.error();
    // Only an error that the other side answered with is searched for these words. Any other kind
    // says nothing about whether the session exists, and creating a new one then could abandon a
    // session that is still there.
    if (error.kind == tl::copilot::RpcError::Kind::Answer && (says(error, "not found") || says(error, "does not exist")))
        co_return co_await create(false);
    if (error.kind == tl::copilot::RpcError::Kind::Answer && says(error, "no longer registered")) {
        // This second resume is the last attempt: whatever error it brings goes to the caller,
        // with no further retry and no new session.
        auto again = co_await client.request("session.resume", resume_session_config(settings, setup, true));
        if (!again) co_return std::unexpected(std::move(again.error()));
        co_return CreatedSession{session_of(*again), false, true};
    }
    co_return std::unexpected(error);
}

}  // namespace quillmere::ai
