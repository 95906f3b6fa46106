// Reading the GitHub sign-in's output: the Copilot program run as `login --device-code` prints
// the device sign-in address and a user code among other text, split across reads of both of
// its streams and coloured with terminal escapes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "tl-runtime/channel.hpp"

namespace quillmere::ai {

// GitHub's web address, also the sign-in's `--host`.
inline constexpr std::string_view github_host = "https://github.com";

// Reads up to `size` bytes into `data`; 0 at the end of the stream or on a failure.
using ByteRead = std::function<boost::asio::awaitable<std::size_t>(char* data, std::size_t size)>;

// Sends each read of at most 2048 bytes, decoded on its own as UTF-8 with replacement
// characters, until the stream ends or the receiver is gone.
boost::asio::awaitable<void> drain_output(ByteRead stream, tl::runtime::Sender<std::string> sender);

// The text without terminal escape sequences: ESC "[" up to and including the first ASCII
// letter is dropped; any other ESC loses only itself.
std::string strip_ansi(std::string_view text);

struct DeviceLogin {
    std::string url;
    std::string code;  // nine characters: XXXX-XXXX, upper-case letters and digits
    friend bool operator==(const DeviceLogin&, const DeviceLogin&) = default;
};
// The first sign-in address and the first user code in the text; none until both are there.
std::optional<DeviceLogin> find_device_url(std::string_view text);

// The next non-empty line of `text` from `at` (trimmed, without its line break), moving `at`
// past it; none at the end.
std::optional<std::string_view> output_lines_next(std::string_view text, std::size_t& at);

}  // namespace quillmere::ai
