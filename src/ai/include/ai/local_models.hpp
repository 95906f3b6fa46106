// Local model servers (Ollama, LM Studio, Foundry Local, llama.cpp server) speak the
// OpenAI-compatible interface on this computer: their model list, and the Foundry Local
// service's address as its `foundry service status` prints it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tl-http/client.hpp"

namespace quillmere::ai {

// A client without any proxy whose connection and whole-request time-outs are both `timeout`.
std::expected<tl::http::Client, std::string> local_http_client(std::chrono::milliseconds timeout);

// The ids of an OpenAI-compatible list {data: [{id}]}, in order, repeats kept; the reader's
// sentence when the body is not such a list.
std::expected<std::vector<std::string>, std::string> parse_model_list(std::string_view body);

// GET base (trimmed, trailing "/" removed) + "/models" with a fresh client; the HTTP client's
// text, "HTTP {}" or the decoding text on failure.
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_local_models(
    std::string base, std::chrono::milliseconds timeout);

// "http://{authority}/v1" for the first "http://" address with a port in `output`.
std::optional<std::string> foundry_endpoint(std::string_view output);

}  // namespace quillmere::ai
