/*
 * Words account failures for display, turns a failed HTTP answer into an error record and hides
 * secrets in text.
 */
#include "vintrel/errors.hpp"

#include <fmt/format.h>

#include "records_reading.hpp"

namespace vintrel {

std::string AccountError::sentence() const {
    switch (kind) {
        case Kind::SignedOut: return std::string(signed_out_sentence);
        // The record may be absent, in which case the sentence is empty.
        case Kind::Api: return api ? api->message : std::string();
        case Kind::Unreachable: return fmt::format("Vintrel couldn't be reached: {}", text);
        case Kind::SignInAgain: return fmt::format("Sign in to Vintrel again ({}).", text);
        case Kind::BadAnswer: return fmt::format("Vintrel sent an answer that couldn't be read: {}", text);
        case Kind::CodeExpired: return "The sign-in code expired. Start again.";
        case Kind::Declined: return "The sign-in was declined on the website.";
        case Kind::Cancelled: return std::string(cancelled_sentence);
        case Kind::InProgress: return "A sign-in is already in progress.";
        case Kind::NoApiKey: return "This build can't sign in to Vintrel: it has no Firebase API key.";
        case Kind::Message: return text;
    }
    // A kind that no case above names shows its raw text.
    return text;
}

ApiError ApiError::from_status(std::uint16_t status, std::string_view body) {
    if (auto read = parse_error_body(body)) {
        // The body's record carries no HTTP status, so it is set here.
        read->status = status;
        return std::move(*read);
    }
    ApiError bare;
    // A 500 whose body isn't a readable error record ends here with code "http_500".
    bare.code = fmt::format("http_{}", status);
    bare.message = fmt::format("Vintrel answered with an error (HTTP {}).", status);
    bare.status = status;
    return bare;
}

std::string redact(std::string text, std::initializer_list<std::string_view> secrets) {
    for (std::string_view secret : secrets) {
        // An empty secret would match at every position, and the loop below would insert
        // "[hidden]" without end.
        if (secret.empty()) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "[hidden]");
    }
    return text;
}

}  // namespace vintrel
