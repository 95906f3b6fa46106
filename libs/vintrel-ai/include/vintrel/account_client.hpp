// The one client of the maker's hosted services: the stored account and its ID tokens, the
// device sign-in, the profile, the tier list and the hosted turns. Created once per process and
// shared (by `shared_ptr`) between tasks; a hosted turn and the provider's token callback hold
// their own share so that they can outlive their caller.
//
// Every operation is a task (Asio awaitable) that never blocks its thread on the network; the
// credential store's calls are direct (each one D-Bus round trip). No token is ever logged,
// shown, or put into an error's text.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/credentials.hpp"
#include "tl-base/json.hpp"
#include "tl-http/client.hpp"
#include "tl-runtime/sync.hpp"
#include "tl-runtime/wait.hpp"
#include "vintrel/config.hpp"
#include "vintrel/errors.hpp"
#include "vintrel/records.hpp"

namespace vintrel {

using Clock = std::chrono::steady_clock;

// Every time limit of the client in one place, with the clock they are measured on, so that
// tests run them in milliseconds.
struct Limits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds request{30'000};
    // One second of the service's counts (poll interval, code lifetime, retry pauses).
    std::chrono::milliseconds poll_unit{1'000};
    // An ID token is refreshed when this little of its lifetime remains.
    std::chrono::seconds refresh_margin{300};
    // The in-memory tier list is fresh this long.
    std::chrono::seconds tiers_fresh{600};
    // The whole of the sign-out's device removal.
    std::chrono::milliseconds sign_out{5'000};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// How the client reads and writes its cache files: a capped whole-file read and an atomic
// replace that syncs the folder, plus folder creation. The application hands in its project
// store's; every call answers a failure sentence instead of throwing.
struct CacheFiles {
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&, std::size_t cap)> read;
    std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)> write;
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> create_folders;
};

inline constexpr std::string_view account_target = "Vintrel/Account";
inline constexpr std::size_t tiers_cache_cap = 8'000'000;

// A page-event sender: name and payload.
using EventSink = std::function<void(std::string_view name, const tl::json::Value& payload)>;

// Waits for what must be held across one write or delete of the stored account by the sign-in
// or the sign-out (the application's change lock) and answers it; held only for that one
// direct call, never across a request.
using StoreGuard = std::function<boost::asio::awaitable<std::shared_ptr<void>>()>;

// The in-memory ID token and the refresh token it came with.
struct CachedTokens {
    tl::platform::SecretBytes id_token;
    tl::platform::SecretBytes refresh_token;
    Clock::time_point expires_at;
};

enum class Auth : bool { None = false, Bearer = true };

class AccountClient : public std::enable_shared_from_this<AccountClient> {
  public:
    // ---- construction --------------------------------------------------------------------
    // Fails with Unreachable when the HTTP client can't be made.
    [[nodiscard]] static std::expected<std::shared_ptr<AccountClient>, AccountError> create(
        ServiceConfig config, std::string product, std::string app_version,
        std::shared_ptr<tl::platform::CredentialStore> store, Limits limits = {});
    // Set once, right after creation: the folder of the tier cache and how to reach it.
    void set_cache_dir(std::filesystem::path dir, CacheFiles files);

    const ServiceConfig& config() const { return config_; }
    const std::string& product() const { return product_; }
    const std::string& app_version() const { return app_version_; }
    const Limits& limits() const { return limits_; }
    // "X-Vintrel-Product" and "X-Vintrel-App-Version".
    std::map<std::string, std::string> service_headers() const;

    // ---- the stored account --------------------------------------------------------------
    // None when no account is stored; Message with the store's or the record's sentence.
    [[nodiscard]] std::expected<std::optional<StoredAccount>, AccountError> load_stored_account() const;
    // The uid and device id, or none on any failure.
    std::optional<std::pair<std::string, std::string>> try_load_stored_account() const;
    [[nodiscard]] std::expected<void, std::string> save_stored_account(const StoredAccount& account) const;

    // ---- tokens --------------------------------------------------------------------------
    // A valid ID token, refreshed under the account lock when 300 s or less of it remain (one
    // refresh for any number of waiting callers). A rotated refresh token is written back.
    boost::asio::awaitable<std::expected<std::string, AccountError>> refresh_id_token();
    // Empties the token cache (waiting for a refresh in progress) and deletes the stored
    // account. Never fails; sends nothing.
    boost::asio::awaitable<void> forget();
    // The bearer-token source of the Vintrel AI provider: each call refreshes as above and
    // gives the token, or the error's sentence.
    std::function<boost::asio::awaitable<std::expected<std::string, std::string>>()> provider_token_callback();

    // ---- requests ------------------------------------------------------------------------
    // One call of the hosted AI service: the two service headers, the bearer token when
    // `auth` asks for it, the JSON body. A 2xx answer is given back as text for the caller's
    // reader (a blank one as "null"); any other status is Api, after one repeat with a fresh
    // token on 401 "unauthenticated" and forgetting the account on 401 "device_revoked".
    boost::asio::awaitable<std::expected<std::string, AccountError>> authorized_request(
        std::string method, std::string path, std::optional<tl::json::Value> body, Auth auth);

