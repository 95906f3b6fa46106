// The AI provider commands: choosing the engine and its options, saving, removing and testing
// bring-your-own-key connections, the GitHub Copilot sign-in, Vintrel AI's tier list and its
// signed-in hand-off to the maker's web site, and the local model servers on this computer.
// Every command that writes the settings or a credential runs under `change_lock`; the tier
// list and the hand-off wait on the network and change neither, so they never take it.
// The shell's headers first: the record tables they bring in must come before the AI ones'.
#include "handlers.hpp"
#include "jobs.hpp"

#include <fmt/format.h>

#include "ai/byok_probe.hpp"
#include "ai/github_sign_in.hpp"
#include "ai/local_detection.hpp"
#include "ai/provider_checks.hpp"
#include "app/arguments.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "tl-http/web_address.hpp"

namespace quillmere::app::handlers {

namespace json = tl::json;
using records::SettingsView;

namespace {

// Either failure, the view's own or that of writing it as JSON, becomes a failure answer, so
// callers pass their result on unchecked.
Answer settings_answer(const std::expected<SettingsView, std::string>& view) {
    if (!view) return failure(view.error());
    auto text = SettingsView::to_json(*view);
    if (!text) return failure(text.error());
    return json_answer(std::move(*text));
}

// The settings change of `job` on the blocking pool under `change_lock`, answered as the view.
template <class Job>
boost::asio::awaitable<Answer> settings_change(AppHandle app, Job job) {
    // `run_locked_blocking` calls the job with a `Desktop&` and a `ChangePermit`, so each job
    // passed in takes these two. What a command can check without the lock it checks before
    // building its job.
    auto locked = run_locked_blocking<SettingsView>(app, std::move(job));
    auto view = co_await std::move(locked);
    co_return settings_answer(view);
}

// An API key trimmed; none when nothing is left. The argument's copy is zeroed.
std::optional<std::string> typed_key(std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    // `trimmed` is a view into the argument's own buffer, so the copy into `out` has to come
    // before the zeroing. A key of "  abc " gives "abc" and one of blanks alone gives none; in
    // both cases the whole buffer is overwritten.
    std::string_view trimmed = tl::text::trim(*key);
    std::optional<std::string> out;
    if (!trimmed.empty()) out.emplace(trimmed);
    tl::platform::zero_memory(key->data(), key->size());
    return out;
}

// The scheme, the authority and nothing else of a parsed address.
std::string origin_of(const tl::http::WebAddress& address) {
    const std::string& href = address.href;
    // The 3 steps over "://", so that its slashes do not end the search. For the scheme https the
    // search starts at 5 + 3 = 8 and stops at the first slash of the path. Without such a slash
    // `find` gives npos, and `substr` then returns the whole text.
    const std::size_t authority = address.scheme.size() + 3;
    return href.substr(0, href.find('/', authority));
}

// The application/x-www-form-urlencoded form of one text.
std::string form_encode(std::string_view text) {
    std::string out;
    // Reading the bytes as unsigned keeps those above 0x7F from turning negative where char is
    // signed, so each formats as two hex digits. Text is encoded byte by byte: "a b&c" becomes
    // "a+b%26c", and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::optional<std::string> web_path(std::string_view page, std::string_view product, std::string_view version) {
    if (page == "credits") return "/account/credits";
    if (page == "usage") return "/account/usage";
    if (page == "account") return "/account";
    if (page == "support")
        return fmt::format("/account/support/new?kind=bug&product={}&version={}", form_encode(product),
                           form_encode(version));
    return std::nullopt;
}

records::TierList tier_list_view(const vintrel::TiersResponse& list) {
    records::TierList out;
    out.default_ = list.default_id;
    // The braces fill each row by position, so their order must follow the record's fields. The
    // tiers keep the order of the response.
    for (const auto& tier : list.tiers)
        out.tiers.push_back({tier.id, tier.name, tier.description, tier.min_start_micros, tier.vision});
    return out;
}

// The candidate table; test builds may name their own in QM_TEST_LOCAL_SERVERS, a JSON array of
// {server, baseUrl} (only loopback addresses are ever probed, whatever it says).
std::vector<ai::LocalCandidate> local_candidates([[maybe_unused]] const Desktop& desktop) {
    auto candidates = ai::default_local_candidates();
#ifdef QM_AUTOMATION
    // Text that does not parse, or is not an array, leaves the default table in place. An array
    // replaces it even when no row is usable, so `[]` means that nothing is probed.
    if (auto text = desktop.env()("QM_TEST_LOCAL_SERVERS")) {
        auto parsed = json::parse(*text);
        if (parsed && parsed->is_array()) {
            std::vector<ai::LocalCandidate> chosen;
            for (const auto& row : parsed->as_array()) {
                auto connection = records::local_connection_from_value(row);
                // A refused row gets a second try with an empty `model` added, since a row of just
                // `server` and `baseUrl` has none. A row refused again is skipped, and the others
                // still count.
                if (!connection && row.is_object()) {
                    json::Value filled = row;
                    filled.add("model", "");
                    connection = records::local_connection_from_value(filled);
                }
                if (!connection) continue;
                // The label is borrowed from the default candidate of the same server, and stays
                // empty when none matches.
                std::string label;
                for (const auto& c : candidates)
                    if (c.server == connection->server) label = c.label;
                chosen.push_back({connection->server, label, connection->baseUrl});
            }
            // The defaults are replaced only after the loop, which still looks up its labels in
            // them.
            candidates = std::move(chosen);
        }
    }
#endif
    return candidates;
}

}  // namespace

// ---- the engine and its options --------------------------------------------------------------

boost::asio::awaitable<Answer> set_provider(AppHandle app, arguments::set_provider args) {
    auto provider = records::AiProvider::deserialize(args.provider);
    if (!provider) co_return failure(invalid_args("set_provider", "provider", provider.error()));
    std::expected<records::AiProvider, std::string> checked = std::move(*provider);
    // The checks run before the lock is taken, and by kind. A local connection has its own
    // `normalized`, whose result is put back into the variant; a bring-your-own-key choice goes on
    // as it was read; the other kinds pass through the provider-wide `normalized`.
    if (auto* local = std::get_if<records::LocalConnection>(&checked->value)) {
        auto cleaned = ai::normalized(std::move(*local));
        if (!cleaned) co_return failure(cleaned.error());
        checked->value = std::move(*cleaned);
    } else if (checked->kind() != records::ProviderKind::Byok) {
        checked = ai::normalized(std::move(*checked));
        if (!checked) co_return failure(checked.error());
    }
    // The lambda must be mutable: in a const one, `std::move(choice)` would quietly copy.
    auto job = [choice = std::move(*checked)](Desktop& desktop, const ChangePermit&) mutable {
        return desktop.set_provider(std::move(choice));
    };
    co_return co_await settings_change(app, std::move(job));
}

boost::asio::awaitable<Answer> set_model(AppHandle app, arguments::set_model args) {
    // Both options are cleaned in the capture list, so before the lock is asked for, and the job
    // holds only the cleaned values.
    auto job = [model = ai::clean_copilot_option(args.model, true),
                effort = ai::clean_copilot_option(args.effort, false)](Desktop& desktop, const ChangePermit&) {
        return desktop.set_model(model, effort);
    };
    co_return co_await settings_change(app, std::move(job));
}

boost::asio::awaitable<Answer> set_tier(AppHandle app, arguments::set_tier args) {
    // The tier is wrapped in a provider only to pass the same `normalized` check that
    // `set_provider` uses, and is then taken out again. The `std::get` below relies on the check
    // keeping the provider's kind; with another kind it would throw.
    auto checked = ai::normalized(records::AiProvider{records::VintrelProvider{std::move(args.tier)}});
    if (!checked) co_return failure(checked.error());
    auto job = [tier = std::get<records::VintrelProvider>(checked->value).tier](Desktop& desktop,
                                                                                  const ChangePermit&) {
        return desktop.set_tier(tier);
    };
    co_return co_await settings_change(app, std::move(job));
}

// ---- bring-your-own-key connections --------------------------------------------------------

boost::asio::awaitable<Answer> save_byok(AppHandle app, arguments::save_byok args) {
    // The key comes first, so that the argument's copy is already zeroed when one of the checks
    // below returns early.
    std::optional<std::string> key = typed_key(args.apiKey);
    auto connection = records::byok_connection_from_value(args.connection);
    if (!connection) co_return failure(invalid_args("save_byok", "connection", connection.error()));
    auto checked = ai::validate_byok_connection(std::move(*connection));
    if (!checked) co_return failure(checked.error());
    // A missing or blank key travels as none, so the job can tell "no key typed" from a key. The
    // key and the connection are handed over in one job, so no other change made under the lock
    // falls between them.
    auto job = [connection = std::move(*checked), key = std::move(key), activate = args.activate](
                   Desktop& desktop, const ChangePermit&) mutable {
        return desktop.save_key_and_connection(std::move(connection), std::move(key), activate);
    };
    co_return co_await settings_change(app, std::move(job));
}

boost::asio::awaitable<Answer> remove_byok(AppHandle app, arguments::remove_byok args) {
    // As in `save_byok`, the key and its connection are handled in a single job under the lock.
    auto job = [name = std::move(args.name)](Desktop& desktop, const ChangePermit&) {
        return desktop.remove_key_and_connection(name);
    };
    co_return co_await settings_change(app, std::move(job));
}

boost::asio::awaitable<Answer> test_byok(AppHandle app, arguments::test_byok args) {
    // The same steps as in `save_byok` up to the parsed connection, but no settings change
    // follows, so this command takes no lock while it waits for the test.
    std::optional<std::string> key = typed_key(args.apiKey);
    auto connection = records::byok_connection_from_value(args.connection);
    if (!connection) co_return failure(invalid_args("test_byok", "connection", connection.error()));
    std::optional<records::ByokConnection> saved;
    {
        // The name is copied because `connection` is moved into the test below. A saved connection
        // of exactly this name goes along with the typed one; without a match `saved` stays none.
        const std::string name(tl::text::trim(connection->name));
        for (auto& c : app->desktop->settings_record().byok)
            if (c.name == name) saved = std::move(c);
    }
    auto tested = co_await ai::test_byok_connection(*app->desktop->credentials, std::move(*connection),
                                                    std::move(key), std::move(saved));
    if (!tested) co_return failure(tested.error());
    std::string out;
    // The result is plain text, so it is written as a quoted and escaped JSON string to make a
    // valid answer.
    json::write_string(out, *tested);
    co_return json_answer(std::move(out));
}

// ---- the GitHub Copilot sign-in ------------------------------------------------------------

boost::asio::awaitable<Answer> sign_in(AppHandle app, arguments::sign_in) {
    ai::GitHubSignInHooks hooks;
    // A callback rather than a value, so the sign-in learns whether an edit is running at the
    // moment it asks, not when the command began.
    hooks.edit_running = [desktop = app->desktop]() { return desktop->edit_gate.running(); };
    // The page gets the address and the code by an event, because this command answers only once
    // the sign-in has ended and the user needs both before that.
    hooks.show_code = [app](const ai::DeviceLogin& login) {
        json::Value payload = json::Value::object();
        payload.add("url", login.url);
        payload.add("code", login.code);
        app->emit("login-code", json::write(payload));
    };
    auto signed_in = co_await ai::sign_in_github(*app->desktop->engine, std::move(hooks));
    if (!signed_in) co_return failure(signed_in.error());
    co_return json_answer(ai::write_auth_status(*signed_in));
}

Answer cancel_sign_in(const App& app, const arguments::cancel_sign_in&) {
    // The answer is null whether or not a sign-in was under way. The outcome of a pending one is
    // still reported by its own `sign_in` command.
    app.desktop->engine->cancel_sign_in();
    return null_answer();
}

// ---- Vintrel AI's tiers and web pages ------------------------------------------------------

boost::asio::awaitable<Answer> vintrel_tiers(AppHandle app, arguments::vintrel_tiers) {
    // There is no failure branch here: whatever list `load_tiers` gives is what the page receives.
    auto list = co_await app->desktop->accounts->load_tiers();
    co_return json_answer(tier_list_view(list).serialize());
}

boost::asio::awaitable<Answer> open_vintrel(AppHandle app, arguments::open_vintrel args) {
    auto& accounts = *app->desktop->accounts;
    // An unknown page is refused before the stored account or the network is touched.
    auto path = web_path(args.page, accounts.product(), accounts.app_version());
    if (!path) co_return failure("Unknown page.");
    std::string address = accounts.config().web_url(*path);
    // `address` already holds the plain page. Without a stored account, after a failed hand-off or
    // with an address that is not accepted, it simply stays, so the page opens in any of these
    // cases, just not signed in.
    if (accounts.try_load_stored_account()) {
        json::Value body = json::Value::object();
        body.add("path", *path);
        auto handoff = co_await accounts.request_handoff(std::move(body));
        // Only an address on the maker's own site is opened signed in; anything else is
        // ignored for the plain page.
        if (handoff) {
            // Both addresses must parse, and their origins must be equal as text. The same host
            // under another scheme or port therefore counts as another site.
            auto site = tl::http::parse_web_address(accounts.config().web_base);
            auto offered = tl::http::parse_web_address(handoff->url);
            if (site && offered && origin_of(*site) == origin_of(*offered)) address = handoff->url;
        }
    }
    // Opening the browser may block, so it runs on the blocking pool with its own copy of the
    // address and its own handle on the desktop.
    auto opening = app->runtime->spawn_blocking(
        [desktop = app->desktop, address]() { return desktop->opener().open_uri(address); });
    auto opened = co_await opening.result();
    // There are two layers of failure: the outer one says that the job itself broke off, the inner
    // one that it ran but the address could not be opened.
    if (!opened) co_return failure("Could not open the browser: " + opened.error().text);
    if (!*opened) co_return failure("Could not open the browser: " + opened->error());
    co_return null_answer();
}

// ---- local model servers -------------------------------------------------------------------

boost::asio::awaitable<Answer> detect_local_models(AppHandle app, arguments::detect_local_models) {
    auto rows = co_await ai::detect_local_servers(local_candidates(*app->desktop));
    co_return json_answer(ai::write_detected_servers(rows));
}

}  // namespace quillmere::app::handlers
