/*
 * Tests a user's own model-provider connection by asking the provider for its list of models and
 * turning the answer into one sentence. test_byok_connection validates the settings, picks the
 * typed or the stored key, builds the request for the provider's type, sends it, and lets
 * probe_outcome judge the response. Key material is wiped at the points where this code lets go of
 * it, so the order of copying, clearing and moving matters.
 */
#include "ai/byok_probe.hpp"

#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "ai/provider_checks.hpp"
#include "ai/provider_settings.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "tl-http/url.hpp"

namespace quillmere::ai {

namespace json = tl::json;
using Failed = std::unexpected<std::string>;

// Each type has its own path and its own header for the key. Trailing slashes go first, so a base
// ending in "/v1//" is used as "/v1". Types other than azure and anthropic get "/models" straight
// after the base, which must therefore already hold any version part.
ProbeRequest byok_probe_request(const records::ByokConnection& connection, std::string_view key) {
    std::string_view base = connection.baseUrl;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    ProbeRequest out;
    if (connection.type == "azure") {
        // A given API version selects the path that takes it as a query parameter; without one the
        // versioned "/openai/v1" path is used.
        out.target = connection.azureApiVersion
                         ? fmt::format("{}/openai/models?api-version={}", base, *connection.azureApiVersion)
                         : fmt::format("{}/openai/v1/models", base);
        out.headers.push_back({"api-key", std::string(key)});
    } else if (connection.type == "anthropic") {
        while (base.ends_with("/v1")) base.remove_suffix(3);
        // The loop above has removed any "/v1" ending, so a base given with or without it leads to
        // the same single "/v1/models".
        out.target = fmt::format("{}/v1/models", base);
        out.headers.push_back({"x-api-key", std::string(key)});
        out.headers.push_back({"anthropic-version", "2023-06-01"});
    } else {
        out.target = fmt::format("{}/models", base);
        out.headers.push_back({"authorization", fmt::format("Bearer {}", key)});
    }
    return out;
}

// Used for naming the provider in messages. A target that doesn't parse, or has no host, is
// returned whole so that the sentence still names something.
std::string probe_host(std::string_view target) {
    auto parsed = tl::http::parse_url(target);
    if (parsed && !parsed->host.empty()) return parsed->host;
    return std::string(target);
}

std::expected<std::string, std::string> probe_outcome(std::string_view host,
                                                      const std::expected<tl::http::Response, tl::http::Failure>& answer,
                                                      bool body_began) {
    const std::string accepted = fmt::format("Connected: {} accepted the key.", host);
    if (!answer) {
        // Once a piece of the body has come in, a later failure such as a timeout still counts as
        // a connection. A Connect failure never does.
        if (body_began && answer.error().kind != tl::http::Failure::Kind::Connect) return accepted;
        return Failed(fmt::format("Couldn't reach {}: {}", host, answer.error().text));
    }
    const int status = answer->status;
    if (status >= 200 && status <= 299) {
        auto body = json::parse(answer->body);
        // The count is a bonus: a body that is not JSON, or has no "data" array, still gives the
        // plain sentence. A "data" array of three entries reads "lists 3 models".
        if (body && body->is_object())
            if (const json::Value* data = body->find("data"); data && data->is_array())
                return fmt::format("Connected: {} accepted the key and lists {} models.", host, data->as_array().size());
        return accepted;
    }
    if (status == 401 || status == 403) return Failed(fmt::format("{} didn't accept the key (HTTP {}).", host, status));
    if (status == 404)
        return Failed(fmt::format("Nothing answers at that address on {} (HTTP 404). Check the base URL.", host));
    // Everything else ends here, for example a 500 or a redirect status that reached this point.
    return Failed(fmt::format("{} answered with HTTP {}.", host, status));
}

namespace {

// Overwrites the key's copies in the request's headers.
void zero_headers(std::vector<tl::http::Header>& headers) {
    for (auto& h : headers) tl::platform::zero_memory(h.value.data(), h.value.size());
}

}  // namespace

boost::asio::awaitable<std::expected<std::string, std::string>> test_byok_connection(
    tl::platform::CredentialStore& store, records::ByokConnection connection, std::optional<std::string> typed_key,
    std::optional<records::ByokConnection> saved) {
    // Wipes the typed key on every way out, early returns included. It refers to the coroutine's
    // own parameter, which outlives it.
    struct ZeroTyped {
        std::optional<std::string>& key;
        ~ZeroTyped() {
            if (key) tl::platform::zero_memory(key->data(), key->size());
        }
    } zero_typed{typed_key};
    auto checked = validate_byok_connection(std::move(connection));
    if (!checked) co_return Failed(std::move(checked.error()));

    tl::platform::SecretBytes key;
    // `typed` is a view into typed_key, so that string must stay untouched until the key has been
    // copied. A key of blanks alone trims to nothing and counts as not typed.
    std::string_view typed = typed_key ? tl::text::trim(*typed_key) : std::string_view();
    if (!typed.empty()) {
        key = tl::platform::SecretBytes(std::as_bytes(std::span<const char>(typed.data(), typed.size())));
    } else {
        // The stored key goes only where it was saved to go.
        const bool same_place = saved && saved->name == checked->name && saved->type == checked->type &&
                                saved->baseUrl == checked->baseUrl && saved->azureApiVersion == checked->azureApiVersion;
        if (!same_place) co_return Failed("Enter the API key.");
        auto stored = read_byok_key(store, checked->name);
        if (!stored) co_return Failed(std::move(stored.error()));
        // The store can be read without trouble and still hold no key under this name; the user is
        // then asked for one.
        if (!*stored) co_return Failed("Enter the API key.");
        key = std::move(**stored);
    }

    ProbeRequest probe = byok_probe_request(*checked, key.text());
    // The request headers now hold their own copy, so this one is no longer needed.
    key.clear();
    // Taken before the target is moved into the request, because the outcome's sentence needs it
    // afterwards.
    const std::string host = probe_host(probe.target);
    tl::http::ClientOptions options;
    options.user_agent = "Quillmere";
    options.connect_timeout = std::chrono::milliseconds(10'000);
    options.total_timeout = std::chrono::milliseconds(20'000);
    auto client = tl::http::Client::create(std::move(options));
    if (!client) {
        // On this path the headers never reach a request, so their copies of the key are wiped
        // here.
        zero_headers(probe.headers);
        co_return Failed(std::move(client.error()));
    }
    tl::http::Request request;
    request.url = std::move(probe.target);
    request.headers = std::move(probe.headers);
    request.sensitive = true;
    // The callback moves away with the request, so it shares ownership of the flag instead of
    // pointing into this coroutine. The flag is read once the answer is in.
    auto began = std::make_shared<std::atomic<bool>>(false);
    request.on_piece = [began](std::string_view, std::optional<std::uint64_t>) { began->store(true); };
    auto answer = co_await client->send(std::move(request));
    co_return probe_outcome(host, answer, began->load());
}

}  // namespace quillmere::ai