    // ---- operations ----------------------------------------------------------------------
    // The device sign-in: authorize, show the code as `vintrel-code`, poll, exchange the custom
    // token, keep the account and its tokens. Gives the uid and device id. The whole of it is
    // raced against `cancelled` (when given), which ends it with Cancelled where it waits: a
    // request (the exchange included), a pause, `guard`, the account lock. Nothing done so far
    // is undone: an account written stays.
    boost::asio::awaitable<std::expected<std::pair<std::string, std::string>, AccountError>>
    sign_in_with_device_code(DeviceInfo device, EventSink events,
                             std::function<boost::asio::awaitable<void>()> cancelled = nullptr,
                             StoreGuard guard = nullptr);
    boost::asio::awaitable<std::expected<Me, AccountError>> fetch_account_profile();
    boost::asio::awaitable<std::expected<HandoffResponse, AccountError>> request_handoff(tl::json::Value body);
    // The tier list: fresh memory, else the service, else memory of any age, the cache file,
    // the built-in catalogue. Never fails.
    boost::asio::awaitable<TiersResponse> load_tiers();
    TiersResponse cached_tiers() const;
    boost::asio::awaitable<std::expected<StartedTurn, AccountError>> start_turn(std::string tier, TurnKind kind);
    boost::asio::awaitable<std::expected<EndedTurn, AccountError>> end_turn(std::string turn_id, TurnOutcome outcome);
    // DELETE "/v1/devices/{id}" for the stored device, within `limits().sign_out`, whatever
    // its outcome, then forgets the account locally (the entry deleted under `guard`). Fails
    // only when the stored account can't be read (nothing changed) or its entry can't be
    // deleted (the tokens are cleared).
    boost::asio::awaitable<std::expected<void, AccountError>> sign_out(StoreGuard guard = nullptr);

    AccountClient(ServiceConfig config, std::string product, std::string app_version,
                  std::shared_ptr<tl::platform::CredentialStore> store, Limits limits, tl::http::Client http);

  private:
    boost::asio::awaitable<std::expected<DeviceToken, AccountError>> await_approval(DeviceInfo device,
                                                                                  EventSink events);
    // The sign-in from the authorization to the cached tokens, without the cancellation.
    boost::asio::awaitable<std::expected<std::pair<std::string, std::string>, AccountError>> device_sign_in(
        DeviceInfo device, EventSink events, StoreGuard guard);
    // The token endpoint's exchange and the custom-token exchange share this reading.
    boost::asio::awaitable<std::expected<FirebaseTokens, AccountError>> auth_exchange(
        std::string url, std::string content_type, std::string body);
    std::string hide_secrets(std::string text) const;
    void replace_tokens(std::optional<CachedTokens>& slot, const FirebaseTokens& answer) const;

    ServiceConfig config_;
    std::string product_;
    std::string app_version_;
    std::shared_ptr<tl::platform::CredentialStore> store_;
    Limits limits_;
    tl::http::Client http_;
    std::optional<std::filesystem::path> cache_dir_;
    CacheFiles files_;

    // The account lock: one permit, held across a whole refresh. `tokens_` is touched only
    // by its holder.
    tl::runtime::Semaphore account_lock_{1};
    std::optional<CachedTokens> tokens_;

    struct TierMemory {
        TiersResponse list;
        Clock::time_point fetched;
    };
    tl::runtime::Mutex<std::optional<TierMemory>> tiers_;
};

// The in-memory handle of one open hosted turn. Dropped while open, it ends the turn with
// "cancelled" in a detached task on the executor it was started on.
class HostedTurn {
  public:
    enum class Cancelled { Yes };
    using StartResult = std::variant<HostedTurn, AccountError, Cancelled>;

    // Races the start request against `cancel` (no fixed order); cancelled drops the request
    // and sends no end.
    // `cancelled` gives a wait that ends when the turn's cancellation fires.
    static boost::asio::awaitable<StartResult> start(std::shared_ptr<AccountClient> client, std::string tier,
                                                      TurnKind kind,
                                                      std::function<boost::asio::awaitable<void>()> cancelled);

    HostedTurn(HostedTurn&& other) noexcept;
    HostedTurn& operator=(HostedTurn&&) = delete;
    HostedTurn(const HostedTurn&) = delete;
    ~HostedTurn();

    const StartedTurn& started() const { return started_; }
    bool open() const { return open_; }
    // Closes the turn; afterwards the handle is no longer open. Not raced with cancellation.
    boost::asio::awaitable<std::expected<EndedTurn, AccountError>> end(TurnOutcome outcome);

  private:
    HostedTurn(StartedTurn started, std::shared_ptr<AccountClient> client, boost::asio::any_io_executor executor)
        : started_(std::move(started)), client_(std::move(client)), executor_(std::move(executor)), open_(true) {}
    StartedTurn started_;
    std::shared_ptr<AccountClient> client_;
    boost::asio::any_io_executor executor_;
    bool open_ = false;
};

}  // namespace vintrel
