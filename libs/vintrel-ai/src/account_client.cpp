/*
 * Signs requests to the hosted service and keeps the account's tokens usable. A request with
 * `Auth::Bearer` goes through `authorized_request`, which asks `refresh_id_token` for an ID token;
 * that reads the record in the credential store, reuses `tokens_` while it still fits the record,
 * and otherwise trades the refresh token through `auth_exchange`. `tokens_` is written under
 * `account_lock_`; where the stored record is removed, the lock has already been given up.
 * Profile, hand-off and turn calls then pass the answer's text to a record reader, and
 * `bad_answer_or` turns a reader's failure into `BadAnswer`.
 */
#include "vintrel/account_client.hpp"

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "race.hpp"
#include "records_reading.hpp"
#include "tl-base/text.hpp"
#include "tl-runtime/runtime.hpp"

namespace vintrel {

namespace asio = boost::asio;
using Kind = AccountError::Kind;

namespace {

// The auth service's messages that mean the stored account can no longer sign in.
constexpr std::string_view ending_codes[] = {"TOKEN_EXPIRED",       "USER_DISABLED",    "USER_NOT_FOUND",
                                             "INVALID_REFRESH_TOKEN", "INVALID_ID_TOKEN", "MISSING_REFRESH_TOKEN"};

tl::platform::SecretBytes secret_of(std::string_view text) {
    return tl::platform::SecretBytes(
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

// Overwrites the current `size()` characters in place and leaves the length as it was, so a
// cleared string is not an empty one. Call it before the string is moved from or shortened, or the
// old characters are no longer covered.
void zero(std::string& s) {
    tl::platform::zero_memory(s.data(), s.size());
}

}  // namespace

// Declared here because `provider_token_callback` uses it ahead of its definition.
asio::awaitable<std::expected<std::string, std::string>> provider_token(std::shared_ptr<AccountClient> client);

// ---- construction ----------------------------------------------------------------------------

AccountClient::AccountClient(ServiceConfig config, std::string product, std::string app_version,
                             std::shared_ptr<tl::platform::CredentialStore> store, Limits limits,
                             tl::http::Client http)
    : config_(std::move(config)),
      product_(std::move(product)),
      app_version_(std::move(app_version)),
      store_(std::move(store)),
      limits_(std::move(limits)),
      http_(std::move(http)) {}

// The client has to be owned by a `shared_ptr`, since `provider_token_callback` calls
// `shared_from_this`; hence `make_shared` here. The options are filled from `product`,
// `app_version` and `limits` first, because the last statement moves all three away.
std::expected<std::shared_ptr<AccountClient>, AccountError> AccountClient::create(
    ServiceConfig config, std::string product, std::string app_version,
    std::shared_ptr<tl::platform::CredentialStore> store, Limits limits) {
    tl::http::ClientOptions options;
    options.user_agent = user_agent(product, app_version);
    options.connect_timeout = limits.connect;
    options.total_timeout = limits.request;
    auto http = tl::http::Client::create(std::move(options));
    if (!http) return std::unexpected(AccountError::of(Kind::Unreachable, http.error()));
    return std::make_shared<AccountClient>(config.normalized(), std::move(product), std::move(app_version),
                                           std::move(store), std::move(limits), std::move(*http));
}

void AccountClient::set_cache_dir(std::filesystem::path dir, CacheFiles files) {
    cache_dir_ = std::move(dir);
    files_ = std::move(files);
}

// The same two headers that `authorized_request` adds by itself; a change to one place needs the
// same change in the other.
std::map<std::string, std::string> AccountClient::service_headers() const {
    return {{"X-Vintrel-Product", product_}, {"X-Vintrel-App-Version", app_version_}};
}

// `with_api_key` puts the key into the query string, so an error text that quotes the URL would
// show it.
std::string AccountClient::hide_secrets(std::string text) const {
    return redact(std::move(text), {config_.firebase_api_key.value_or("")});
}

// ---- the stored account ----------------------------------------------------------------------

std::expected<std::optional<StoredAccount>, AccountError> AccountClient::load_stored_account() const {
    auto value = store_->get(account_target);
    if (!value) return std::unexpected(AccountError::of(Kind::Message, value.error()));
    // No entry is not an error: the caller gets an empty optional, while a store failure or an
    // unreadable record gives an `AccountError`.
    if (!*value) return std::optional<StoredAccount>();
    auto account = read_stored_account(**value);
    // The parsed value holds the refresh token: clear its copy before it is released.
    if ((*value)->is_object())
        for (auto& m : (*value)->as_object())
            if (m.value.is_string()) zero(m.value.as_string());
    // Checked after the clearing above, so the strings of an unreadable record are wiped as well.
    // The reader's own message is dropped in favour of one that names the entry.
    if (!account)
        return std::unexpected(AccountError::of(
            Kind::Message, fmt::format("The saved \"{}\" credential can't be read.", account_target)));
    return std::optional<StoredAccount>(std::move(*account));
}

// Gives the uid and the device id without the refresh token, which is cleared at once. A missing
// record and a failed read look the same here; use `load_stored_account` where the difference
// matters.
std::optional<std::pair<std::string, std::string>> AccountClient::try_load_stored_account() const {
    auto account = load_stored_account();
    if (!account || !*account) return std::nullopt;
    zero((*account)->refresh_token);
    return std::pair{(*account)->uid, (*account)->device_id};
}

std::expected<void, std::string> AccountClient::save_stored_account(const StoredAccount& account) const {
    json::Value value = stored_account_value(account);
    auto written = store_->put(account_target, account.uid, value);
    // Index 0 is the refresh token because `stored_account_value` writes "refreshToken" first;
    // another key order there would wipe the wrong field. It runs after `put`, which needs the
    // value, and whether or not the write worked.
    zero(value.as_object()[0].value.as_string());
    return written;
}

// ---- tokens ----------------------------------------------------------------------------------

void AccountClient::replace_tokens(std::optional<CachedTokens>& slot, const FirebaseTokens& answer) const {
    // Works out the lifetime in whole seconds and caps what is added to the clock. An answer of
    // "3600" expires an hour from now; 2^40 seconds is still taken as given, and one second more
    // falls back to 3600.
    const std::uint64_t seconds = lifetime_seconds(answer.expires_in);
    // A lifetime beyond the clock's range is as unreadable as a malformed one.
    const std::uint64_t usable = seconds > (std::uint64_t{1} << 40) ? 3600 : seconds;
    slot = CachedTokens{secret_of(answer.id_token), secret_of(answer.refresh_token),
                        limits_.now() + std::chrono::seconds(usable)};
}

// Posts to the authentication service and sorts the result: 2xx must parse as tokens or is
// `BadAnswer`, a transport failure or 5xx is `Unreachable`, and every other status is
// `SignInAgain`. The error text matters to `refresh_id_token`, which searches it for the ending
// codes.
asio::awaitable<std::expected<FirebaseTokens, AccountError>> AccountClient::auth_exchange(
    std::string url, std::string content_type, std::string body) {
    tl::http::Request request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.push_back({"Content-Type", std::move(content_type)});
    request.body = std::move(body);
    request.sensitive = true;
    auto answer = co_await http_.send(std::move(request));
    if (!answer) co_return std::unexpected(AccountError::of(Kind::Unreachable, hide_secrets(answer.error().text)));
    std::string& text = answer->body;
    const int status = answer->status;
    if (status >= 200 && status <= 299) {
        auto tokens = parse_firebase_tokens(text);
        // Cleared before the parse result is looked at, so the raw tokens are wiped on both paths.
        zero(text);
        if (!tokens) co_return std::unexpected(AccountError::of(Kind::BadAnswer, hide_secrets(tokens.error())));
        co_return std::move(*tokens);
    }
    // The fallback reason, such as "HTTP 400", stands unless the body is an object whose "error"
    // object has a string "message".
    std::string reason = fmt::format("HTTP {}", status);
    if (auto v = json::parse(text); v && v->is_object())
        if (const json::Value* e = v->find("error"); e && e->is_object())
            if (const json::Value* m = e->find("message"); m && m->is_string()) reason = m->as_string();
    zero(text);
    reason = hide_secrets(std::move(reason));
    // A server-side failure says nothing about the account, so a 5xx does not lead to the stored
    // record being removed, even if its message holds an ending code.
    if (status >= 500 && status <= 599) co_return std::unexpected(AccountError::of(Kind::Unreachable, reason));
    co_return std::unexpected(AccountError::of(Kind::SignInAgain, reason));
}

// Returns an ID token from the cache or from a new exchange, and `SignedOut` when no record is
// stored. The local copies of the refresh token are cleared on each way out after the lock is
// taken.
asio::awaitable<std::expected<std::string, AccountError>> AccountClient::refresh_id_token() {
    // The record is read before the lock: a caller that read it before a rotation refreshes once
    // more with the token it read.
    auto stored = load_stored_account();
    if (!stored) co_return std::unexpected(stored.error());
    if (!*stored) co_return std::unexpected(AccountError::of(Kind::SignedOut));
    StoredAccount account = std::move(**stored);

    // The permit is kept across the network exchange, so callers arriving meanwhile wait and can
    // then use the tokens the first one fetched. It sits in an optional so that it can be given up
    // early below.
    std::optional<tl::runtime::Semaphore::Permit> permit(co_await account_lock_.acquire());
    // The cache counts only if it belongs to the stored refresh token, which rules out tokens of
    // an earlier sign-in, and if it outlives the margin. With a margin of 60 seconds, a token with
    // 50 seconds left is exchanged.
    if (tokens_ && tokens_->refresh_token.text() == account.refresh_token &&
        tokens_->expires_at > limits_.now() + limits_.refresh_margin) {
        std::string id(tokens_->id_token.text());
        zero(account.refresh_token);
        co_return id;
    }
    auto url = config_.with_api_key(config_.token_url());
    if (!url) {
        zero(account.refresh_token);
        co_return std::unexpected(url.error());
    }
    // Encoding is needed because "+", "&" and "=" have meaning in a form body: "a+b" is sent as
    // "a%2Bb", where a bare plus would be read as a space.
    std::string body = "grant_type=refresh_token&refresh_token=" + percent_encode(account.refresh_token);
    auto answer = co_await auth_exchange(std::move(*url), "application/x-www-form-urlencoded", std::move(body));
    if (!answer) {
        AccountError error = std::move(answer.error());
        error.text = redact(std::move(error.text), {account.refresh_token});
        zero(account.refresh_token);
        if (error.kind == Kind::SignInAgain) {
            for (std::string_view code : ending_codes) {
                // A substring search, so a code followed by further explanation in the message
                // still matches.
                if (error.text.find(code) == std::string::npos) continue;
                tokens_.reset();
                // Gives up the lock before touching the store, the same order as in `forget`.
                permit.reset();
                (void)store_->remove(account_target);
                co_return std::unexpected(AccountError::of(Kind::SignedOut));
            }
        }
        co_return std::unexpected(std::move(error));
    }
    FirebaseTokens& fresh = *answer;
    // The service may answer with a new refresh token. It is saved, with the uid and device id
    // carried over, before the cache is replaced; if saving fails, `tokens_` keeps its former
    // value and the caller gets the store's message.
    if (fresh.refresh_token != account.refresh_token) {
        StoredAccount rotated{fresh.refresh_token, account.uid, account.device_id};
        auto saved = save_stored_account(rotated);
        zero(rotated.refresh_token);
        if (!saved) {
            zero(account.refresh_token);
            zero(fresh.refresh_token);
            zero(fresh.id_token);
            co_return std::unexpected(AccountError::of(Kind::Message, saved.error()));
        }
    }
    replace_tokens(tokens_, fresh);
    std::string id = fresh.id_token;
    zero(fresh.id_token);
    zero(fresh.refresh_token);
    zero(account.refresh_token);
    co_return id;
}

// The inner scope ends the permit before the stored record is removed.
asio::awaitable<void> AccountClient::forget() {
    {
        auto permit = co_await account_lock_.acquire();
        tokens_.reset();
    }
    (void)store_->remove(account_target);
}

std::function<asio::awaitable<std::expected<std::string, std::string>>()> AccountClient::provider_token_callback() {
    std::shared_ptr<AccountClient> self = shared_from_this();
    // The lambda is not a coroutine itself: it passes `self` by value to `provider_token`, whose
    // frame then owns a reference to the client. The client therefore outlives a suspended call
    // even if the callback is destroyed in the meantime.
    return [self]() { return provider_token(self); };
}

asio::awaitable<std::expected<std::string, std::string>> provider_token(std::shared_ptr<AccountClient> client) {
    auto token = co_await client->refresh_id_token();
    if (!token) co_return std::unexpected(token.error().sentence());
    co_return std::move(*token);
}

// ---- requests --------------------------------------------------------------------------------

asio::awaitable<std::expected<std::string, AccountError>> AccountClient::authorized_request(
    std::string method, std::string path, std::optional<json::Value> body, Auth auth) {
    // Runs at most twice. The request is built anew each round, so `method`, `path` and `body` are
    // copied or read here and not moved from.
    for (bool repeated = false;;) {
        tl::http::Request request;
        request.method = method;
        request.url = config_.api_url(path);
        request.headers.push_back({"X-Vintrel-Product", product_});
        request.headers.push_back({"X-Vintrel-App-Version", app_version_});
        std::string bearer;
        if (auth == Auth::Bearer) {
            auto token = co_await refresh_id_token();
            if (!token) co_return std::unexpected(token.error());
            bearer = std::move(*token);
            request.headers.push_back({"Authorization", "Bearer " + bearer});
            request.sensitive = true;
        }
        if (body) {
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = json::write(*body);
            request.sensitive = true;
        }
        auto answer = co_await http_.send(std::move(request));
        if (!answer) {
            std::string text = redact(hide_secrets(answer.error().text), {bearer});
            zero(bearer);
            co_return std::unexpected(AccountError::of(Kind::Unreachable, std::move(text)));
        }
        const int status = answer->status;
        if (status >= 200 && status <= 299) {
            zero(bearer);
            std::string text = tl::text::from_utf8_lossy(answer->body);
            // A blank success body becomes the JSON text "null", so callers always get something a
            // JSON parser accepts.
            if (tl::text::trim(text).empty()) text = "null";
            co_return text;
        }
        ApiError error = ApiError::from_status(static_cast<std::uint16_t>(status), answer->body);
        error.message = redact(hide_secrets(std::move(error.message)), {bearer});
        zero(bearer);
        // A 401 "unauthenticated" may only mean that the cached ID token is stale: dropping
        // `tokens_` forces a new exchange on the second round. A second such answer is returned as
        // an error.
        if (auth == Auth::Bearer && status == 401 && error.code == "unauthenticated" && !repeated) {
            repeated = true;
            auto permit = co_await account_lock_.acquire();
            tokens_.reset();
            // Leaving the scope releases the permit, which the next round needs, as
            // `refresh_id_token` acquires the same lock.
            continue;
        }
        // A revoked device loses its tokens and stored record, and the caller still receives the
        // service's error.
        if (auth == Auth::Bearer && status == 401 && error.code == "device_revoked") co_await forget();
        co_return std::unexpected(AccountError::from_api(std::move(error)));
    }
}

// ---- profile, hand-off, sign-out -------------------------------------------------------------

namespace {

template <class T>
std::expected<T, AccountError> bad_answer_or(Read<T> read) {
    if (!read) return std::unexpected(AccountError::of(Kind::BadAnswer, std::move(read.error())));
    return std::move(*read);
}

}  // namespace

asio::awaitable<std::expected<Me, AccountError>> AccountClient::fetch_account_profile() {
    auto text = co_await authorized_request("GET", "/v1/me", std::nullopt, Auth::Bearer);
    if (!text) co_return std::unexpected(text.error());
    co_return bad_answer_or(parse_me(*text));
}

asio::awaitable<std::expected<HandoffResponse, AccountError>> AccountClient::request_handoff(json::Value body) {
    auto text = co_await authorized_request("POST", "/v1/handoff", std::move(body), Auth::Bearer);
    if (!text) co_return std::unexpected(text.error());
    co_return bad_answer_or(parse_handoff_response(*text));
}

// The service is told first, because the DELETE needs the stored refresh token for its bearer; the
// cache and the record go afterwards. `limits_.sign_out` bounds the wait. With no record the
// request is skipped, but the rest still runs.
asio::awaitable<std::expected<void, AccountError>> AccountClient::sign_out(StoreGuard guard) {
    auto stored = load_stored_account();
    if (!stored) co_return std::unexpected(stored.error());
    if (*stored) {
        std::string path = "/v1/devices/" + percent_encode((*stored)->device_id);
        zero((*stored)->refresh_token);
        std::optional<json::Value> none;
        // The outcome is ignored: the computer is signed out whatever the service says.
        auto removal = authorized_request("DELETE", std::move(path), std::move(none), Auth::Bearer);
        (void)co_await first_of(std::move(removal), tl::runtime::sleep_for(limits_.sign_out));
    }
    {
        auto permit = co_await account_lock_.acquire();
        tokens_.reset();
    }
    std::shared_ptr<void> held;
    // Held until the coroutine finishes, so the removal below happens under the caller's guard.
    if (guard) held = co_await guard();
    if (auto removed = store_->remove(account_target); !removed)
        co_return std::unexpected(AccountError::of(Kind::Message, removed.error()));
    co_return std::expected<void, AccountError>();
}

// ---- hosted turns ----------------------------------------------------------------------------

asio::awaitable<std::expected<StartedTurn, AccountError>> AccountClient::start_turn(std::string tier, TurnKind kind) {
    json::Value body = json::Value::object();
    body.add("product", product_);
    body.add("tier", std::move(tier));
    body.add("appVersion", app_version_);
    body.add("kind", turn_kind_text(kind));
    auto text = co_await authorized_request("POST", "/v1/turns", std::move(body), Auth::Bearer);
    if (!text) co_return std::unexpected(text.error());
    co_return bad_answer_or(parse_started_turn(*text));
}

asio::awaitable<std::expected<EndedTurn, AccountError>> AccountClient::end_turn(std::string turn_id,
                                                                                TurnOutcome outcome) {
    json::Value body = json::Value::object();
    body.add("outcome", turn_outcome_text(outcome));
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
    std::string path = "/v1/turns/" + percent_encode(turn_id) + "/end";
    auto text = co_await authorized_request("POST", std::move(path), std::move(body), Auth::Bearer);
    if (!text) co_return std::unexpected(text.error());
    co_return bad_answer_or(parse_ended_turn(*text));
}

}  // namespace vintrel
