// The JSON records exchanged with the hosted services and kept on this computer. Every reader
// takes the record's object or an array of its values in table order, skips keys it does not
// list, refuses a key given twice and anything but space, tab, CR and LF around the value; a
// failure is the JSON reader's message with its line and column.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-base/json.hpp"

namespace vintrel {

template <class T>
using Read = std::expected<T, std::string>;

// ---- the account ---------------------------------------------------------------------------

// The secret of the credential entry "Vintrel/Account"; its user name is `uid`.
struct StoredAccount {
    std::string refresh_token;
    std::string uid;
    std::string device_id;
};
Read<StoredAccount> read_stored_account(const tl::json::Value& value);
// {"refreshToken", "uid", "deviceId"} in that order.
tl::json::Value stored_account_value(const StoredAccount& account);

// The hosted authentication service's token answer; each key also under its snake_case name.
struct FirebaseTokens {
    std::string id_token;
    std::string refresh_token;
    tl::json::Value expires_in;
};
Read<FirebaseTokens> parse_firebase_tokens(std::string_view text);
// Seconds of an `expiresIn`: decimal text (one optional "+") or a non-negative integer within
// 64 bits; anything else 3600.
std::uint64_t lifetime_seconds(const tl::json::Value& expires_in);

// ---- device sign-in ------------------------------------------------------------------------

struct DeviceAuthorization {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::string verification_uri_complete;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
};
Read<DeviceAuthorization> parse_device_authorization(std::string_view text);
// The `vintrel-code` payload: userCode, verificationUri, verificationUriComplete, expiresIn.
tl::json::Value device_code_payload(const DeviceAuthorization& authorization);

struct DeviceToken {
    std::string uid;
    std::string custom_token;
    std::string device_id;
};
Read<DeviceToken> parse_device_token(std::string_view text);

// ---- profile, hand-off ---------------------------------------------------------------------

struct Me {
    std::string uid;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    std::int64_t balance_micros = 0;
    std::string status;
    bool is_admin = false;
    std::optional<std::string> created_at;
};
Read<Me> parse_me(std::string_view text);

struct HandoffResponse {
    std::string url;
};
Read<HandoffResponse> parse_handoff_response(std::string_view text);

// ---- tiers ---------------------------------------------------------------------------------

struct Tier {
    std::string id;
    std::string name;
    std::string description;
    std::string model;
    std::string reasoning_effort;
    bool vision = false;
    std::int64_t min_start_micros = 0;
    std::int64_t max_prompt_tokens = 0;
    std::int64_t max_output_tokens = 0;
    friend bool operator==(const Tier&, const Tier&) = default;
};

struct TiersResponse {
    std::string default_id;
    std::vector<Tier> tiers;
    friend bool operator==(const TiersResponse&, const TiersResponse&) = default;
};
Read<TiersResponse> parse_tiers_response(std::string_view text);
// The cache file's own reader: the same rules.
inline Read<TiersResponse> parse_tiers_cache(std::string_view text) { return parse_tiers_response(text); }
// Two-space indentation, keys in table order, no line break at the end.
std::string write_tiers_response(const TiersResponse& response);
// The built-in catalogue: default "balanced"; fast, balanced, smart.
TiersResponse builtin_tiers();
// The tier of that id, else the list's default, else the first; none for an empty list.
std::optional<Tier> pick_tier(const TiersResponse& list, std::string_view chosen);

// ---- hosted turns --------------------------------------------------------------------------

enum class TurnKind : std::uint8_t { Design, Part, Other };
enum class TurnOutcome : std::uint8_t { Completed, Failed, Cancelled };
std::string_view turn_kind_text(TurnKind kind);
std::string_view turn_outcome_text(TurnOutcome outcome);

struct StartedTurn {
    std::string turn_id;
    std::string tier;
    std::string model;
    std::int64_t balance_micros = 0;
    std::string expires_at;
};
Read<StartedTurn> parse_started_turn(std::string_view text);

struct TurnSummary {
    std::string id, product, kind, tier, model, status;
    std::optional<std::string> outcome;
    std::int64_t requests = 0, input_tokens = 0, cached_tokens = 0, cache_write_tokens = 0,
                 output_tokens = 0, reasoning_tokens = 0;
    std::int64_t charged_micros = 0;
    std::optional<std::string> started_at, ended_at;
};

struct EndedTurn {
    TurnSummary turn;
    std::int64_t balance_micros = 0;
};
Read<EndedTurn> parse_ended_turn(std::string_view text);

// A turn's charge as kept with its chat line.
struct TurnCost {
    std::int64_t charged_micros = 0;
    std::int64_t balance_micros = 0;
    friend bool operator==(const TurnCost&, const TurnCost&) = default;
};
Read<TurnCost> read_turn_cost(const tl::json::Value& value);
tl::json::Value turn_cost_value(const TurnCost& cost);

}  // namespace vintrel
