// One page command as the dispatcher sees it, whichever host carried it (the window, the
// line-based host on standard input, the tests), and the one answer it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tl-base/json.hpp"

namespace quillmere::app {

// A command's arguments: a JSON object, or a raw body with the request's headers (lower-case
// names).
struct RawBody {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::string> headers;
};

struct Call {
    std::string name;
    std::variant<tl::json::Value, RawBody> args;
};

// The answers a command can give: compact JSON text, raw bytes, or one failure sentence.
struct JsonAnswer {
    std::string text;
};
struct BytesAnswer {
    std::vector<std::uint8_t> bytes;
};
struct FailureAnswer {
    std::string sentence;
};
using Answer = std::variant<JsonAnswer, BytesAnswer, FailureAnswer>;

inline Answer json_answer(std::string text) {
    return JsonAnswer{std::move(text)};
}
inline Answer null_answer() {
    return JsonAnswer{"null"};
}
inline Answer failure(std::string sentence) {
    return FailureAnswer{std::move(sentence)};
}
inline Answer bytes_answer(std::string_view bytes) {
    return BytesAnswer{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// Takes the call's one answer; may be called from any thread.
using Reply = std::function<void(Answer)>;

// Sends an event to the page (every window); callable from any thread, never waits for the
// page. Failures to deliver are the host's to drop.
using EventSink = std::function<void(std::string_view name, std::string json_payload)>;

}  // namespace quillmere::app
