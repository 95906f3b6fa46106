// The JSON parser: one pass over the bytes, recursive descent bounded by max_depth.
//
// Failures are worded and positioned as serde_json reports them, because those sentences reach
// users inside other messages. serde_json either stops right after the byte it consumed last
// ("error") or counts the byte it looked at without consuming it ("peek error"); `fail` and
// `fail_peek` below mirror the two.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "tl-base/json.hpp"
#include "tl-base/text.hpp"

namespace tl::json {

std::string ParseError::with_position() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return {line, offset - line_start};
}

namespace {

// The parser keeps its message as a string_view, so these must stay constants that outlive it.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view expected_ident = "expected ident";
constexpr std::string_view expected_colon = "expected `:`";
constexpr std::string_view expected_list_comma = "expected `,` or `]`";
constexpr std::string_view expected_object_comma = "expected `,` or `}`";
constexpr std::string_view key_not_string = "key must be a string";
constexpr std::string_view trailing_comma = "trailing comma";
constexpr std::string_view trailing_characters = "trailing characters";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view out_of_range = "number out of range";
constexpr std::string_view invalid_code_point = "invalid unicode code point";
constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
constexpr std::string_view recursion_limit = "recursion limit exceeded";

bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A single-use cursor over the text, with begin_ <= p_ <= end_. Each parsing step returns true
// with p_ just past what it read, or false once an error is recorded. There is no recovery: a
// caller that gets false must return false at once, or a later failure would replace the first
// one.
class Parser {
  public:
    explicit Parser(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    std::expected<Value, ParseError> run() {
        Value value;
        skip_blanks();
        // Empty or blank text is a failure, not a null value.
        if (p_ == end_) {
            fail_peek(eof_value);
        } else if (parse_value(value)) {
            skip_blanks();
            // Blanks may follow the value but nothing else, so "1 2" fails at the 2.
            if (p_ == end_) return value;
            fail_peek(trailing_characters);
        }
        const std::string_view text(begin_, static_cast<std::size_t>(end_ - begin_));
        // The line is counted only here, once parsing has failed, so successful parses never pay
        // for tracking line breaks.
        const auto [line, column] = line_column(text, error_offset_);
        return std::unexpected(ParseError{std::string(error_), line, column, error_offset_});
    }

  private:
    // ---- failures ------------------------------------------------------------------------
    // Stops after the bytes consumed so far.
    bool fail(std::string_view message) { return fail_at(message, p_); }
    // Stops after the byte under the cursor, which was looked at but not consumed.
    bool fail_peek(std::string_view message) { return fail_at(message, p_ == end_ ? p_ : p_ + 1); }
    // Returns false so that callers can record the failure and leave in one return statement.
    bool fail_at(std::string_view message, const char* at) {
        error_ = message;
        error_offset_ = offset(at);
        return false;
    }

    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }
    std::uint32_t offset32(const char* at) const { return static_cast<std::uint32_t>(at - begin_); }

    void skip_blanks() {
        while (p_ != end_ && is_blank(*p_)) ++p_;
    }

    // ---- values --------------------------------------------------------------------------
    bool parse_value(Value& out) {
        skip_blanks();
        if (p_ == end_) return fail_peek(eof_value);
        // Taken after the blanks, so the recorded range holds the value alone: in "[ 12 ]" the
        // number gets offsets 2 and 4.
        const char* start = p_;
        switch (*p_) {
            case 'n':
                if (!parse_ident("null")) return false;
                out = Value(nullptr);
                break;
            case 't':
                if (!parse_ident("true")) return false;
                out = Value(true);
                break;
            case 'f':
                if (!parse_ident("false")) return false;
                out = Value(false);
                break;
            case '"': {
                ++p_;
                std::string s;
                if (!parse_string(s)) return false;
                out = Value(std::move(s));
                break;
            }
            case '[':
                if (!parse_array(out)) return false;
                break;
            case '{':
                if (!parse_object(out)) return false;
                break;
            default:
                // Only a minus sign or a digit starts a number; "+1" and ".5" end as "expected
                // value".
                if (*p_ == '-' || is_digit(*p_)) {
                    if (!parse_number(out)) return false;
                    break;
                }
                return fail_peek(expected_value);
        }
        // Set last, because only now is p_ at the value's end. For arrays and objects the range
        // includes both brackets.
        out.set_offsets(offset32(start), offset32(p_));
        return true;
    }

