// The framing of the Copilot runtime's JSON-RPC stream: each message is a header block of
// `Name: value` lines ended by an empty line, with `Content-Length` giving the size of the
// JSON body that follows. Both the header block and the body are capped before they are
// buffered, so a runtime that sends garbage costs at most the caps.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tl::copilot {

struct FrameLimits {
    std::size_t max_header_bytes = 8 * 1024;
    std::size_t max_body_bytes = std::size_t{64} << 20;
};

// One message's bytes on the wire: the header block and the body.
std::string frame(std::string_view body);

// Cuts a byte stream into message bodies. Feed it what the pipe gives, in any pieces, then
// take the complete bodies with `next`. After an error the stream cannot be resynchronised:
// every later `next` answers the same error.
class FrameReader {
  public:
    explicit FrameReader(FrameLimits limits = {}) : limits_(limits) {}

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete body; none while more bytes are needed; an error text when the
    // header block is malformed or a cap is passed.
    std::expected<std::optional<std::string>, std::string> next();
    // Bytes fed and not yet taken.
    std::size_t buffered() const { return buffer_.size() - start_; }

  private:
    std::expected<std::size_t, std::string> parse_header(std::string_view block) const;

    FrameLimits limits_;
    std::string buffer_;
    std::size_t start_ = 0;  // where the unread part of buffer_ begins
    std::optional<std::size_t> body_size_;
    std::optional<std::string> error_;
};

}  // namespace tl::copilot
