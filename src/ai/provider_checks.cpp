/*
 * Normalises and checks provider settings, giving back either the tidied value or a sentence
 * saying what is wrong. validate_byok_connection handles BYOK connections, one normalized overload
 * handles local servers, and the other handles the tier and the Copilot options. Both connection
 * checks send their address through check_provider_address, which is strict for the first and
 * allows plain http for the second. Text is trimmed before it is tested, so callers should go on
 * with the returned value and not with their input.
 */
#include "ai/provider_checks.hpp"

#include <fmt/format.h>

#include "tl-base/text.hpp"

namespace quillmere::ai {

namespace {

using Checked = std::expected<void, std::string>;

std::string trimmed(std::string_view text) { return std::string(tl::text::trim(text)); }

// Trimmed, and absent when nothing is left.
std::optional<std::string> trimmed_optional(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out = trimmed(*text);
    if (out.empty()) return std::nullopt;
    return out;
}

// Changes only A to Z, so the result does not depend on the locale and the bytes of UTF-8
// characters stay as they are.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Trimmed, then every trailing "/" removed.
std::string cleaned_address(std::string_view text) {
    std::string_view s = tl::text::trim(text);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

// An absent limit passes. One that is given must be at least 1, so 0 is refused along with
// negative numbers.
[[nodiscard]] Checked positive_limit(const std::optional<std::int64_t>& limit) {
    if (limit && *limit < 1) return std::unexpected(std::string("Token limits must be positive."));
    return {};
}

// Accepts 1 to 32 characters out of a-z, 0-9 and the hyphen. Capitals fail, which is why
// normalized lowers the word first.
bool valid_tier(std::string_view tier) {
    if (tier.empty() || tier.size() > 32) return false;
    for (char c : tier)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

}  // namespace

// https passes for any host. Plain http passes when the caller allows it or the host is one of the
// loopback spellings below; other schemes are refused.
std::expected<tl::http::WebAddress, std::string> check_provider_address(std::string_view address,
                                                                       bool allow_plain_http) {
    auto parsed = tl::http::parse_web_address(address);
    if (!parsed) return std::unexpected(fmt::format("`{}` isn't a web address.", address));
    if (parsed->scheme == "https") return std::move(*parsed);
    if (parsed->scheme == "http") {
        // A missing host becomes empty text, which matches none of the names. The IPv6 loopback is
        // accepted with or without brackets.
        const std::string host = parsed->host.value_or("");
        if (allow_plain_http || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]")
            return std::move(*parsed);
    }
    return std::unexpected(std::string("Use the provider's https address."));
}

// Tidies and tests the fields one after another and returns the first problem found, so a
// connection with several mistakes reports them one at a time.
std::expected<records::ByokConnection, std::string> validate_byok_connection(records::ByokConnection c) {
    c.name = trimmed(c.name);
    if (!records::is_valid_connection_name(c.name))
        return std::unexpected(std::string("Name the connection with letters, digits, - and _ (up to 64)."));
    c.type = ascii_lower(trimmed(c.type));
    if (c.type != "openai" && c.type != "azure" && c.type != "anthropic")
        return std::unexpected(std::string("The provider type is openai, azure or anthropic."));
    c.baseUrl = cleaned_address(c.baseUrl);
    // A `<` is what remains of a placeholder in a template address. It is tested before the
    // address check, so that the user is told to fill it in and not that the address is wrong.
    if (c.baseUrl.find('<') != std::string::npos)
        return std::unexpected(std::string("Fill in your resource's name in the address."));
    if (auto address = check_provider_address(c.baseUrl, false); !address)
        return std::unexpected(std::move(address.error()));
    c.model = trimmed(c.model);
    // size counts bytes, so names outside ASCII reach the limit of 200 with fewer characters. A
    // `<` again marks an unfilled placeholder.
    if (c.model.empty() || c.model.size() > 200 || c.model.find('<') != std::string::npos)
        return std::unexpected(std::string("Name the model (or Azure deployment) to use."));
    c.wireApi = trimmed_optional(c.wireApi);
    if (c.wireApi && *c.wireApi != "responses" && *c.wireApi != "completions")
        return std::unexpected(std::string("The API is completions or responses."));
    c.modelId = trimmed_optional(c.modelId);
    c.azureApiVersion = trimmed_optional(c.azureApiVersion);
    // Only azure keeps an API version; for the other types a leftover value is dropped without an
    // error.
    if (c.type != "azure") c.azureApiVersion.reset();
    c.effort = trimmed_optional(c.effort);
    if (auto ok = positive_limit(c.maxPromptTokens); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = positive_limit(c.maxOutputTokens); !ok) return std::unexpected(std::move(ok.error()));
    return c;
}

std::expected<records::LocalConnection, std::string> normalized(records::LocalConnection c) {
    c.baseUrl = cleaned_address(c.baseUrl);
    c.model = trimmed(c.model);
    // Passing true skips the loopback test, so plain http is accepted here for other hosts as
    // well, such as a machine on the home network.
    if (auto address = check_provider_address(c.baseUrl, true); !address)
        return std::unexpected(std::move(address.error()));
    if (c.model.empty() || c.model.size() > 200)
        return std::unexpected(std::string("Choose the model the server should run."));
    return c;
}

// Reports no error: an option longer than 100 bytes is dropped as if it had not been given. For a
// model, exactly `auto` is dropped too, which loses nothing, because resolve_copilot_model reads
// an absent model as `auto`.
std::optional<std::string> clean_copilot_option(const std::optional<std::string>& value, bool is_model) {
    auto out = trimmed_optional(value);
    if (out && (out->size() > 100 || (is_model && *out == "auto"))) return std::nullopt;
    return out;
}

// get_if points into provider, so the edits land in the value that is returned. Only a bad tier
// can fail; BYOK and local choices pass through unchanged, as their checks are the separate
// functions above.
std::expected<records::AiProvider, std::string> normalized(records::AiProvider provider) {
    if (auto* vintrel = std::get_if<records::VintrelProvider>(&provider.value)) {
        vintrel->tier = ascii_lower(trimmed(vintrel->tier));
        if (!valid_tier(vintrel->tier)) return std::unexpected(std::string(sentences::choose_tier));
    } else if (auto* copilot = std::get_if<records::CopilotProvider>(&provider.value)) {
        copilot->model = clean_copilot_option(copilot->model, true);
        copilot->effort = clean_copilot_option(copilot->effort, false);
    }
    return provider;
}

}  // namespace quillmere::ai