    bool parse_ident(std::string_view word) {
        // The length is tested first, so memcmp never reads past the end of the text.
        if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
            std::memcmp(p_, word.data(), word.size()) == 0) {
            p_ += word.size();
            return true;
        }
        // The slow path runs only for a misspelt or cut-off word and looks for the byte to blame.
        // "nul" reports the end of the text, while "nulx" reports "expected ident" just after the
        // x.
        ++p_;  // the first letter chose the word
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (p_ == end_) return fail(eof_value);
            if (*p_++ != word[i]) return fail(expected_ident);
        }
        return true;  // not reached: the fast test above matched
    }

    // Counts open containers, so exactly max_depth of them may be nested and scalars add nothing.
    // This bounds the recursion through parse_value. A failure leaves depth_ raised, which is
    // harmless because the parse ends there.
    bool enter() {
        if (++depth_ > max_depth) return fail_peek(recursion_limit);
        return true;
    }

    // The loop shared by arrays and objects: separators, the closing bracket and their faults.
    template <class Items, class ParseItem>
    bool parse_container(Value& out, char close, std::string_view eof_message,
                         std::string_view comma_message, ParseItem&& parse_item) {
        // Done before the opening bracket is consumed, so that fail_peek counts that bracket in
        // the error position.
        if (!enter()) return false;
        ++p_;
        Items items;
        for (bool first = true;; first = false) {
            skip_blanks();
            if (p_ == end_) return fail_peek(eof_message);
            // After the first item this accepts a close that follows an item; a close right after
            // a comma is caught below. On the first round it accepts an empty container.
            if (*p_ == close) break;
            if (!first) {
                if (*p_ != ',') return fail_peek(comma_message);
                ++p_;
                skip_blanks();
                // After a comma the text ends where an item was due, so "[1," reports a missing
                // value while "[1" reports an unfinished list.
                if (p_ == end_) return fail_peek(eof_value);
                if (*p_ == close) return fail_peek(trailing_comma);
            }
            // The item is parsed in place inside the local container. Nested containers have their
            // own, so nothing is added to this one while the reference is in use.
            if (!parse_item(items.emplace_back())) return false;
        }
        ++p_;
        --depth_;
        // The result is handed over only after the closing bracket, so a failed container never
        // reaches out.
        out = Value(std::move(items));
        return true;
    }

    bool parse_array(Value& out) {
        return parse_container<Array>(out, ']', eof_list, expected_list_comma,
                                      [this](Value& element) { return parse_value(element); });
    }

    bool parse_object(Value& out) {
        return parse_container<Object>(out, '}', eof_object, expected_object_comma,
                                       [this](Member& member) { return parse_member(member); });
    }

    // Expects p_ on a byte that is not blank, which parse_container has ensured; that is why the
    // first test needs no check for the end. Keys are not compared with earlier ones, so
    // duplicates are kept in text order.
    bool parse_member(Member& member) {
        if (*p_ != '"') return fail_peek(key_not_string);
        ++p_;
        if (!parse_string(member.key)) return false;
        skip_blanks();
        if (p_ == end_) return fail_peek(eof_object);
        if (*p_ != ':') return fail_peek(expected_colon);
        member.colon_offset = offset32(p_);
        ++p_;
        // Skips the blanks after the colon itself, and reports a text that ends there as a missing
        // value.
        return parse_value(member.value);
    }

    // ---- strings -------------------------------------------------------------------------
    // Advances to the first quote, backslash or control character; returns whether a byte at
    // or above 0x80 was passed.
    bool scan_plain(bool non_ascii) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control_max = _mm_set1_epi8(0x1F);
        // A full 16 bytes must remain so that the load stays inside the text; the byte loop below
        // handles a shorter tail. The load is the unaligned form because p_ can be at any address.
        while (end_ - p_ >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            // A byte's unsigned maximum with 0x1F equals 0x1F only if the byte is at most 0x1F. A
            // signed comparison would also take bytes from 0x80 up for control characters.
            const __m128i stops = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmpeq_epi8(_mm_max_epu8(chunk, control_max), control_max));
            const unsigned stop_mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
            // The mask gathers the top bit of each byte, which is set exactly for bytes at or
            // above 0x80.
            const unsigned high_mask = static_cast<unsigned>(_mm_movemask_epi8(chunk));
            if (stop_mask != 0) {
                const int at = __builtin_ctz(stop_mask);
                // Only bytes before the stop count. With the stop at index 3 the mask is binary
                // 111, so a high byte later in the chunk is left for the next scan.
                non_ascii |= (high_mask & ((1u << at) - 1)) != 0;
                p_ += at;
                return non_ascii;
            }
            non_ascii |= high_mask != 0;
            p_ += 16;
        }
