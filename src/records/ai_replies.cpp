// The AI account status with its fill rules, the connection presets and the tier list.
#include "writing.hpp"

namespace quillmere::records {

// Leaves the text to the shared record writer, as the other serializers here do, so no key is
// spelled out in this function.
std::string AccountStatus::serialize() const {
    return write::record(*this);
}

// Sets nothing but `configured`; every other field keeps the default of a fresh AccountStatus, so
// no profile data or error is filled in here.
AccountStatus account_signed_out(bool configured) {
    AccountStatus out;
    out.configured = configured;
    return out;
}

// Turns the outcome of a profile request into a status. A profile fills in the account fields and
// leaves `error` untouched; a problem fills in only `signedIn` and `error`, so email, name and
// balance keep their defaults.
AccountStatus account_from_profile(bool configured,
                                   const std::expected<AccountProfile, AccountProblem>& profile) {
    AccountStatus out;
    out.configured = configured;
    if (profile) {
        out.signedIn = true;
        out.email = profile->email;
        out.name = profile->name;
        out.balanceMicros = profile->balance_micros;
        out.status = profile->status;
        return out;
    }
    const AccountProblem& problem = profile.error();
    // Either the problem's own flag or one of two codes ends the sign-in. `code` may be absent, so
    // it is tested before it is dereferenced; a problem with neither flag nor code keeps the user
    // signed in.
    const bool ends_sign_in =
        problem.ends_sign_in ||
        (problem.code && (*problem.code == "unauthenticated" || *problem.code == "device_revoked"));
    // A sign-in the service no longer honours must be renewed, whatever the service said;
    // any other failure leaves the sign-in in place and shows why the profile is missing.
    out.signedIn = !ends_sign_in;
    // When the sign-in has ended, the problem's own sentence is dropped for the fixed one;
    // otherwise it is passed on unchanged.
    out.error = ends_sign_in ? std::string(sign_in_again_sentence) : problem.sentence;
    return out;
}

std::string AiPresets::serialize() const {
    return write::record(*this);
}

// Built once, on the first call, and shared by reference for the rest of the program, so callers
// must not expect a copy of their own.
const AiPresets& ai_presets() {
    // The entries are filled by position, so a new or moved field in the preset types means
    // changing every row here. An empty optional marks a value the preset does not have, as in the
    // Anthropic row, where the others name "responses" or "completions".
    static const AiPresets presets{
        .byok =
            {
                {"openai", "OpenAI", "openai", "https://api.openai.com/v1", "responses",
                 std::nullopt, "gpt-5.4",
                 "Create an API key on OpenAI's developer platform, platform.openai.com."},
                {"azure", "Azure OpenAI", "azure", "https://<resource>.openai.azure.com",
                 "responses", std::nullopt, "<deployment>",
                 "Your Azure OpenAI resource's endpoint and key; the model is your deployment's "
                 "name."},
                {"foundry", "Microsoft Foundry", "openai",
                 "https://<resource>.openai.azure.com/openai/v1", "responses", std::nullopt,
                 "<deployment>",
                 "A Foundry project's OpenAI-compatible endpoint (…/openai/v1) and key."},
                {"anthropic", "Anthropic", "anthropic", "https://api.anthropic.com", std::nullopt,
                 std::nullopt, "claude-sonnet-4.5",
                 "Create an API key in Anthropic's console, console.anthropic.com."},
                {"custom", "Other OpenAI-compatible service", "openai", "https://<host>/v1",
                 "completions", std::nullopt, "",
                 "Any service that speaks OpenAI's Chat Completions API (vLLM, LiteLLM, "
                 "OpenRouter…)."},
            },
        .local =
            {
                {LocalServer::Ollama, "Ollama", "http://localhost:11434/v1"},
                {LocalServer::LmStudio, "LM Studio", "http://localhost:1234/v1"},
                {LocalServer::FoundryLocal, "Foundry Local", "http://localhost:5273/v1"},
                {LocalServer::LlamaCpp, "llama.cpp server", "http://localhost:8080/v1"},
            },
    };
    return presets;
}

std::string TierList::serialize() const {
    return write::record(*this);
}

std::string TurnUsage::serialize() const {
    return write::record(*this);
}

}  // namespace quillmere::records
