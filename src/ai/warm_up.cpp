/*
 * Opens a throwaway session so that the engine has already been through its start-up steps:
 * sign-in check, runtime start, server discovery, session creation. A failure before the session
 * returns quietly, so the caller isn't told how far it got. The session is deleted again at the
 * end.
 */
#include "ai/warm_up.hpp"

#include <system_error>

#include "ai/open_session.hpp"
#include "ai/turn_flow.hpp"
#include "platform/random.hpp"
#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;

asio::awaitable<void> warm_up_engine(Engine& engine, records::AiProvider provider,
                                     std::shared_ptr<vintrel::AccountClient> account, std::filesystem::path data_dir) {
    switch (engine_kind_of(provider)) {
        case EngineKind::Copilot:
            if (!(co_await engine.auth_status()).signed_in) co_return;
            break;
        // The null test must come first, since the account is used right after it. Kinds under
        // default have no sign-in to check.
        case EngineKind::Vintrel:
            if (!account || !account->try_load_stored_account()) co_return;
            break;
        default: break;
    }
    const auto folder = data_dir / "agent-work";
    // With an error code the call reports failure instead of throwing; a folder that already
    // exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) co_return;
    auto client = co_await engine.start_copilot_runtime();
    if (!client) co_return;
    auto servers = co_await discover_mcp_servers(engine, folder);
    if (!servers) co_return;

    SessionSettings settings;
    // The id is chosen here rather than read from the creation's result, so the clean-up can name
    // the session even when creation timed out.
    settings.session_id = tl::platform::new_uuid_v4();
    settings.client_name = engine.config().app_id;
    settings.working_directory = folder;
    settings.mcp_servers = std::move(*servers);
    // A local server that is never there: the warm-up sends no model request.
    records::LocalConnection warm;
    warm.server = records::LocalServer::Custom;
    warm.baseUrl = "http://127.0.0.1:9/v1";
    warm.model = "warm-up";
    auto created = co_await tl::runtime::first_of(create_session(**client, settings, local_setup(warm), false, false),
                                                  tl::runtime::sleep_for(engine.limits().session_open));
    json::Value id = json::Value::object();
    id.add("sessionId", settings.session_id);
    // Index 0 means creation finished before the time limit. Only a session that was really
    // created is detached, but the delete is sent either way, and neither answer is looked at.
    if (created.index() == 0 && std::get<0>(created))
        (void)co_await (*client)->request_within("session.detach", id, engine.limits().warmup_cleanup);
    (void)co_await (*client)->request_within("session.delete", id, engine.limits().warmup_cleanup);
}

}  // namespace quillmere::ai