#endif
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20) break;
            non_ascii |= c >= 0x80;
            ++p_;
        }
        return non_ascii;
    }

    // Parses the rest of a string whose opening quote is consumed.
    bool parse_string(std::string& out) {
        bool non_ascii = false;
        // Start of the plain bytes not yet copied. They are appended in one piece at a quote or an
        // escape, and run is then moved past the escape.
        const char* run = p_;
        for (;;) {
            non_ascii = scan_plain(non_ascii);
            if (p_ == end_) return fail(eof_string);
            if (*p_ == '"') {
                out.append(run, p_);
                ++p_;
                // As serde_json, the bytes are checked once the string is complete.
                if (non_ascii && !text::is_utf8(out)) return fail(invalid_code_point);
                return true;
            }
            // The scan stops at four things, and the end, the quote and the backslash are now
            // ruled out, so this is a control character. It is consumed first to be counted in the
            // position.
            if (*p_ != '\\') {
                ++p_;
                return fail(control_character);
            }
            out.append(run, p_);
            ++p_;
            if (!parse_escape(out)) return false;
            run = p_;
        }
    }

    bool parse_escape(std::string& out) {
        if (p_ == end_) return fail(eof_string);
        // The letter is consumed before it is judged, so an unknown escape is reported just after
        // that letter.
        switch (*p_++) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                return parse_unicode_escape(out);
            default:
                return fail(invalid_escape);
        }
    }

    // Reads four hexadecimal digits, highest first: "00e9" gives 0xE9. With fewer than four bytes
    // left the cursor moves to the end, so the error is placed there.
    bool parse_hex4(char32_t& unit) {
        if (end_ - p_ < 4) {
            p_ = end_;
            return fail(eof_string);
        }
        unit = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            const int v = tl::text::hex_digit_value(p_[i]);
            ok &= v >= 0;
            // An invalid digit gives -1, which the mask turns into 15. The wrong unit is never
            // used, because ok is already false; all four bytes are consumed before the failure,
            // so the position falls after them.
            unit = (unit << 4) | static_cast<char32_t>(v & 0xF);
        }
        p_ += 4;
        return ok || fail(invalid_escape);
    }

    bool parse_unicode_escape(std::string& out) {
        char32_t first = 0;
        if (!parse_hex4(first)) return false;
        // A trailing surrogate cannot come first, and one reported here shares the message for an
        // unpaired leading one.
        if (first >= 0xDC00 && first <= 0xDFFF) return fail(lone_surrogate);
        // Outside the surrogate range the unit is itself the scalar value. That includes U+0000,
        // so parsed strings may contain a zero byte.
        if (first < 0xD800 || first > 0xDBFF) {
            text::append_utf8(out, first);
            return true;
        }
        // A leading surrogate must be followed by the escape of a trailing one.
        for (const char expected : {'\\', 'u'}) {
            if (p_ == end_) return fail(eof_string);
            if (*p_++ != expected) return fail(end_of_hex_escape);
        }
        char32_t second = 0;
        if (!parse_hex4(second)) return false;
        if (second < 0xDC00 || second > 0xDFFF) return fail(lone_surrogate);
        // Each surrogate carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
        // U+1F600.
        text::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return true;
    }

    // ---- numbers -------------------------------------------------------------------------
    bool parse_number(Value& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
            if (p_ == end_) return fail(eof_value);
            if (!is_digit(*p_)) {
                ++p_;
                return fail(invalid_number);
            }
        }
        const char* digits = p_;
        std::uint64_t significand = 0;
        bool fits = true;
        if (*p_ == '0') {
            ++p_;
            // A leading zero must stand alone, so "01" fails at the 1.
            if (p_ != end_ && is_digit(*p_)) return fail_peek(invalid_number);
        } else {
            while (p_ != end_ && is_digit(*p_)) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                // Tests before multiplying whether the next digit still fits. After
                // 1844674407370955161 a 5 gives the largest 64-bit value and passes, while a 6
                // does not. The loop goes on to find the end of the number; the wrapped
                // significand is then ignored because fits is false.
                if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    fits = false;
                }
                significand = significand * 10 + digit;
                ++p_;
            }
        }
        const char* integer_end = p_;
        const bool fraction = p_ != end_ && *p_ == '.';
        if (fraction) {
            ++p_;
            if (p_ == end_) return fail_peek(eof_value);
            if (!is_digit(*p_)) return fail_peek(invalid_number);
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        const bool exponent = p_ != end_ && (*p_ == 'e' || *p_ == 'E');
        std::int64_t exp_value = 0;
        const char* exp_overflow = nullptr;
        bool exp_negative = false;
        if (exponent) {
            ++p_;
            // The sign is optional, but a digit must follow it: "1e+" ends in an error rather than
            // an exponent of zero.
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) exp_negative = *p_++ == '-';
            if (p_ == end_) return fail(eof_value);
            if (!is_digit(*p_)) {
                ++p_;
                return fail(invalid_number);
            }
            while (p_ != end_ && is_digit(*p_)) {
                exp_value = exp_value * 10 + (*p_ - '0');
                ++p_;
                // Remembers the place just after the digit that first exceeded the limit, since
                // the error is reported there. Clamping keeps the next multiplication within 64
                // bits however many digits follow.
                if (exp_value > std::numeric_limits<std::int32_t>::max()) {
                    if (!exp_overflow) exp_overflow = p_;
                    exp_value = std::numeric_limits<std::int32_t>::max();
                }
            }
        }

        if (!fraction && !exponent && fits) {
            if (!negative) {
                out = Value(significand);
                return true;
            }
            // The limit is 2^63 because the signed range reaches one further below zero. Negating
            // in unsigned arithmetic makes even -9223372036854775808 work without signed overflow.
            if (significand != 0 && significand <= std::uint64_t{1} << 63) {
                out = Value(static_cast<std::int64_t>(0 - significand));
                return true;
            }
            // "-0" and integers below the signed range are floats, as serde_json reads them.
        }
        return parse_float(out, start, digits, integer_end, exp_negative ? -exp_value : exp_value,
                           exp_overflow, negative);
    }

    bool parse_float(Value& out, const char* start, const char* digits, const char* integer_end,
                     std::int64_t exp_value, const char* exp_overflow, bool negative) {
        // Position of the first non-zero digit relative to the decimal point, which tells an
        // overflow from an underflow when the value leaves the float range.
        std::int64_t magnitude = 0;
        bool zero = true;
        // Stops at the first non-zero digit. In "123" it lies 2 places up, so magnitude is 2; in
        // "0.001" it is -3; the exponent is added to either. With only zeros, zero stays true.
        for (const char* d = digits; d != p_ && (is_digit(*d) || *d == '.'); ++d) {
            if (*d == '.' || *d == '0') continue;
            magnitude = (d < integer_end ? integer_end - d - 1 : integer_end - d) + exp_value;
            zero = false;
            break;
        }
        const double signed_zero = negative ? -0.0 : 0.0;
        // An exponent this large settles the result without a conversion: zero digits or a
        // negative exponent give a zero that keeps its sign, and the rest is out of range.
        if (exp_overflow) {
            if (!zero && exp_value > 0) return fail_at(out_of_range, exp_overflow);
            out = Value(signed_zero);
            return true;
        }
        double value = 0;
        const auto result = std::from_chars(start, p_, value);
        // from_chars gives the same error for values too large and too small and leaves value
        // unset. "1e400" has magnitude 400 and fails; "1e-400" has -400 and becomes zero.
        if (result.ec == std::errc::result_out_of_range) {
            if (!zero && magnitude >= 0) return fail(out_of_range);
            value = signed_zero;
        }
        out = Value(value);
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t depth_ = 0;
    std::string_view error_;
    std::size_t error_offset_ = 0;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text) {
    return Parser(text).run();
}

}  // namespace tl::json
