// Reading the command lines of the line-based host: lines are capped before they are buffered,
// and every line gets an answer, so a line that cannot be read is refused with the id it
// carries when that id can be recovered from its first bytes, and with null otherwise.
#pragma once

#include <cstddef>
#include <expected>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "tl-base/json.hpp"

namespace quillmere::app {

// The longest input line read: room for a raw upload of 48 MiB written in base64, with its
// headers. A longer line is refused without being held whole. Larger photos go through the
// window's own scheme, whose cap is the photo limit; parsing a line of tens of megabytes of
// numbers already takes gigabytes, which is what this cap stops.
inline constexpr std::size_t line_cap = 64 * 1024 * 1024;

// How much of an over-long line is kept, to recover its id from.
inline constexpr std::size_t kept_prefix = 4096;

// The longest command name echoed in a sentence, in bytes; a longer one is cut with "…".
inline constexpr std::size_t echoed_name_limit = 64;

struct InputLine {
    std::string text;       // the whole line without its line feed, or its first bytes
    bool too_long = false;  // the line was longer than the cap: `text` holds only its start
};

// Splits a stream into lines; memory stays within the cap and one read chunk whatever comes.
class LineReader {
  public:
    explicit LineReader(std::istream& input, std::size_t cap = line_cap)
        : input_(input), cap_(cap) {}
    // The next line, or none at the end of the input. The last line needs no line feed.
    std::optional<InputLine> next();

  private:
    std::istream& input_;
    std::size_t cap_;
};

// A line read: its id as JSON text and the whole object.
struct LineRequest {
    std::string id;
    tl::json::Value line;
};

// A line refused: the id to answer with (JSON text, "null" when none could be read) and why.
struct LineRefusal {
    std::string id;
    std::string sentence;
};

// Reads one line as a request object carrying an integer `id`.
std::expected<LineRequest, LineRefusal> read_request(const InputLine& line,
                                                     std::size_t cap = line_cap);

// The id of a line whose text cannot be read, when it starts (after blanks, or a byte-order
// mark) with an `"id"` member holding an integer: its JSON text.
std::optional<std::string> leading_id(std::string_view text);

// A name as echoed in a sentence: whole when short, else its start (whole characters) and "…".
std::string echoed_name(std::string_view name, std::size_t limit = echoed_name_limit);

}  // namespace quillmere::app
