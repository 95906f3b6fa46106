// The vocabulary of a failed AI turn: the engines' names, one user sentence per reason and
// engine, the retry time read out of an error text, and the classifiers that turn every form
// an error arrives in (a runtime request that failed, a `session.error` event, a plain text,
// an error code of the hosted service, a failure of the account client) into one
// `TurnFailure`. Everything here is a pure function of its inputs.
//
// Matching is done on the full Unicode lower-case form of a text; the raw text (trimmed)
// becomes the failure's detail unless it says no more than the sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/project_files.hpp"
#include "tl-base/json.hpp"
#include "tl-copilot/client.hpp"
#include "vintrel/config.hpp"
#include "vintrel/errors.hpp"

namespace quillmere::ai {

using records::FailureReason;

// The engine of a turn.
enum class EngineKind : std::uint8_t { Copilot, Vintrel, Byok, Local };

// "Copilot", "Vintrel AI", "your AI provider", "the local model".
std::string_view engine_name(EngineKind engine);
// The same for the start of a sentence: "Your AI provider", "The local model".
std::string_view engine_start_name(EngineKind engine);

// A failed turn: the sentence stored as its chat line and the record the page receives.
// `signed_out`: the engine's account is not signed in (Copilot's sign-in notice, the hosted
// account's signed-out sentence), so nothing was tried and the turn leaves no chat line.
struct TurnFailure {
    std::string message;
    records::Failure failure;
    bool signed_out = false;
    friend bool operator==(const TurnFailure&, const TurnFailure&) = default;
};


// ---- sentences ---------------------------------------------------------------------------

std::string failure_sentence(FailureReason reason, EngineKind engine);
// The engine's service is down or overloaded.
std::string unavailable_sentence(EngineKind engine);
// "{} timed out before it answered."
std::string timed_out_sentence(EngineKind engine);

// ---- assembly ----------------------------------------------------------------------------

// The retry time an error text states ("try again in 20s", "retry after about 2 minutes",
// "wait 1500 ms"), in whole seconds, saturating; none when it states none.
std::optional<std::uint64_t> retry_after_seconds(std::string_view text);
// The raw text trimmed is the detail (left out when empty or equal to the sentence); a
// rate-limit failure takes its retry time from it. No url.
TurnFailure build_failure(FailureReason reason, std::string sentence, std::string_view raw);
// Reason other with `message` as the sentence and nothing else.
TurnFailure other_failure(std::string message);
// A credits, suspended or update failure without a url of its own gets the maker's page for
// it; any failure that has a url keeps it.
TurnFailure failure_link(TurnFailure failure, const vintrel::ServiceConfig& config);

// ---- classification ----------------------------------------------------------------------

// By the keyword and status-code tables, first match wins; reason other when none matches.
TurnFailure classify_failure_text(EngineKind engine, std::string_view text);
// "{context}: {the client's message}"; a lost connection or a request that ended without its
// answer is a network failure, anything else goes by the text.
TurnFailure classify_rpc_error(EngineKind engine, std::string_view context,
                               const tl::copilot::RpcError& error);
// The connection to the runtime ended before the turn finished.
TurnFailure connection_lost(EngineKind engine, std::string_view raw);
// The data of a `session.error` event. Both spellings of the runtime's fields are read where
// they mean the same thing: `providerErrorCode` or `errorCode`, `retryAfterSeconds` or
// `retryAfterMs`.
TurnFailure classify_session_error(EngineKind engine, const tl::json::Value& data);
// An error answer of the hosted service by its code; none when the code is not one it knows
// (and the status is not 402).
std::optional<TurnFailure> classify_service_error(std::string_view code, std::string_view message,
                                                  std::optional<std::uint16_t> status);
// A Vintrel AI turn whose account client failed; the result has its web link.
TurnFailure failure_from_account_error(const vintrel::AccountError& error,
                                       const vintrel::ServiceConfig& config);

}  // namespace quillmere::ai
