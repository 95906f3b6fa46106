/*
 * Signs the computer in with a device code. `sign_in_with_device_code` is the way in and races
 * `device_sign_in` against an optional cancellation. `device_sign_in` first runs `await_approval`,
 * which obtains a code, reports it through the event sink and polls until the user has decided or
 * time is up. The custom token it returns is then exchanged for Firebase tokens, which go to the
 * credential store first and into `tokens_` under `account_lock_` afterwards.
 */
#include <fmt/format.h>

#include <algorithm>


#include "race.hpp"
#include "records_reading.hpp"
#include "tl-runtime/runtime.hpp"
#include "vintrel/account_client.hpp"

namespace vintrel {

namespace asio = boost::asio;
using Kind = AccountError::Kind;

namespace {

// Counts of seconds from the service beyond this are not honoured as given.
constexpr std::uint64_t max_count = 4294967295;

}  // namespace

// Both requests use `Auth::None`, as there is no account to take a bearer from yet.
asio::awaitable<std::expected<DeviceToken, AccountError>> AccountClient::await_approval(DeviceInfo device,
                                                                                       EventSink events) {

    json::Value authorize_body = json::Value::object();
    authorize_body.add("product", product_);
    authorize_body.add("appVersion", app_version_);
    authorize_body.add("deviceName", device.name);
    authorize_body.add("os", device.os);
    auto authorized = co_await authorized_request("POST", "/v1/device/authorize", std::move(authorize_body), Auth::None);
    if (!authorized) co_return std::unexpected(authorized.error());
    auto authorization = parse_device_authorization(*authorized);
    if (!authorization) co_return std::unexpected(AccountError::of(Kind::BadAnswer, authorization.error()));

    if (events) events("vintrel-code", device_code_payload(*authorization));

    const auto unit = limits_.poll_unit;
    // Limits the count to 1 through `max_count` before multiplying, so 0 still leaves one unit and
    // a huge value is cut down. With a one-second unit, 900 gives fifteen minutes.
    const auto deadline = limits_.now() + std::max<std::uint64_t>(std::min(authorization->expires_in, max_count), 1) * unit;
    // At least 1, or the loop below would poll without a pause.
    std::uint64_t interval = std::max<std::uint64_t>(std::min(authorization->interval, max_count), 1);
    json::Value poll_body = json::Value::object();
    poll_body.add("deviceCode", authorization->device_code);

    for (;;) {
        co_await tl::runtime::sleep_for(interval * unit);
        // Checked after the sleep, so no poll starts once the deadline has passed. With a lifetime
        // of 10 and an interval of 5, one poll goes out at about 5, and the wake-up at 10 ends in
        // `CodeExpired`.
        if (limits_.now() >= deadline) co_return std::unexpected(AccountError::of(Kind::CodeExpired));
        // A fresh copy each round, because the request takes the body by move.
        json::Value body = poll_body;
        auto polled = co_await authorized_request("POST", "/v1/device/token", std::move(body), Auth::None);
        if (polled) {
            auto read = parse_device_token(*polled);
            if (!read) co_return std::unexpected(AccountError::of(Kind::BadAnswer, read.error()));
            co_return std::move(*read);
        }
        const AccountError& error = polled.error();
        if (error.kind == Kind::Unreachable) continue;  // the network may come back before the deadline
        if (error.kind != Kind::Api) co_return std::unexpected(error);
        // Relies on an error of kind `Api` carrying its `api` value.
        const ApiError& api = *error.api;
        if (api.code == "authorization_pending") continue;
        if (api.code == "slow_down") {
            // The longer pause stays for the rest of the sign-in: 5 becomes 10, then 15 on the
            // next such answer.
            interval = std::min(interval + 5, max_count);
            continue;
        }
        if (api.code == "rate_limited") {
            // Can lengthen the pause but not shorten it: at an interval of 10, a retry time of 3
            // changes nothing and 30 raises it to 30. Without a retry time, 5 is used.
            interval = std::max(interval, std::min(api.retry_after_seconds.value_or(5), max_count));
            continue;
        }
        if (api.code == "expired_token") co_return std::unexpected(AccountError::of(Kind::CodeExpired));
        if (api.code == "access_denied") co_return std::unexpected(AccountError::of(Kind::Declined));
        co_return std::unexpected(error);
    }
}

asio::awaitable<std::expected<std::pair<std::string, std::string>, AccountError>>
AccountClient::sign_in_with_device_code(DeviceInfo device, EventSink events,
                                        std::function<asio::awaitable<void>()> cancelled, StoreGuard guard) {
    // Checked first, since the exchange needs the key and would otherwise fail only after the user
    // had approved the code.
    if (!config_.firebase_api_key) co_return std::unexpected(AccountError::of(Kind::NoApiKey));
    if (!cancelled) {
        // Apart from the return: GCC 12 mishandles temporaries around a co_await in one expression.
        auto signing = device_sign_in(std::move(device), std::move(events), std::move(guard));
        auto signed_in = co_await std::move(signing);
        co_return signed_in;
    }
    using Result = std::expected<std::pair<std::string, std::string>, AccountError>;
    // Stays empty only if the cancellation wins. A sign-in that finishes first with an error still
    // fills it, and the caller sees that error instead of `Cancelled`.
    std::optional<Result> signed_in;
    auto signing = device_sign_in(std::move(device), std::move(events), std::move(guard));
    auto cancel = cancelled();
    // Neither side has priority: when both are ready at once, either may win.
    if (coin()) {
        auto won = co_await first_of(std::move(signing), std::move(cancel));
        if (won.index() == 0) signed_in = std::move(std::get<0>(won));
    } else {
        // The arguments are swapped here, so the sign-in's result is at index 1.
        auto won = co_await first_of(std::move(cancel), std::move(signing));
        if (won.index() == 1) signed_in = std::move(std::get<1>(won));
    }
    if (!signed_in) co_return std::unexpected(AccountError::of(Kind::Cancelled));
    co_return std::move(*signed_in);
}

asio::awaitable<std::expected<std::pair<std::string, std::string>, AccountError>> AccountClient::device_sign_in(
    DeviceInfo device, EventSink events, StoreGuard guard) {
    auto approving = await_approval(std::move(device), std::move(events));
    auto approved = co_await std::move(approving);
    if (!approved) co_return std::unexpected(std::move(approved.error()));
    DeviceToken token = std::move(*approved);

    auto url = config_.with_api_key(config_.custom_token_url());
    if (!url) co_return std::unexpected(url.error());
    json::Value exchange = json::Value::object();
    exchange.add("token", token.custom_token);
    exchange.add("returnSecureToken", true);
    std::string exchange_text = json::write(exchange);
    // `exchange_text` now holds the token, so the two earlier copies are cleared. Index 0 is
    // "token" because it was added first.
    tl::platform::zero_memory(token.custom_token.data(), token.custom_token.size());
    tl::platform::zero_memory(exchange.as_object()[0].value.as_string().data(),
                              exchange.as_object()[0].value.as_string().size());
    auto answer = co_await auth_exchange(std::move(*url), "application/json", std::move(exchange_text));
    if (!answer) co_return std::unexpected(answer.error());

    // The tokens wait in a local slot, so a failed save leaves `tokens_` untouched.
    std::optional<CachedTokens> fresh;
    replace_tokens(fresh, *answer);
    StoredAccount account{answer->refresh_token, token.uid, token.device_id};
    std::shared_ptr<void> held;
    // The guard covers the store write alone and is released before `account_lock_` is awaited, so
    // the two are not held together here.
    if (guard) held = co_await guard();
    auto saved = save_stored_account(account);
    held.reset();
    tl::platform::zero_memory(account.refresh_token.data(), account.refresh_token.size());
    tl::platform::zero_memory(answer->refresh_token.data(), answer->refresh_token.size());
    tl::platform::zero_memory(answer->id_token.data(), answer->id_token.size());
    if (!saved) co_return std::unexpected(AccountError::of(Kind::Message, saved.error()));
    {
        // Until this assignment, `refresh_id_token` finds a stored refresh token that differs from
        // the one in `tokens_` and makes its own exchange instead of returning the former
        // account's token.
        auto permit = co_await account_lock_.acquire();
        tokens_ = std::move(fresh);
    }
    co_return std::pair{token.uid, token.device_id};
}

}  // namespace vintrel
