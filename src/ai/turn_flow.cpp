/*
 * Runs one AI turn for whichever provider the request holds. Each branch builds that provider's
 * setup and hands it to the same edit driver, and a failure comes back inside the reply as its
 * result. The Vintrel branch does more around the edit: it picks a tier, starts a hosted turn, and
 * afterwards ends that turn with the outcome, which is where the reply's cost comes from.
 */
#include "ai/turn_flow.hpp"

#include <fmt/format.h>

#include "ai/provider_settings.hpp"

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;

// The switch has no default, so a compiler can warn when a new kind is left out. The return after
// it serves a value outside the enumerators. The warm-up picks its sign-in check by this result
// too.
EngineKind engine_kind_of(const records::AiProvider& provider) {
    switch (provider.kind()) {
        case records::ProviderKind::Vintrel: return EngineKind::Vintrel;
        case records::ProviderKind::Copilot: return EngineKind::Copilot;
        case records::ProviderKind::Byok: return EngineKind::Byok;
        case records::ProviderKind::Local: return EngineKind::Local;
    }
    return EngineKind::Copilot;
}

namespace {

// A coroutine frame doesn't extend the life of what its reference parameters point to. Each call
// here is awaited in the expression that makes it, so a temporary setup lives until the edit ends.
asio::awaitable<std::expected<EditResult, TurnFailure>> drive(TurnRequest& request, const ProviderSetup& setup) {
    // The factory that takes the whole setup wins over the one told only about vision; with
    // neither, the edit gets a default AgentTurn.
    AgentTurn agent = request.agent_for ? request.agent_for(setup)
                      : request.agent   ? request.agent(setup.vision)
                                        : AgentTurn{};
    co_return co_await drive_edit(*request.engine, setup, request.edit, std::move(agent), request.turn,
                                  request.progress);
}

}  // namespace

// Taking the request by value keeps it in this coroutine's frame, so references to it stay valid
// across each co_await.
asio::awaitable<TurnReply> run_ai_turn(TurnRequest request) {
    TurnReply reply;
    const EngineKind kind = engine_kind_of(request.provider);
    if (request.progress) request.progress(request.turn, "status", fmt::format("Connecting to {}\u2026", engine_name(kind)));

    if (const auto* copilot = std::get_if<records::CopilotProvider>(&request.provider.value)) {
        reply.result = co_await drive(request, copilot_setup(*copilot, request.copilot_models));
        co_return reply;
    }
    if (const auto* own = std::get_if<records::ByokConnection>(&request.provider.value)) {
        // The key must outlive the awaited edit, because the text passed on below is only a view
        // into it.
        std::optional<tl::platform::SecretBytes> key;
        if (request.credentials) {
            // A failed read ends the turn before any edit. Without credentials the key stays unset
            // and the setup is built with no text.
            auto read = read_byok_key(*request.credentials, own->name);
            if (!read) {
                reply.result = std::unexpected(other_failure(read.error()));
                co_return reply;
            }
            key = std::move(*read);
        }
        std::optional<std::string_view> text;
        if (key) text = key->text();
        reply.result = co_await drive(request, byok_setup(*own, text));
        co_return reply;
    }
    if (const auto* local = std::get_if<records::LocalConnection>(&request.provider.value)) {
        reply.result = co_await drive(request, local_setup(*local));
        co_return reply;
    }

    // Vintrel AI: the tier, then the hosted turn around the edit.
    const auto& chosen = std::get<records::VintrelProvider>(request.provider.value);
    auto& account = request.account;
    auto tiers = co_await account->load_tiers();
    auto tier = vintrel::pick_tier(tiers, chosen.tier);
    // No hosted turn has been started yet, so this return leaves nothing to end.
    if (!tier) {
        reply.result = std::unexpected(other_failure("Vintrel AI has no tiers to offer right now. Try again later."));
        co_return reply;
    }
    // The start's own failures speak, in its order: no account, a keyring that can't be read,
    // no API key, the service's answer.
    const TurnContext& turn = request.turn;
    auto started = co_await vintrel::HostedTurn::start(account, tier->id, vintrel::TurnKind::Design,
                                                       [&turn]() { return until_cancelled(turn); });
    if (std::holds_alternative<vintrel::HostedTurn::Cancelled>(started)) {
        reply.result = std::unexpected(cancelled_failure());
        co_return reply;
    }
    if (auto* error = std::get_if<vintrel::AccountError>(&started)) {
        reply.result = std::unexpected(failure_from_account_error(*error, account->config()));
        co_return reply;
    }
    // This refers into the started variant, which must stay alive and unchanged until the turn is
    // ended below.
    auto& hosted = std::get<vintrel::HostedTurn>(started);
    auto setup = vintrel_setup(account->config(), account->service_headers(), account->provider_token_callback(), *tier);
    // The header needs the turn's id, so the hosted turn has to start before the setup is
    // complete.
    setup = with_turn_header(std::move(setup), hosted.started().turn_id);
    reply.result = co_await drive(request, setup);

    // The result is looked at before the cancel flag: an edit that succeeded just as the user
    // cancelled still counts as Completed.
    auto outcome = reply.result                ? vintrel::TurnOutcome::Completed
                   : request.turn.is_cancelled() ? vintrel::TurnOutcome::Cancelled
                                                 : vintrel::TurnOutcome::Failed;
    auto ended = co_await hosted.end(outcome);
    // If ending the turn gives no answer, the edit's result still stands, but the reply has no
    // cost and no event is emitted.
    if (ended) {
        records::TurnCost cost;
        cost.chargedMicros = ended->turn.charged_micros;
        cost.balanceMicros = ended->balance_micros;
        if (request.emit) {
            json::Value payload = json::Value::object();
            payload.add("projectId", request.turn.project_id);
            payload.add("chargedMicros", cost.chargedMicros);
            payload.add("balanceMicros", cost.balanceMicros);
            request.emit("vintrel-turn", payload);
        }
        reply.cost = cost;
    }
    co_return reply;
}

}  // namespace quillmere::ai
