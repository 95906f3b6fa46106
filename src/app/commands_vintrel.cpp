// The maker-account commands: the account status, the device sign-in with its cancel, and the
// sign-out. They keep nothing of their own: the account client does the network and storage
// work, and the engine's one sign-in slot admits one sign-in of either kind (this one or
// GitHub's) at a time. `change_lock` is held only across the stored account's own write or
// delete, never across the code's wait or a request.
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
    ai::SignInSlot& slot;
    ~SlotRelease() { slot.finish(); }
};

boost::asio::awaitable<void> until_notified(std::shared_ptr<tl::runtime::Notify> cancel) {
    co_await cancel->notified();
}

boost::asio::awaitable<std::shared_ptr<void>> change_permit(std::shared_ptr<Desktop> desktop) {
    auto acquiring = desktop->change_lock.acquire();
    auto permit = co_await std::move(acquiring);
    co_return std::make_shared<tl::runtime::Semaphore::Permit>(std::move(permit));
}

// The change lock around the stored account's write or delete.
vintrel::StoreGuard change_guard(const AppHandle& app) {
    return [desktop = app->desktop] { return change_permit(desktop); };
}

}  // namespace

boost::asio::awaitable<Answer> vintrel_status(AppHandle app, arguments::vintrel_status) {
    auto status = co_await account_status(app->desktop->accounts);
    co_return json_answer(json::write(status));
}

boost::asio::awaitable<Answer> vintrel_sign_in(AppHandle app, arguments::vintrel_sign_in) {
    auto device = vintrel::device_label();
    ai::SignInSlot& slot = app->desktop->engine->sign_in_slot();
    auto cancel = slot.begin();
    if (!cancel) co_return failure(AccountError::of(Kind::InProgress).sentence());
    SlotRelease release{slot};
    auto events = [app](std::string_view name, const json::Value& payload) { app->emit(name, json::write(payload)); };
    auto cancelled = [cancel = *cancel]() { return until_notified(cancel); };
    auto signing = app->desktop->accounts->sign_in_with_device_code(device, events, cancelled, change_guard(app));
    auto signed_in = co_await std::move(signing);
    if (!signed_in) co_return failure(signed_in.error().sentence());
    auto status = co_await account_status(app->desktop->accounts);
    co_return json_answer(json::write(status));
}

Answer vintrel_cancel_sign_in(const App& app, const arguments::vintrel_cancel_sign_in&) {
    app.desktop->engine->cancel_sign_in();
    return null_answer();
}

boost::asio::awaitable<Answer> vintrel_sign_out(AppHandle app, arguments::vintrel_sign_out) {
    if (app->desktop->edit_gate.running())
        co_return failure("Wait for the current edit to finish before signing out.");
    auto signing_out = app->desktop->accounts->sign_out(change_guard(app));
    auto signed_out = co_await std::move(signing_out);
    if (!signed_out) co_return failure(signed_out.error().sentence());
    auto status = co_await account_status(app->desktop->accounts);
    co_return json_answer(json::write(status));
}

}  // namespace quillmere::app::handlers
