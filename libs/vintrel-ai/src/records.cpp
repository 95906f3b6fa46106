/*
 * Translates between the service's JSON and the library's record types. Each parse_ function hands
 * its text to read_text, which parses it and calls a lambda that fills a fresh record, mostly
 * through read_fields; the record comes back only if its reads succeeded. The read_ functions
 * start from a value already parsed, and the writers for stored accounts, costs and tiers use the
 * keys their readers expect. The tier functions also choose a tier and supply a built-in list, and
 * small switches give turn kinds and outcomes their text.
 */
#include <fmt/format.h>

#include "records_reading.hpp"
#include "tl-base/text.hpp"

namespace vintrel {

// ---- errors --------------------------------------------------------------------------------

std::optional<ApiError> parse_error_body(std::string_view body) {
    // Reads in two steps: the outer record yields the value under "error", then that value is read
    // as the ApiError. Text that isn't JSON, a missing code or a missing message all end as
    // nullopt, and ApiError::from_status then makes up a generic error.
    auto read = read_text<ApiError>(body, [](const json::Value& v) -> json::ReadResult<ApiError> {
        ApiError e;
        const json::Value* inner = nullptr;
        // The envelope {"error": {...}} (or [{...}]).
        json::Field envelope[] = {{"error", true}};
        json::RecordShape shape{"struct Body", envelope, answer_rules};
        auto r = json::read_record(v, shape, [&](std::size_t, const json::Value& x) -> json::ReadResult<void> {
            // Points into the tree that read_text keeps alive while this lambda runs. "error" is
            // required, so inner is set once the record read has succeeded.
            inner = &x;
            return {};
        });
        if (!r) return std::unexpected(r.error());
        auto f = read_fields(*inner, "struct ApiError",
                             {{"code", true}, {"message", true}, {"type", false}, {"param", false},
                              {"url", false}, {"retryAfterSeconds", false}},
                             e.code, e.message, e.type, e.param, e.url, e.retry_after_seconds);
        if (!f) return std::unexpected(f.error());
        return e;
    });
    if (!read) return std::nullopt;
    return std::move(*read);
}

// ---- the account ---------------------------------------------------------------------------

Read<StoredAccount> read_stored_account(const json::Value& value) {
    StoredAccount a;
    auto r = read_fields(value, "struct StoredAccount",
                         {{"refreshToken", true}, {"uid", true}, {"deviceId", true}}, a.refresh_token,
                         a.uid, a.device_id);
    // There is no source text here, so the message goes out without a line and column.
    if (!r) return std::unexpected(r.error().message);
    return a;
}

// Writes the three keys that read_stored_account requires, so a saved account can be loaded again.
json::Value stored_account_value(const StoredAccount& account) {
    json::Value v = json::Value::object();
    v.add("refreshToken", account.refresh_token);
    v.add("uid", account.uid);
    v.add("deviceId", account.device_id);
    return v;
}

Read<FirebaseTokens> parse_firebase_tokens(std::string_view text) {
    // Accepts an object with camelCase or snake_case keys, or a three-element array. The object is
    // walked by hand because read_fields takes a single name for each field.
    return read_text<FirebaseTokens>(text, [](const json::Value& v) -> json::ReadResult<FirebaseTokens> {
        FirebaseTokens t;
        if (v.is_array()) {
            auto r = read_fields(v, "struct FirebaseTokens", {{"idToken", true}, {"refreshToken", true}},
                                 t.id_token, t.refresh_token);
            // The lifetime may be any JSON value, so the array form's third element is taken as is.
            if (!r) return std::unexpected(r.error());
            // Index 2 is read next, so any other length is refused first.
            if (v.as_array().size() != 3)
                return json::fail(json::invalid_length(v.as_array().size(),
                                                       json::with_elements("struct FirebaseTokens", 3)),
                                  v.end_offset());
            t.expires_in = v.as_array()[2];
            return t;
        }
        if (!v.is_object())
            return json::fail(json::invalid_type(json::describe(v, json::NullText::Null), "struct FirebaseTokens"),
                              json::stop_offset(v));
        // Each key under either of its two spellings; both spellings count as one key.
        struct Slot {
            std::string_view names[2];
            const json::Member* found = nullptr;
        } slots[3] = {{{"idToken", "id_token"}}, {{"refreshToken", "refresh_token"}}, {{"expiresIn", "expires_in"}}};
        for (const auto& m : v.as_object()) {
            // A key that matches no slot is skipped. With both "idToken" and "id_token" present,
            // the second finds its slot taken and fails as a duplicate `idToken` at its own colon.
            for (auto& s : slots) {
                if (m.key != s.names[0] && m.key != s.names[1]) continue;
                if (s.found) return json::fail(json::duplicate_field(s.names[0]), m.colon_offset);
                s.found = &m;
            }
        }
        // Slots are checked in order, so the first one missing is reported, at the end of the
        // object: {"refreshToken":"r","expiresIn":"1"} gives `idToken` at column 36, its closing
        // brace.
        for (auto& s : slots)
            if (!s.found) return json::fail(json::missing_field(s.names[0]), v.end_offset());
        if (auto r = into(slots[0].found->value, t.id_token); !r) return std::unexpected(r.error());
        if (auto r = into(slots[1].found->value, t.refresh_token); !r) return std::unexpected(r.error());
        // Any JSON value is accepted here; lifetime_seconds turns such a value into seconds.
        t.expires_in = slots[2].found->value;
        return t;
    });
}

// Reads a lifetime given as an unsigned number or as a string of digits and gives 3600 for
// everything else, so it has no failure to report: 300 and "300" both give 300, while "1.5" and
// "-5" give 3600.
std::uint64_t lifetime_seconds(const json::Value& v) {
    constexpr std::uint64_t fallback = 3600;
    if (v.kind() == json::Kind::UInt) return v.as_uint();
    if (!v.is_string()) return fallback;
    std::string_view t = v.as_string();
    // One leading plus is allowed: "+300" gives 300, while "++300" keeps a plus and falls back.
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return fallback;
    auto n = tl::text::parse_u64(t);
    return n ? *n : fallback;
}

// ---- device sign-in ------------------------------------------------------------------------

Read<DeviceAuthorization> parse_device_authorization(std::string_view text) {
    return read_text<DeviceAuthorization>(text, [](const json::Value& v) -> json::ReadResult<DeviceAuthorization> {
        DeviceAuthorization a;
        // All six keys are required. The member list below follows the key list, since read_fields
        // pairs them by position.
        auto r = read_fields(v, "struct DeviceAuthorization",
                             {{"deviceCode", true}, {"userCode", true}, {"verificationUri", true},
                              {"verificationUriComplete", true}, {"expiresIn", true}, {"interval", true}},
                             a.device_code, a.user_code, a.verification_uri, a.verification_uri_complete,
                             a.expires_in, a.interval);
        if (!r) return std::unexpected(r.error());
        return a;
    });
}

// Leaves out device_code and interval: user_code is the code meant for the user, while device_code
// is what the polls for the token send.
json::Value device_code_payload(const DeviceAuthorization& a) {
    json::Value v = json::Value::object();
    v.add("userCode", a.user_code);
    v.add("verificationUri", a.verification_uri);
    v.add("verificationUriComplete", a.verification_uri_complete);
    v.add("expiresIn", a.expires_in);
    return v;
}

Read<DeviceToken> parse_device_token(std::string_view text) {
    return read_text<DeviceToken>(text, [](const json::Value& v) -> json::ReadResult<DeviceToken> {
        DeviceToken t;
        auto r = read_fields(v, "struct DeviceToken", {{"uid", true}, {"customToken", true}, {"deviceId", true}},
                             t.uid, t.custom_token, t.device_id);
        if (!r) return std::unexpected(r.error());
        return t;
    });
}

// ---- profile, hand-off ---------------------------------------------------------------------

Read<Me> parse_me(std::string_view text) {
    return read_text<Me>(text, [](const json::Value& v) -> json::ReadResult<Me> {
        Me m;
        // Only uid, balance and status must be present. An absent optional key never reaches
        // into(), so its member keeps the value Me starts with.
        auto r = read_fields(v, "struct Me",
                             {{"uid", true}, {"email", false}, {"displayName", false}, {"balanceMicros", true},
                              {"status", true}, {"isAdmin", false}, {"createdAt", false}},
                             m.uid, m.email, m.display_name, m.balance_micros, m.status, m.is_admin, m.created_at);
        if (!r) return std::unexpected(r.error());
        return m;
    });
}

Read<HandoffResponse> parse_handoff_response(std::string_view text) {
    return read_text<HandoffResponse>(text, [](const json::Value& v) -> json::ReadResult<HandoffResponse> {
        HandoffResponse h;
        auto r = read_fields(v, "struct HandoffResponse", {{"url", true}}, h.url);
        if (!r) return std::unexpected(r.error());
        return h;
    });
}

// ---- tiers ---------------------------------------------------------------------------------

namespace {

// Reads one row of the list. Every key is required, so a single incomplete tier fails the whole
// parse_tiers_response.
json::ReadResult<Tier> read_tier(const json::Value& v) {
    Tier t;
    auto r = read_fields(v, "struct Tier",
                         {{"id", true}, {"name", true}, {"description", true}, {"model", true},
                          {"reasoningEffort", true}, {"vision", true}, {"minStartMicros", true},
                          {"maxPromptTokens", true}, {"maxOutputTokens", true}},
                         t.id, t.name, t.description, t.model, t.reasoning_effort, t.vision, t.min_start_micros,
                         t.max_prompt_tokens, t.max_output_tokens);
    if (!r) return std::unexpected(r.error());
    return t;
}

}  // namespace

Read<TiersResponse> parse_tiers_response(std::string_view text) {
    return read_text<TiersResponse>(text, [](const json::Value& v) -> json::ReadResult<TiersResponse> {
        TiersResponse out;
        json::Field fields[] = {{"default", true}, {"tiers", true}};
        json::RecordShape shape{"struct TiersResponse", fields, answer_rules};
        auto r = json::read_record(v, shape, [&](std::size_t i, const json::Value& x) -> json::ReadResult<void> {
            // i is the position in fields: 0 is "default", 1 is "tiers". Reordering that table
            // without changing this test would swap the two.
            if (i == 0) return into(x, out.default_id);
            return json::read_list(x, json::Source::Tree, json::NullText::Null,
                                   [&](std::size_t, const json::Value& e) -> json::ReadResult<void> {
                                       auto t = read_tier(e);
                                       if (!t) return std::unexpected(t.error());
                                       out.tiers.push_back(std::move(*t));
                                       return {};
                                   });
        });
        if (!r) return std::unexpected(r.error());
        // Neither an empty list nor a default that names no tier is refused here; load_tiers turns
        // away the empty list and pick_tier copes with the unmatched default.
        return out;
    });
}

std::string write_tiers_response(const TiersResponse& response) {
    json::Value root = json::Value::object();
    root.add("default", response.default_id);
    // add returns a reference to the stored array, so rows are pushed in place; root gains no
    // further key while list is in use.
    json::Value& list = root.add("tiers", json::Value::array());
    for (const auto& t : response.tiers) {
        json::Value& row = list.push(json::Value::object());
        row.add("id", t.id);
        row.add("name", t.name);
        row.add("description", t.description);
        row.add("model", t.model);
        row.add("reasoningEffort", t.reasoning_effort);
        row.add("vision", t.vision);
        row.add("minStartMicros", t.min_start_micros);
        row.add("maxPromptTokens", t.max_prompt_tokens);
        row.add("maxOutputTokens", t.max_output_tokens);
    }
    return json::write_pretty(root);
}

// The last resort of AccountClient::cached_tiers. The rows are filled by position, so they have to
// follow the member order of Tier, and the default id must name one of the rows for pick_tier to
// find it.
TiersResponse builtin_tiers() {
    return {"balanced",
            {{"fast", "Fast", "Quick and inexpensive. Good for small edits, questions and simple designs.",
              "gpt-6-luna", "medium", true, 50000, 260000, 32000},
             {"balanced", "Balanced", "Strong results at a moderate price. The right choice for most designs.",
              "gpt-6.2-sol", "high", true, 250000, 260000, 32000},
             {"smart", "Smart", "The most capable model, for complex designs. Costs the most.", "gpt-6.2-astra",
              "high", true, 1000000, 260000, 32000}}};
}

// Tries the chosen id, then the list's default, then the first tier. With tiers a and b and
// default b, choosing c gives b; if the default is z, it gives a. Only an empty list gives
// nothing.
std::optional<Tier> pick_tier(const TiersResponse& list, std::string_view chosen) {
    for (const auto& t : list.tiers)
        if (t.id == chosen) return t;
    for (const auto& t : list.tiers)
        if (t.id == list.default_id) return t;
    if (list.tiers.empty()) return std::nullopt;
    return list.tiers.front();
}

// ---- hosted turns --------------------------------------------------------------------------

std::string_view turn_kind_text(TurnKind kind) {
    switch (kind) {
        case TurnKind::Design: return "design";
        case TurnKind::Part: return "part";
        case TurnKind::Other: return "other";
    }
    // Reached only by a value that isn't one of the enumerators above, such as one made by a cast.
    return "other";
}

std::string_view turn_outcome_text(TurnOutcome outcome) {
    switch (outcome) {
        case TurnOutcome::Completed: return "completed";
        case TurnOutcome::Failed: return "failed";
        case TurnOutcome::Cancelled: return "cancelled";
    }
    // An outcome outside the cases above is reported as a failure, not as a completion.
    return "failed";
}

Read<StartedTurn> parse_started_turn(std::string_view text) {
    return read_text<StartedTurn>(text, [](const json::Value& v) -> json::ReadResult<StartedTurn> {
        StartedTurn s;
        auto r = read_fields(v, "struct StartedTurn",
                             {{"turnId", true}, {"tier", true}, {"model", true}, {"balanceMicros", true},
                              {"expiresAt", true}},
                             s.turn_id, s.tier, s.model, s.balance_micros, s.expires_at);
        if (!r) return std::unexpected(r.error());
        return s;
    });
}

Read<EndedTurn> parse_ended_turn(std::string_view text) {
    return read_text<EndedTurn>(text, [](const json::Value& v) -> json::ReadResult<EndedTurn> {
        EndedTurn e;
        json::Field fields[] = {{"turn", true}, {"balanceMicros", true}};
        json::RecordShape shape{"struct EndedTurn", fields, answer_rules};
        auto r = json::read_record(v, shape, [&](std::size_t i, const json::Value& x) -> json::ReadResult<void> {
            // Index 1 is the balance; index 0 falls through to the nested turn record.
            if (i == 1) return into(x, e.balance_micros);
            TurnSummary& s = e.turn;
            // Sixteen keys and sixteen members pair up by position, so both lists have to change
            // together. The outcome, the counts and the times may be absent, while the charge may
            // not.
            return read_fields(x, "struct TurnSummary",
                               {{"id", true}, {"product", true}, {"kind", true}, {"tier", true}, {"model", true},
                                {"status", true}, {"outcome", false}, {"requests", false}, {"inputTokens", false},
                                {"cachedTokens", false}, {"cacheWriteTokens", false}, {"outputTokens", false},
                                {"reasoningTokens", false}, {"chargedMicros", true}, {"startedAt", false},
                                {"endedAt", false}},
                               s.id, s.product, s.kind, s.tier, s.model, s.status, s.outcome, s.requests,
                               s.input_tokens, s.cached_tokens, s.cache_write_tokens, s.output_tokens,
                               s.reasoning_tokens, s.charged_micros, s.started_at, s.ended_at);
        });
        if (!r) return std::unexpected(r.error());
        return e;
    });
}

Read<TurnCost> read_turn_cost(const json::Value& value) {
    TurnCost c;
    auto r = read_fields(value, "struct TurnCost", {{"chargedMicros", true}, {"balanceMicros", true}},
                         c.charged_micros, c.balance_micros);
    if (!r) return std::unexpected(r.error().message);
    return c;
}

json::Value turn_cost_value(const TurnCost& cost) {
    json::Value v = json::Value::object();
    v.add("chargedMicros", cost.charged_micros);
    v.add("balanceMicros", cost.balance_micros);
    return v;
}

}  // namespace vintrel
