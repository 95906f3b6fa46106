// The test of a bring-your-own-key connection before it is saved: the provider is asked for
// its model list with the key, and the outcome is one sentence. Nothing is stored. The key is
// the one typed, or the stored one when the field is empty and the connection still points
// where the saved one does (so a stored key never travels to an address it was not saved for).
// Sentences name the provider's host only, never its address, query or the key; the request
// carrying the key follows no redirect.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/credentials.hpp"
#include "records/settings.hpp"
#include "tl-http/client.hpp"

namespace quillmere::ai {

struct ProbeRequest {
    std::string target;
    std::vector<tl::http::Header> headers;  // in the order they are sent
};

// The model-list request of a checked connection: {base}/models with a bearer key for
// "openai" (and any other type), {base}/openai/v1/models or the versioned
// {base}/openai/models?api-version={v} with `api-key` for "azure", and {base without "/v1"}
// /v1/models with `x-api-key` and `anthropic-version` for "anthropic". Never fails.
ProbeRequest byok_probe_request(const records::ByokConnection& connection, std::string_view key);

// The host the sentences name: the target's host as the URL parser gives it, else the whole
// target.
std::string probe_host(std::string_view target);

// The one sentence of an answer: a success ("Connected: {host} accepted the key." with "and
// lists {n} models" when the body holds a `data` list) or the error for no answer, 401/403,
// 404 and any other status. `body_began` tells a 2xx answer whose body broke off from one
// that never came.
std::expected<std::string, std::string> probe_outcome(std::string_view host,
                                                      const std::expected<tl::http::Response, tl::http::Failure>& answer,
                                                      bool body_began);

// The whole test: the connection checked as saving would, the key chosen (typed, else the one
// stored for the same name when `saved` has the same type, base address and Azure API
// version), one GET with a 10 s connect and 20 s overall limit.
boost::asio::awaitable<std::expected<std::string, std::string>> test_byok_connection(
    tl::platform::CredentialStore& store, records::ByokConnection connection,
    std::optional<std::string> typed_key, std::optional<records::ByokConnection> saved);

}  // namespace quillmere::ai
