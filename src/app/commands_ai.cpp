// The Copilot account commands: the sign-in status, the sign-out and the model list. They keep
// nothing of their own: the engine owns the runtime, its status check and the model cache.
#include <fmt/core.h>

#include "handlers.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::handlers {

namespace json = tl::json;

namespace {
// Where a sign-in that the runtime cannot remove lives, by the status's `authType`.
std::string managed_elsewhere(const json::Value* auth_type, const std::string& app_name) {
    std::string type = auth_type && auth_type->is_string() ? auth_type->as_string() : "";
    if (type == "env" || type == "token")
        return "Copilot is using a token from an environment variable (COPILOT_GITHUB_TOKEN, GH_TOKEN or "
               "GITHUB_TOKEN). Remove it to sign out.";
    if (type == "gh-cli") return "Copilot is using your GitHub CLI sign-in. Run `gh auth logout` to remove it.";
    return fmt::format("This sign-in is managed outside {}.", app_name);
}
}  // namespace

boost::asio::awaitable<Answer> auth_status(AppHandle app, arguments::auth_status) {
    auto status = co_await app->desktop->engine->auth_status();
    co_return json_answer(ai::write_auth_status(status));
}

boost::asio::awaitable<Answer> sign_out(AppHandle app, arguments::sign_out) {
    if (app->desktop->edit_gate.running())
        co_return failure("Wait for the current edit to finish before signing out.");
    auto& engine = *app->desktop->engine;
    auto client = co_await engine.start_copilot_runtime();
    if (!client) co_return failure(client.error());
    auto status = co_await (*client)->request("auth.getStatus");
    if (!status) co_return failure(status.error().text());
    const json::Value* authenticated = status->is_object() ? status->find("isAuthenticated") : nullptr;
    const json::Value* auth_type = status->is_object() ? status->find("authType") : nullptr;
    bool signed_in = authenticated && authenticated->is_bool() && authenticated->as_bool();
    bool stored_here = auth_type && auth_type->is_string() && auth_type->as_string() == "user";
    if (signed_in && !stored_here) co_return failure(managed_elsewhere(auth_type, engine.config().app_name));
    auto current = co_await (*client)->request("account.getCurrentAuth");
    if (!current) co_return failure(current.error().text());
    // The answer wraps the current authentication (`authInfo`, with its `type`), or is it; an
    // empty answer, or one without a type, means nobody is signed in, which is signed out already.
    const json::Value* auth_info = &*current;
    if (current->is_object())
        if (const json::Value* inner = current->find("authInfo")) auth_info = inner;
    const bool someone = auth_info->is_object() && auth_info->find("type");
    if (someone) {
        json::Value params = json::Value::object();
        params.add("authInfo", *auth_info);
        auto logout = co_await (*client)->request("account.logout", std::move(params));
        if (!logout) co_return failure("Could not sign out: " + logout.error().text());
    }
    // The open sessions keep their runtime: the status is asked of the same one.
    client->reset();
    co_await engine.acquire();
    auto after = co_await engine.auth_status();
    co_await engine.clear_models();
    co_return json_answer(ai::write_auth_status(after));
}

boost::asio::awaitable<Answer> list_models(AppHandle app, arguments::list_models args) {
    auto models = co_await app->desktop->engine->list_models(args.refresh);
    if (!models) co_return failure(models.error());
    co_return json_answer(ai::write_model_list(*models));
}

}  // namespace quillmere::app::handlers
