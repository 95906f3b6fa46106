// The checks every AI provider choice passes before it is stored, tested or used: a
// bring-your-own-key connection, a local model server connection, a chosen engine with its
// options, and the one rule for a provider's base address. Each takes the record as the page
// sent it and answers the cleaned record or the sentence of its first failing rule; later
// rules are not looked at. They are pure: no files, locks or network, any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/settings.hpp"
#include "tl-http/web_address.hpp"

namespace quillmere::ai {

// The address parsed by the WHATWG rules (so "host:8080/v1" is the scheme "host" with an
// opaque path, and "127.0.0.1:8080/v1" does not parse); then https, or plain http when
// `allow_plain_http` or when the host is "localhost", "127.0.0.1" or "[::1]" (any port).
// Sentences: "`{address}` isn't a web address." and "Use the provider's https address.".
std::expected<tl::http::WebAddress, std::string> check_provider_address(std::string_view address,
                                                                       bool allow_plain_http);

// Trims every text, lower-cases the type, drops trailing "/" of the address, empties become
// absent, `azureApiVersion` is kept for the "azure" type only; names, types, addresses (plain
// http only to this computer), models of 1 to 200 bytes, the wire API and positive token
// limits are checked in that order. `preset` and `vision` pass untouched.
std::expected<records::ByokConnection, std::string> validate_byok_connection(
    records::ByokConnection connection);

// Trims the address (and drops its trailing "/") and the model; any http address is allowed.
// The server kind, wire API, vision flag and token limits are kept as they are.
std::expected<records::LocalConnection, std::string> normalized(records::LocalConnection connection);

// A Vintrel AI tier is trimmed and lower-cased, and must be 1 to 32 ASCII letters, digits
// and "-"; a Copilot choice is cleaned as `clean_copilot_option` says and never fails; the
// connection kinds pass unchanged (their checks run where they are saved or chosen).
std::expected<records::AiProvider, std::string> normalized(records::AiProvider provider);

// A Copilot model or effort, trimmed; empty or longer than 100 bytes becomes absent, and so
// does a model of exactly "auto" (`is_model`).
std::optional<std::string> clean_copilot_option(const std::optional<std::string>& value, bool is_model);

namespace sentences {
inline constexpr const char* choose_tier = "Choose one of Vintrel AI's tiers.";
}

}  // namespace quillmere::ai
