/*
 * Fetches the model list of a local server and picks a server address out of status text.
 * list_local_models builds an HTTP client, requests `/models` under the base address and hands a
 * 2xx body to parse_model_list. foundry_endpoint only scans text and uses no network. Failed
 * requests and unreadable lists come back as error texts.
 */
#include "ai/local_models.hpp"

#include <fmt/core.h>

#include "scan.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"

namespace quillmere::ai {

namespace json = tl::json;

std::expected<tl::http::Client, std::string> local_http_client(std::chrono::milliseconds timeout) {
    return tl::http::Client::create(tl::http::local_options("Quillmere", timeout));
}

// Expects an object whose data list holds objects with a text id, and returns the ids in that
// order. Other keys are ignored and an empty list is a valid result, but one bad entry fails the
// whole answer.
std::expected<std::vector<std::string>, std::string> parse_model_list(std::string_view body) {
    const std::string bad = "the server's model list could not be read";
    auto value = json::parse(body);
    if (!value) return std::unexpected(bad + ": " + value.error().with_position());
    if (!value->is_object()) return std::unexpected(bad + ": it is not an object");
    const json::Value* data = nullptr;
    for (const auto& m : value->as_object()) {
        // The loop runs on after a match, because it also has to notice a repeated key rather than
        // silently settle for one of the values.
        if (m.key != "data") continue;
        if (data) return std::unexpected(bad + ": the key data is repeated");
        data = &m.value;
    }
    if (!data || !data->is_array()) return std::unexpected(bad + ": data is missing or not a list");
    std::vector<std::string> ids;
    for (const auto& entry : data->as_array()) {
        if (!entry.is_object()) return std::unexpected(bad + ": an entry is not an object");
        const json::Value* id = nullptr;
        for (const auto& m : entry.as_object()) {
            if (m.key != "id") continue;
            if (id) return std::unexpected(bad + ": the key id is repeated");
            id = &m.value;
        }
        if (!id || !id->is_string()) return std::unexpected(bad + ": an entry has no text id");
        ids.push_back(id->as_string());
    }
    return ids;
}

boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_local_models(
    std::string base, std::chrono::milliseconds timeout) {
    // A base ending in `/v1/` must give `/v1/models`, not `/v1//models`. The view looks into base,
    // which the coroutine holds by value, so it stays valid across the co_await.
    std::string_view trimmed = tl::text::trim(base);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    auto client = local_http_client(timeout);
    if (!client) co_return std::unexpected(client.error());
    tl::http::Request request;
    request.url = fmt::format("{}/models", trimmed);
    auto answer = co_await client->send(std::move(request));
    if (!answer) co_return std::unexpected(answer.error().text);
    if (answer->status < 200 || answer->status > 299) co_return std::unexpected(fmt::format("HTTP {}", answer->status));
    co_return parse_model_list(answer->body);
}

std::optional<std::string> foundry_endpoint(std::string_view output) {
    auto at = output.find("http://");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = output.substr(at + 7);
    std::size_t end = 0;
    // Steps by whole characters, so that white space outside ASCII ends the address too.
    while (end < rest.size() && rest[end] != '/') {
        auto [cp, len] = detail::scalar_at(rest, end);
        if (tl::text::is_white_space(cp)) break;
        end += len;
    }
    std::string_view authority = rest.substr(0, end);
    // The last colon is taken, so the colons inside a bracketed IPv6 host stay with the host.
    auto colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view port = authority.substr(colon + 1);
    if (!port.empty() && port.front() == '+') port.remove_prefix(1);
    if (port.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so value never exceeds 655359 and a long run of digits cannot
        // overflow it.
        if (value > 65535) return std::nullopt;
    }
    return fmt::format("http://{}/v1", authority);
}

}  // namespace quillmere::ai
