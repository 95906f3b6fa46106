// The maker-account commands: the account status, the device sign-in with its cancel, and the
// sign-out. They keep nothing of their own: the account client does the network and storage
// work, and the sign-in slot on `Desktop` admits one sign-in at a time.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <sys/random.h>

#include "handlers.hpp"
#include "jobs.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::handlers {

namespace json = tl::json;
using vintrel::AccountError;
using Kind = AccountError::Kind;

namespace {

json::Value nulls_status(bool signed_in, std::optional<std::string> error, bool configured) {
    json::Value v = json::Value::object();
    v.add("signedIn", signed_in);
    v.add("email", nullptr);
    v.add("name", nullptr);
    v.add("balanceMicros", nullptr);
    v.add("status", nullptr);
    v.add("error", error ? json::Value(*error) : json::Value(nullptr));
    v.add("configured", configured);
    return v;
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// Whether a failure means the account's sign-in has ended.
bool sign_in_gone(const AccountError& e) {
    if (e.kind == Kind::SignedOut || e.kind == Kind::SignInAgain) return true;
    return e.kind == Kind::Api && e.api && (e.api->code == "unauthenticated" || e.api->code == "device_revoked");
}

// The page's account record, from the stored account and the service's profile.
boost::asio::awaitable<json::Value> account_status(std::shared_ptr<vintrel::AccountClient> client) {
    const bool configured = client->config().firebase_api_key.has_value();
    if (!client->try_load_stored_account()) co_return nulls_status(false, std::nullopt, configured);
    auto me = co_await client->fetch_account_profile();
    if (!me) co_return nulls_status(!sign_in_gone(me.error()), me.error().sentence(), configured);
    json::Value v = json::Value::object();
    v.add("signedIn", true);
    v.add("email", optional_text(me->email));
    v.add("name", optional_text(me->display_name));
    v.add("balanceMicros", me->balance_micros);
    v.add("status", me->status);
    v.add("error", nullptr);
    v.add("configured", configured);
    co_return v;
}

// Empties the sign-in slot when the sign-in ends in any way, its task dropped included.
struct SlotRelease {
    Desktop* desktop;
    ~SlotRelease() { desktop->vintrel_sign_in.lock()->reset(); }
};

boost::asio::awaitable<void> until_notified(std::shared_ptr<tl::runtime::Notify> cancel) {
    co_await cancel->notified();
}

}  // namespace

boost::asio::awaitable<Answer> vintrel_status(AppHandle app, arguments::vintrel_status) {
    auto status = co_await account_status(app->desktop->accounts);
    co_return json_answer(json::write(status));
}

boost::asio::awaitable<Answer> vintrel_sign_in(AppHandle app, arguments::vintrel_sign_in) {
    auto device = vintrel::device_label();
    auto cancel = std::make_shared<tl::runtime::Notify>();
    {
        auto slot = app->desktop->vintrel_sign_in.lock();
        if (*slot) co_return failure(AccountError::of(Kind::InProgress).sentence());
        *slot = cancel;
    }
    SlotRelease release{app->desktop.get()};
    // The sign-in writes a credential, so it runs under the change lock.
    auto acquiring = app->desktop->change_lock.acquire();
    auto permit = co_await std::move(acquiring);
    auto events = [app](std::string_view name, const json::Value& payload) { app->emit(name, json::write(payload)); };
    auto cancelled = [cancel]() { return until_notified(cancel); };
    auto signed_in = co_await app->desktop->accounts->sign_in_with_device_code(device, events, cancelled);
    if (!signed_in) co_return failure(signed_in.error().sentence());
    auto status = co_await account_status(app->desktop->accounts);
    co_return json_answer(json::write(status));
}

Answer vintrel_cancel_sign_in(const App& app, const arguments::vintrel_cancel_sign_in&) {
    auto slot = app.desktop->vintrel_sign_in.lock();
    if (*slot) (*slot)->notify_one();
    return null_answer();
}

boost::asio::awaitable<Answer> vintrel_sign_out(AppHandle app, arguments::vintrel_sign_out) {
    {
        auto store = app->desktop->projects->lock();
        std::lock_guard edit(store->edit_slot->lock);
        if (store->edit_slot->slot) co_return failure("Wait for the current edit to finish before signing out.");
    }
    auto acquiring = app->desktop->change_lock.acquire();
    auto permit = co_await std::move(acquiring);
    auto signed_out = co_await app->desktop->accounts->sign_out();
    if (!signed_out) co_return failure(signed_out.error().sentence());
    auto status = co_await account_status(app->desktop->accounts);
    co_return json_answer(json::write(status));
}

}  // namespace quillmere::app::handlers
