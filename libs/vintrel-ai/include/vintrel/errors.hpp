// The one error of every account and hosted-service operation, with its fixed sentences, and
// the error record the hosted service sends with a failed answer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vintrel {

// What a signed-out account is told, wherever it tries to use the hosted service.
inline constexpr std::string_view signed_out_sentence = "Sign in to Vintrel to use Vintrel AI.";
// What a sign-in that the user stopped ends with.
inline constexpr std::string_view cancelled_sentence = "Sign-in cancelled.";

// The hosted service's own error record, plus the HTTP status it came with.
struct ApiError {
    std::string code;
    std::string message;
    std::optional<std::string> type;
    std::optional<std::string> param;
    std::optional<std::string> url;
    std::optional<std::uint64_t> retry_after_seconds;
    std::uint16_t status = 0;

    // The `error` of a body {"error": {...}}; when the body holds no readable record, code
    // "http_{status}" and "Vintrel answered with an error (HTTP {status})."
    static ApiError from_status(std::uint16_t status, std::string_view body);
};

struct AccountError {
    enum class Kind : std::uint8_t {
        SignedOut,
        Api,
        Unreachable,
        SignInAgain,
        BadAnswer,
        CodeExpired,
        Declined,
        Cancelled,
        InProgress,
        NoApiKey,
        Message,
    };
    Kind kind = Kind::Message;
    std::string text;                    // Unreachable, SignInAgain, BadAnswer, Message
    std::shared_ptr<const ApiError> api;  // Api

    static AccountError of(Kind kind, std::string text = {}) { return {kind, std::move(text), nullptr}; }
    static AccountError from_api(ApiError error) {
        return {Kind::Api, {}, std::make_shared<const ApiError>(std::move(error))};
    }
    // The sentence the user sees.
    std::string sentence() const;
};

// `text` with every occurrence of each non-empty secret replaced by "[hidden]": the last step
// before a library's or a service's text becomes part of a sentence.
std::string redact(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace vintrel
