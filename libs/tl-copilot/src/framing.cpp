/*
 * Writes and reads messages made of a Content-Length header, a blank line and a body of that many
 * bytes. next() works on the unread tail of buffer_, from start_ on: it waits for a whole header
 * block, has parse_header() find the length, then waits for the body. body_size_ keeps that length
 * between calls, so a half-arrived body does not get its header parsed again. A framing error
 * stays in error_ and is returned by later calls, because a bad header leaves no way to tell where
 * the next message begins.
 */
#include "tl-copilot/framing.hpp"

#include <fmt/core.h>

namespace tl::copilot {

namespace {
bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace

std::string frame(std::string_view body) {
    std::string out = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    out.append(body);
    return out;
}

std::expected<std::size_t, std::string> FrameReader::parse_header(std::string_view block) const {
    std::optional<std::size_t> length;
    while (!block.empty()) {
        auto end = block.find("\r\n");
        std::string_view line = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::unexpected("a message header line has no colon");
        if (!same_ascii_case(trim(line.substr(0, colon)), "content-length")) continue;
        std::string_view digits = trim(line.substr(colon + 1));
        // Nineteen digits give at most 9999999999999999999, which is below 2^64, so the sum below
        // cannot wrap in a 64-bit size_t.
        if (digits.empty() || digits.size() > 19) return std::unexpected("a message has an unreadable Content-Length");
        std::size_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::unexpected("a message has an unreadable Content-Length");
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        // A repeated header passes when the values agree: 5 and 05 both give 5, while 5 and 6 are
        // refused.
        if (length && *length != value) return std::unexpected("a message has two different Content-Length headers");
        length = value;
    }
    if (!length) return std::unexpected("a message has no Content-Length header");
    if (*length > limits_.max_body_bytes)
        return std::unexpected(fmt::format("a message of {} bytes is larger than the limit of {} bytes",
                                           *length, limits_.max_body_bytes));
    return *length;
}

std::expected<std::optional<std::string>, std::string> FrameReader::next() {
    if (error_) return std::unexpected(*error_);
    std::string_view rest = std::string_view(buffer_).substr(start_);
    if (!body_size_) {
        auto end = rest.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            // No blank line yet: more bytes may still bring it, but only until the limit is
            // passed.
            if (rest.size() > limits_.max_header_bytes) {
                error_ = "a message header block is larger than the limit";
                return std::unexpected(*error_);
            }
            return std::nullopt;
        }
        if (end + 4 > limits_.max_header_bytes) {
            error_ = "a message header block is larger than the limit";
            return std::unexpected(*error_);
        }
        // The + 2 keeps the line end of the last header line and leaves out the blank line.
        auto size = parse_header(rest.substr(0, end + 2));
        if (!size) {
            error_ = size.error();
            return std::unexpected(*error_);
        }
        body_size_ = *size;
        start_ += end + 4;
        rest = std::string_view(buffer_).substr(start_);
    }
    if (rest.size() < *body_size_) return std::nullopt;
    // Copied out, because the erase below would invalidate a view into buffer_.
    std::string body(rest.substr(0, *body_size_));
    start_ += *body_size_;
    body_size_.reset();
    // Drop the consumed prefix once it is the larger part, so a long stream stays small.
    if (start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return body;
}

}  // namespace tl::copilot
