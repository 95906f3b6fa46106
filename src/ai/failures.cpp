/*
 * Turns raw error text, RPC errors, service codes, session error JSON and account errors into a
 * TurnFailure holding a reason, a sentence to show, and optional detail, link and retry delay.
 * Structured evidence such as a code, a status or a lost-connection flag is weighed first, and the
 * ordered keyword rules over the lowered text are the fallback. Most paths end in build_failure,
 * which fills in the detail and reads a retry delay out of the text for rate limits. The tables
 * are constant and no state is kept between calls, so what decides a result is the order of the
 * rules and look-ups.
 */
#include "ai/failures.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "records/page_sentences.hpp"
#include "tl-base/text.hpp"

namespace quillmere::ai {

namespace {

using Reason = FailureReason;
// The ceiling that the retry-delay arithmetic saturates to instead of wrapping round to a short
// delay.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Invalid UTF-8 is repaired before lowering, so the result can differ in length from the input.
// Offsets found in it must not be applied to the original text.
std::string lower(std::string_view text) {
    if (tl::text::is_utf8(text)) return tl::text::lower_case(text);
    return tl::text::lower_case(tl::text::from_utf8_lossy(text));
}

// Returns a view into the caller's buffer, not a copy, so that buffer has to outlive the result.
std::string_view trimmed(std::string_view text) {
    if (tl::text::is_utf8(text)) return tl::text::trim(text);
    // Not UTF-8: only ASCII blanks can be told apart safely.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain substring search with no word boundaries. The text is lowered beforehand, so a table entry
// containing a capital ASCII letter could not match.
bool has_keyword(std::string_view lowered, std::span<const std::string_view> keywords) {
    for (auto k : keywords)
        if (lowered.find(k) != std::string_view::npos) return true;
    return false;
}

// An occurrence of a code with no ASCII digit directly before or after it.
bool has_status(std::string_view lowered, std::span<const std::string_view> codes) {
    for (auto code : codes) {
        // A rejected occurrence does not end the search. In "id 14012, status 401" the first "401"
        // has digits on both sides and is passed over, then the second one matches.
        for (auto at = lowered.find(code); at != std::string_view::npos;
             at = lowered.find(code, at + 1)) {
            bool before = at > 0 && is_digit(lowered[at - 1]);
            auto end = at + code.size();
            bool after = end < lowered.size() && is_digit(lowered[end]);
            if (!before && !after) return true;
        }
    }
    return false;
}

// Keyword entries match anywhere in the text; Status entries must stand apart from other digits,
// so "500" is not found in "15003".
enum class Match : std::uint8_t { Keyword, Status };
// Picks the function that writes the sentence. It is separate from the reason because lost
// connections, unavailable servers and timeouts all share Reason::Network yet read differently.
enum class Wording : std::uint8_t { Reason, Unavailable, TimedOut };

struct TextRule {
    Match match;
    // Borrows one of the constant arrays below and owns nothing, so a new rule needs an array with
    // static lifetime.
    std::span<const std::string_view> entries;
    Reason reason;
    Wording wording;
};

constexpr std::string_view sign_in_words[] = {
    "sign in to github copilot", "sign in to vintrel", "sign-in has expired", "sign-in expired",
    "sign-in has ended", "signed out", "not signed in", "not logged in", "not authenticated",
    "unauthorized", "unauthorised", "bad credentials", "token has expired", "token expired",
    "authentication failed", "authentication required", "re-authenticate", "reauthenticate",
    "invalid api key", "incorrect api key"};
constexpr std::string_view sign_in_codes[] = {"401"};
// Tried before the quota words, so "out of credits, buy credits" gives Credits although "out of
// credits" is also a quota phrase.
constexpr std::string_view credits_words[] = {"vintrel balance", "buy credits", "insufficient_balance",
                                              "backstop"};
// Tried before the rate-limit rules, so "429: monthly limit reached" is reported as Quota and not
// as something a short wait would cure.
constexpr std::string_view quota_words[] = {
    "premium request", "quota", "billing", "monthly limit", "monthly allowance", "usage limit",
    "spending limit", "budget limit", "out of requests", "out of copilot requests",
    "out of credits", "insufficient credits"};
constexpr std::string_view rate_words[] = {"rate limit", "rate-limit", "rate_limit", "ratelimit",
                                           "too many requests", "slow down"};
constexpr std::string_view rate_codes[] = {"429"};
// Broad words such as "policy" sit behind the sign-in, credit, quota and rate rules, so "rate
// limit policy" still comes out as RateLimit.
constexpr std::string_view not_allowed_words[] = {
    "forbidden", "not enabled for", "not allowed", "not permitted", "disabled by", "disabled for",
    "by your organization", "by your enterprise", "policy", "policies"};
constexpr std::string_view not_allowed_codes[] = {"403"};
constexpr std::string_view too_long_words[] = {
    "context window", "context length", "context limit", "maximum context",
    "too long for the model", "too long for this model", "too large for the model",
    "too large for this model", "prompt is too long", "request is too large", "input is too long",
    "token limit", "too many tokens"};
// "gateway timeout" also contains the plain "timeout" of the last rule. This list has to come
// earlier for such text to get the unavailable sentence.
constexpr std::string_view unavailable_words[] = {"service unavailable", "bad gateway",
                                                  "gateway timeout", "gateway time-out",
                                                  "internal server error", "overloaded"};
constexpr std::string_view unavailable_codes[] = {"500", "502", "503", "504"};
// Tried ahead of the timeout words, so "network timeout" gets the lost-connection sentence.
// "etimedout" needs its own entry because it contains neither "timed out" nor "timeout".
constexpr std::string_view connection_words[] = {
    "fetch failed", "network", "econnreset", "econnrefused", "econnaborted", "etimedout",
    "enotfound", "eai_again", "enetunreach", "getaddrinfo", "socket hang up", "connection lost",
    "connection closed", "connection reset", "connection refused", "connection dropped",
    "connection was lost", "connection was closed", "connection has been lost", "channel closed",
    "subscription closed", "disconnected", "offline", "could not reach", "could not connect",
    "unable to connect", "failed to get response", "premature close", "stream ended",
    "stream closed", "broken pipe"};
// The last rule, so these words decide only when nothing more specific was found in the text.
constexpr std::string_view timeout_words[] = {"timed out", "timeout", "time out", "time-out"};

// Tried in this order; the first that matches decides.
const TextRule text_rules[] = {
    {Match::Keyword, sign_in_words, Reason::SignIn, Wording::Reason},
    {Match::Status, sign_in_codes, Reason::SignIn, Wording::Reason},
    {Match::Keyword, credits_words, Reason::Credits, Wording::Reason},
    {Match::Keyword, quota_words, Reason::Quota, Wording::Reason},
    {Match::Keyword, rate_words, Reason::RateLimit, Wording::Reason},
    {Match::Status, rate_codes, Reason::RateLimit, Wording::Reason},
    {Match::Keyword, not_allowed_words, Reason::NotAllowed, Wording::Reason},
    {Match::Status, not_allowed_codes, Reason::NotAllowed, Wording::Reason},
    {Match::Keyword, too_long_words, Reason::TooLong, Wording::Reason},
    {Match::Keyword, unavailable_words, Reason::Network, Wording::Unavailable},
    {Match::Status, unavailable_codes, Reason::Network, Wording::Unavailable},
    {Match::Keyword, connection_words, Reason::Network, Wording::Reason},
    {Match::Keyword, timeout_words, Reason::Network, Wording::TimedOut},
};

// ---- the hosted service's codes -------------------------------------------------------------

enum class ServiceSentence : std::uint8_t { MessageElse, Fixed };

// With MessageElse the service's own message is shown and service_sentence fills in when there is
// none. With Fixed the service_sentence is always shown and the message can only become the
// detail.
struct ServiceRule {
    // Five slots fit the longest row exactly, so a sixth code in one row needs a wider array.
    // Slots left out are empty views, which the look-up skips.
    std::array<std::string_view, 5> codes;  // empty entries end the list
    Reason reason;
    ServiceSentence sentence;
};

// Codes are compared whole and case-sensitively, unlike the text rules. Each code appears in one
// row only, so row order has no effect here; a code added twice would make it matter.
const ServiceRule service_rules[] = {
    {{"internal", "ai_disabled", "maintenance", "upstream_error"}, Reason::Network, ServiceSentence::MessageElse},
    {{"conflict", "not_found", "bad_request", "turn_closed", "turn_required"}, Reason::Other, ServiceSentence::MessageElse},
    {{"turn_limit", "rate_limited"}, Reason::RateLimit, ServiceSentence::MessageElse},
    {{"backstop_reached", "insufficient_balance"}, Reason::Credits, ServiceSentence::MessageElse},
    {{"forbidden"}, Reason::NotAllowed, ServiceSentence::MessageElse},
    {{"account_suspended"}, Reason::Suspended, ServiceSentence::MessageElse},
    {{"payload_too_large"}, Reason::TooLong, ServiceSentence::MessageElse},
    {{"app_update_required"}, Reason::Update, ServiceSentence::MessageElse},
    {{"device_revoked", "unauthenticated"}, Reason::SignIn, ServiceSentence::Fixed},
    {{"model_mismatch"}, Reason::Model, ServiceSentence::MessageElse},
};

// The fall-back sentence of a service row: the Vintrel AI sentence of its reason.
std::string service_sentence(Reason reason) { return failure_sentence(reason, EngineKind::Vintrel); }

// ---- the session error's field tables ------------------------------------------------------

template <class T>
struct FieldRow {
    T value;
    Reason reason;
};

// The first table consulted for a session error, so a hit here outranks the error type, the
// remediation and the status.
constexpr FieldRow<std::string_view> provider_code_rows[] = {
    {"invalid_api_key", Reason::SignIn},         {"authentication_error", Reason::SignIn},
    {"model_not_found", Reason::Model},          {"insufficient_quota", Reason::Quota},
    {"billing_hard_limit_reached", Reason::Quota}, {"rate_limit_exceeded", Reason::RateLimit},
    {"context_length_exceeded", Reason::TooLong}, {"string_above_max_length", Reason::TooLong}};
constexpr FieldRow<std::string_view> error_type_rows[] = {
    {"authentication", Reason::SignIn}, {"authorization", Reason::NotAllowed},
    {"policy", Reason::NotAllowed},     {"quota", Reason::Quota},
    {"rate_limit", Reason::RateLimit},  {"context_limit", Reason::TooLong}};
constexpr FieldRow<std::string_view> remediation_rows[] = {{"sign_in", Reason::SignIn},
                                                           {"switch_account", Reason::NotAllowed}};
// Here 402 means Quota. For the Vintrel engine classify_service_error runs earlier and turns a 402
// without a listed code into Credits. Statuses from 500 to 599 are left out because they need the
// unavailable sentence.
constexpr FieldRow<std::int64_t> status_rows[] = {{401, Reason::SignIn},
                                                  {402, Reason::Quota},
                                                  {403, Reason::NotAllowed},
                                                  {413, Reason::TooLong},
                                                  {429, Reason::RateLimit}};

// An absent value and an unlisted one both give nullopt, which lets the caller move on to the next
// table.
template <class T, std::size_t N>
std::optional<Reason> look_up(const FieldRow<T> (&rows)[N], const std::optional<T>& value) {
    if (!value) return std::nullopt;
    for (const auto& row : rows)
        if (row.value == *value) return row.reason;
    return std::nullopt;
}

// A missing key, a value of another type and data that is not an object all count as absent. The
// result is a view, so `data` must stay alive while it is used.
std::optional<std::string_view> string_field(const tl::json::Value& data, std::string_view key) {
    const auto* v = data.is_object() ? data.find(key) : nullptr;
    if (v && v->is_string()) return std::string_view(v->as_string());
    return std::nullopt;
}

std::optional<double> number_field(const tl::json::Value& data, std::string_view key) {
    const auto* v = data.is_object() ? data.find(key) : nullptr;
    if (v && v->is_number()) return v->as_number();
    return std::nullopt;
}

// Accepts only integer kinds; a status sent as the string "401" counts as absent.
std::optional<std::int64_t> status_field(const tl::json::Value& data) {
    const auto* v = data.is_object() ? data.find("statusCode") : nullptr;
    if (!v) return std::nullopt;
    if (v->kind() == tl::json::Kind::Int) return v->as_int();
    // Larger unsigned values are refused because they would not keep their value in a signed
    // 64-bit integer.
    if (v->kind() == tl::json::Kind::UInt &&
        v->as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->as_uint());
    return std::nullopt;
}

bool is_https(std::string_view url) { return url.starts_with("https://"); }

// Seconds rounded up, saturating; none unless finite and above zero.
std::optional<std::uint64_t> whole_seconds(double seconds) {
    // The finite test also rejects NaN, which the `<= 0` comparison alone would let through.
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    double up = std::ceil(seconds);
    // The constant is 2^64. The largest 64-bit integer has no exact double, and converting a
    // double of 2^64 or more to the integer type is undefined, so the limit is tested before the
    // cast. Below it, 0.2 becomes 1 and 2.0 stays 2.
    if (up >= 18446744073709551616.0) return u64_max;
    return static_cast<std::uint64_t>(up);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return u64_max;
    return out;
}

// Drops leading Unicode white space of UTF-8 text.
std::string_view drop_white(std::string_view text) {
    while (!text.empty()) {
        auto c = static_cast<unsigned char>(text.front());
        // The lead byte gives the length of the character, so that exactly one is decoded and
        // tested at a time. A no-break space, bytes C2 A0, has length 2.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A character cut short at the end of the text stops the scan, so no slice is taken for a
        // sequence that is not all there.
        if (len > text.size()) break;
        auto cps = tl::text::scalars(text.substr(0, len));
        if (cps.size() != 1 || !tl::text::is_white_space(cps[0])) break;
        text.remove_prefix(len);
    }
    return text;
}

// The value after one occurrence of a retry phrase, when it states one.
std::optional<std::uint64_t> retry_value(std::string_view rest) {
    // `rest` starts right after the phrase and is already lowered. "about 90 seconds" gives 90, "2
    // minutes" gives 120 and "1500ms" gives 2.
    rest = drop_white(rest);
    if (rest.starts_with("about ")) rest.remove_prefix(6);
    std::size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    if (digits == 0) return std::nullopt;
    auto number = tl::text::parse_u64(rest.substr(0, digits));
    if (!number) return std::nullopt;
    rest = drop_white(rest.substr(digits));
    // A number without a unit is not accepted: "retry after 30" at the end of the text states no
    // value.
    if (rest.empty()) return std::nullopt;
    // Has to come before the switch, where the leading 'm' would be read as minutes. Milliseconds
    // round up: 1500 gives 1 plus 1 for the remainder, so 2. Adding the remainder separately
    // avoids the overflow that adding 999 first could cause.
    if (rest.starts_with("ms") || rest.starts_with("milli"))
        return *number / 1000 + (*number % 1000 != 0 ? 1 : 0);
    // Only the first letter counts, so "s", "sec" and "seconds" are equal. An unknown unit yields
    // no value, and the caller goes on to the next occurrence.
    switch (rest.front()) {
        case 's': return *number;
        case 'm': return saturating_mul(*number, 60);
        case 'h': return saturating_mul(*number, 3600);
        default: return std::nullopt;
    }
}

}  // namespace

// ---- names and sentences ----------------------------------------------------------------------

std::string_view engine_name(EngineKind engine) {
    // These forms suit the middle of a sentence; engine_start_name gives the capitalised ones for
    // its beginning.
    switch (engine) {
        case EngineKind::Copilot: return records::sentences::copilot_name;
        case EngineKind::Vintrel: return records::sentences::vintrel_name;
        case EngineKind::Byok: return "your AI provider";
        case EngineKind::Local: return "the local model";
    }
    // Reached only by a value outside the listed enumerators, since each case returns.
    return records::sentences::copilot_name;
}

std::string_view engine_start_name(EngineKind engine) {
    switch (engine) {
        case EngineKind::Byok: return "Your AI provider";
        case EngineKind::Local: return "The local model";
        default: return engine_name(engine);
    }
}

std::string failure_sentence(FailureReason reason, EngineKind engine) {
    using namespace records::sentences;
    // Some reasons are worded per engine, while TooLong, Credits, Suspended and Update read the
    // same whatever engine is passed. A reason that breaks out of the switch gets the general
    // sentence at the end.
    switch (reason) {
        case Reason::Network:
            return fmt::format("The connection to {} was lost before it finished.", engine_name(engine));
        case Reason::RateLimit:
            return fmt::format("{} is getting too many requests right now.", engine_start_name(engine));
        case Reason::Quota:
            switch (engine) {
                case EngineKind::Copilot: return "You've used up your Copilot quota for now.";
                case EngineKind::Vintrel: return std::string(vintrel_credits);
                default: return "Your AI provider account has run out of quota or credit.";
            }
        case Reason::SignIn:
            switch (engine) {
                case EngineKind::Copilot: return "Your GitHub sign-in has ended, so Copilot couldn't finish.";
                case EngineKind::Vintrel: return std::string(vintrel_sign_in_ended);
                case EngineKind::Byok: return std::string(byok_key_refused);
                case EngineKind::Local: return std::string(local_refused);
            }
            break;
        case Reason::NotAllowed:
            switch (engine) {
                case EngineKind::Copilot:
                    return "Your Copilot plan or your organization's policy doesn't allow this request.";
                case EngineKind::Vintrel: return "Vintrel AI doesn't allow this request.";
                default: return "Your AI provider refused this request.";
            }
        case Reason::TooLong: return "The conversation has grown too long for this model.";
        // The same text as Quota on the Vintrel engine, so the two reasons differ there in the
        // reason field and not in the wording.
        case Reason::Credits: return std::string(vintrel_credits);
        case Reason::Suspended: return std::string(vintrel_suspended);
        case Reason::Update: return std::string(vintrel_update);
        case Reason::Model:
        case Reason::Slow:
        case Reason::Build:
        case Reason::Other: break;
    }
    return fmt::format("{} stopped with an error.", engine_start_name(engine));
}

// Used when a server answered with a 5xx status or said it was unavailable. The reason is Network
// as well, but the lost-connection sentence would misdescribe it.
std::string unavailable_sentence(EngineKind engine) {
    switch (engine) {
        case EngineKind::Copilot: return std::string(records::sentences::copilot_unavailable);
        case EngineKind::Local: return "The local model server isn't answering.";
        default: return fmt::format(records::sentences::engine_unavailable, engine_start_name(engine));
    }
}

std::string timed_out_sentence(EngineKind engine) {
    return fmt::format("{} timed out before it answered.", engine_start_name(engine));
}

// ---- assembly -------------------------------------------------------------------------------

std::optional<std::uint64_t> retry_after_seconds(std::string_view text) {
    // Phrases must be lower case and end in a space, because parsing starts directly behind them.
    // All occurrences of one phrase are tried before the next phrase, and the first that states a
    // value wins. In "wait for it, then wait 10s" the first "wait " yields nothing and the second
    // gives 10.
    static constexpr std::string_view phrases[] = {"try again in ", "retry in ", "retry after ",
                                                   "wait ", "resets in "};
    // Kept in a named string because `view` and the slices handed to retry_value point into it.
    std::string lowered = lower(text);
    std::string_view view = lowered;
    for (auto phrase : phrases)
        for (auto at = view.find(phrase); at != std::string_view::npos; at = view.find(phrase, at + 1))
            if (auto value = retry_value(view.substr(at + phrase.size()))) return value;
    return std::nullopt;
}

TurnFailure build_failure(FailureReason reason, std::string sentence, std::string_view raw) {
    TurnFailure out;
    std::string_view text = trimmed(raw);
    out.failure.reason = reason;
    // The raw text is kept as detail only if it adds something to the sentence. The comparison has
    // to run before `sentence` is moved from below.
    if (!text.empty() && text != sentence) out.failure.detail = std::string(text);
    // A delay mentioned in the text of some other failure, such as a lost connection, is not
    // picked up.
    if (reason == Reason::RateLimit) out.failure.retryAfter = retry_after_seconds(text);
    out.message = std::move(sentence);
    return out;
}

// For messages that are already fit to show: the text becomes the sentence itself, with no detail
// beside it.
TurnFailure other_failure(std::string message) {
    TurnFailure out;
    out.failure.reason = Reason::Other;
    out.message = std::move(message);
    return out;
}

TurnFailure failure_link(TurnFailure failure, const vintrel::ServiceConfig& config) {
    // A link that came with the error takes precedence over the general page for its reason.
    if (failure.failure.url) return failure;
    switch (failure.failure.reason) {
        case Reason::Credits: failure.failure.url = config.web_url("/account/credits"); break;
        case Reason::Suspended: failure.failure.url = config.web_url("/account/support"); break;
        case Reason::Update: failure.failure.url = config.web_url("/download"); break;
        default: break;
    }
    return failure;
}

// ---- classification -------------------------------------------------------------------------

TurnFailure classify_failure_text(EngineKind engine, std::string_view text) {
    std::string lowered = lower(text);
    // Runs from specific to general and stops at the first hit. "503 Service Unavailable: timeout"
    // matches the unavailable words before the timeout rule is reached, so it gets the unavailable
    // sentence.
    for (const auto& rule : text_rules) {
        bool hit = rule.match == Match::Keyword ? has_keyword(lowered, rule.entries)
                                                : has_status(lowered, rule.entries);
        if (!hit) continue;
        std::string sentence = rule.wording == Wording::Unavailable ? unavailable_sentence(engine)
                               : rule.wording == Wording::TimedOut  ? timed_out_sentence(engine)
                                                                    : failure_sentence(rule.reason, engine);
        // The original text is passed on, not the lowered copy, so the detail keeps its capitals.
        return build_failure(rule.reason, std::move(sentence), text);
    }
    // Empty text also ends here, with no detail, because every rule needs some characters to
    // match.
    return build_failure(Reason::Other, failure_sentence(Reason::Other, engine), text);
}

TurnFailure classify_rpc_error(EngineKind engine, std::string_view context,
                               const tl::copilot::RpcError& error) {
    // The context becomes part of the text being classified, so a keyword inside it can decide the
    // reason just as the error's own words can.
    std::string text = fmt::format("{}: {}", context, error.text());
    // The error's own flag settles the matter before the text is searched, so stray words in a
    // dropped call's message cannot give it another reason.
    if (error.lost_connection())
        return build_failure(Reason::Network, failure_sentence(Reason::Network, engine), text);
    return classify_failure_text(engine, text);
}

TurnFailure connection_lost(EngineKind engine, std::string_view raw) {
    return build_failure(Reason::Network, failure_sentence(Reason::Network, engine), raw);
}

std::optional<TurnFailure> classify_service_error(std::string_view code, std::string_view message,
                                                  std::optional<std::uint16_t> status) {
    // Returns nullopt when neither the code nor the status settles the failure, leaving the caller
    // to try its own fallback.
    std::optional<std::string_view> text = trimmed(message);
    // From here on an empty `text` means there is no message worth showing. Blank messages and
    // those with this provider prefix are replaced by the service sentence and are not kept as
    // detail either.
    if (text->empty() || text->starts_with("Authentication failed with provider")) text.reset();
    auto fixed = [&](Reason reason) {
        TurnFailure out;
        out.failure.reason = reason;
        out.message = service_sentence(reason);
        if (text && *text != out.message) out.failure.detail = std::string(*text);
        return out;
    };
    for (const auto& rule : service_rules) {
        bool listed = false;
        // The emptiness test matters because classify_session_error passes "" when the error has
        // no code. Without it, "" would equal the unused slots of the first row and every such
        // error would become Network.
        for (auto c : rule.codes) listed = listed || (!c.empty() && c == code);
        if (!listed) continue;
        if (rule.sentence == ServiceSentence::Fixed) return fixed(rule.reason);
        TurnFailure out;
        out.failure.reason = rule.reason;
        out.message = text ? std::string(*text) : service_sentence(rule.reason);
        if (rule.reason == Reason::RateLimit && text) out.failure.retryAfter = retry_after_seconds(*text);
        return out;
    }
    // The status is consulted only after the code table, so a listed code decides even when it
    // arrives with a 402.
    if (status == 402) return fixed(Reason::Credits);
    return std::nullopt;
}

TurnFailure classify_session_error(EngineKind engine, const tl::json::Value& data) {
    std::string_view message = string_field(data, "message").value_or("");
    auto status = status_field(data);
    auto provider_code = string_field(data, "providerErrorCode");
    // The provider's code is preferred; errorCode is read only when that field is missing or not a
    // string.
    if (!provider_code) provider_code = string_field(data, "errorCode");
    auto url = string_field(data, "url");
    if (url && !is_https(*url)) url.reset();

    if (engine == EngineKind::Vintrel) {
        std::string_view inner = message;
        // Takes what follows the last "Last error: ", which is 12 characters long, so text wrapped
        // several times yields the innermost message.
        if (auto at = message.rfind("Last error: "); at != std::string_view::npos)
            inner = message.substr(at + 12);
        inner = trimmed(inner);
        // Strips a leading status: "402 Balance is empty" becomes "Balance is empty". Needing five
        // characters ensures that something follows the number and the space.
        if (inner.size() >= 5 && is_digit(inner[0]) && is_digit(inner[1]) && is_digit(inner[2]) &&
            inner[3] == ' ')
            inner = trimmed(inner.substr(4));
        std::optional<std::uint16_t> service_status;
        // The range test prevents a wrong match through narrowing: 65938 cast to 16 bits would
        // become 402 and be taken for Credits.
        if (status && *status >= 0 && *status <= 0xFFFF) service_status = static_cast<std::uint16_t>(*status);
        if (auto out = classify_service_error(provider_code.value_or(""), inner, service_status)) {
            std::string_view whole = trimmed(message);
            // The inner part is what gets shown, so the complete message, wrapper included, is
            // kept as detail unless it says the same or a detail is already set.
            if (!out->failure.detail && !whole.empty() && whole != out->message)
                out->failure.detail = std::string(whole);
            if (url) out->failure.url = std::string(*url);
            return *out;
        }
    }

    // The look-ups run from the most specific field to the least: provider code, error type,
    // remediation, then status. Each one runs only while no reason has been found.
    std::optional<Reason> reason = look_up(provider_code_rows, provider_code);
    auto error_type = string_field(data, "errorType");
    auto remediation = string_field(data, "remediation");
    if (!reason) reason = look_up(error_type_rows, error_type);
    if (!reason) reason = look_up(remediation_rows, remediation);
    if (!reason) reason = look_up(status_rows, status);

    TurnFailure out;
    // A 403 overrides a sign-in reason from any of the tables, so "invalid_api_key" with status
    // 403 ends as NotAllowed. It must follow the look-ups to see their result.
    if (reason == Reason::SignIn && status == 403) reason = Reason::NotAllowed;
    // A reason found in the fields outranks a 5xx status: error type "quota" with 503 stays Quota.
    // The message text is classified only when neither is present.
    if (reason) {
        out = build_failure(*reason, failure_sentence(*reason, engine), message);
    } else if (status && *status >= 500 && *status <= 599) {
        out = build_failure(Reason::Network, unavailable_sentence(engine), message);
    } else {
        out = classify_failure_text(engine, message);
    }
    if (url) out.failure.url = std::string(*url);

    std::optional<double> given = number_field(data, "retryAfterSeconds");
    // Seconds win over milliseconds. Dividing by 1000.0 keeps the fraction for whole_seconds to
    // round up: 1500 becomes 1.5 and then 2.
    if (!given) {
        if (auto ms = number_field(data, "retryAfterMs")) given = *ms / 1000.0;
    }
    // Replaces any delay that was read from the message text. A zero, negative or non-finite
    // number leaves that earlier value in place.
    if (given && out.failure.reason == Reason::RateLimit)
        if (auto seconds = whole_seconds(*given)) out.failure.retryAfter = seconds;
    return out;
}

TurnFailure failure_from_account_error(const vintrel::AccountError& error,
                                       const vintrel::ServiceConfig& config) {
    using Kind = vintrel::AccountError::Kind;
    TurnFailure out;
    switch (error.kind) {
        case Kind::SignedOut:
            out.failure.reason = Reason::SignIn;
            out.message = records::sentences::vintrel_signed_out;
            out.signed_out = true;
            break;
        case Kind::SignInAgain:
            out.failure.reason = Reason::SignIn;
            out.message = records::sentences::vintrel_signed_out;
            out.failure.detail = error.text;
            out.signed_out = true;
            break;
        case Kind::Api: {
            // The payload is optional; a default-constructed one stands in for it so that the
            // fields below can be read without further checks.
            vintrel::ApiError api = error.api ? *error.api : vintrel::ApiError{};
            if (auto classified = classify_service_error(api.code, api.message, api.status)) {
                out = std::move(*classified);
            } else {
                out = other_failure(api.message);
            }
            // A delay given by the API replaces one parsed from the message; zero counts as not
            // given.
            if (api.retry_after_seconds && *api.retry_after_seconds != 0)
                out.failure.retryAfter = api.retry_after_seconds;
            // Only an https link from the API is kept. Without one the field stays empty, which
            // lets failure_link supply the page for the reason.
            out.failure.url.reset();
            if (api.url && is_https(*api.url)) out.failure.url = api.url;
            break;
        }
        case Kind::Unreachable:
            out.failure.reason = Reason::Network;
            out.message = "Vintrel couldn't be reached. Check the internet connection and try again.";
            out.failure.detail = error.text;
            break;
        default: out = other_failure(error.sentence()); break;
    }
    // Comes last because the link depends on the final reason and on whether a url was already
    // set.
    return failure_link(std::move(out), config);
}

}  // namespace quillmere::ai
