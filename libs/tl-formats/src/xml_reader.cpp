/*
 * Reads XML from a byte source as a series of events, holding one buffer instead of the whole
 * document. next() looks at the first unread byte and passes control to markup, reference or
 * characters. These take a complete token and move pos_, or ask for more input; fill() then shifts
 * and extends the buffer and the token is tried again. Names, text and attribute values come from
 * that buffer and are reset by the following next(), so they must be used before it. They are
 * delivered raw: references are resolved through resolve_reference and unescape.
 */
#include "tl-formats/xml_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "tl-base/text.hpp"

namespace tl::formats {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Ends a name: white space, and the characters that start or end the parts of a tag.
// A table, as every byte of every name goes through it.
constexpr auto name_ends = [] {
    std::array<bool, 256> ends{};
    for (const char c : std::string_view(" \t\n\r>/=<\"'")) ends[static_cast<unsigned char>(c)] = true;
    return ends;
}();
// A plain char may be negative, and the cast keeps the index within 0 to 255.
bool ends_name(char c) { return name_ends[static_cast<unsigned char>(c)]; }

std::string_view after_colon(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// References longer than this are malformed: no predefined entity or character is that long.
constexpr std::size_t max_reference = 64;

}  // namespace

std::string_view XmlAttribute::local_name() const { return after_colon(name); }

// The minimum of 16 matters because fill() grows the buffer by doubling, which would get nowhere
// from zero. max_token_ is computed from buf_, so buf_ has to be declared before it in the class.
XmlReader::XmlReader(Source source, std::size_t buffer_size, std::size_t max_token)
    : source_(std::move(source)), buf_(std::max<std::size_t>(buffer_size, 16)), max_token_(std::max(max_token, buf_.size())) {}

// Reads from memory. Only the view is shared, not the characters, so the document must outlive the
// reader. The shared pointer keeps one reading position even if the source function is copied.
XmlReader XmlReader::over(std::string_view document, std::size_t buffer_size) {
    auto rest = std::make_shared<std::string_view>(document);
    return XmlReader(
        [rest](std::span<char> out) {
            const std::size_t n = std::min(out.size(), rest->size());
            std::memcpy(out.data(), rest->data(), n);
            rest->remove_prefix(n);
            return n;
        },
        buffer_size);
}

std::string_view XmlReader::local_name() const { return after_colon(name_); }

std::string_view XmlReader::prefix() const {
    const auto colon = name_.rfind(':');
    return colon == std::string_view::npos ? std::string_view() : name_.substr(0, colon);
}

// Searches from the back, so the last of several equal names wins. The name is compared with its
// prefix and the value is still escaped.
std::optional<std::string_view> XmlReader::attribute(std::string_view qualified_name) const {
    for (auto it = attributes_.rbegin(); it != attributes_.rend(); ++it)
        if (it->name == qualified_name) return it->value;
    return std::nullopt;
}

// consumed_ counts the bytes already shifted out of the buffer and `at` is a place inside it: 4096
// shifted out and place 10 give byte 4106 of the document.
std::string XmlReader::fail(std::string_view what, std::size_t at) const {
    return fmt::format("{} at byte {}", what, consumed_ + at);
}

// Moves the unread bytes to the front, grows the buffer when a token fills it, and reads more.
bool XmlReader::fill() {
    // False means the end of the input or a token that is too long. Callers tell them apart by
    // whether error_ is set.
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        // Buffer positions change here, so offsets from before the call are no longer valid;
        // adding pos_ keeps the places in error messages right.
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buf_.size()) {
        // The unread bytes now start at 0 and fill the buffer, so they belong to one unfinished
        // token. The limit stops such a token from taking memory without end.
        if (buf_.size() >= max_token_) {
            error_ = fail(fmt::format("a single token is longer than {} bytes", max_token_), 0);
            return false;
        }
        buf_.resize(std::min(buf_.size() * 2, max_token_));
    }
    const std::size_t n = source_(std::span(buf_.data() + end_, buf_.size() - end_));
    // A source may return fewer bytes than asked for; zero is what marks the end.
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

// Returns the next event, passing over comments, processing instructions and white space outside
// the root. After an error in a token, later calls answer end_document, so a caller has to stop at
// the first error.
std::expected<XmlEvent, std::string> XmlReader::next() {
    if (done_) return XmlEvent::end_document;
    attributes_.clear();
    name_ = {};
    text_ = {};
    for (;;) {
        // Running out of input is acceptable here, between two tokens, provided that a root was
        // seen and no element is still open.
        if (pos_ == end_ && !fill()) {
            if (!error_.empty()) return std::unexpected(error_);
            if (!open_.empty()) return std::unexpected(fail(fmt::format("element <{}> is not closed", open_.back()), pos_));
            if (!root_seen_) return std::unexpected(fail("the document has no root element", pos_));
            done_ = true;
            return XmlEvent::end_document;
        }
        XmlEvent event{};
        bool whitespace_only = false;
        Step step;
        const char c = buf_[pos_];
        if (c == '<') step = markup(event);
        else if (c == '&') step = reference(event);
        else step = characters(event, whitespace_only);
        switch (step) {
            case Step::event:
                // scanned_ belongs to the token just finished; left as it was, it would make the
                // following run of text skip its first characters.
                scanned_ = 0;
                return event;
            case Step::skip:
                scanned_ = 0;
                continue;
            case Step::error:
                done_ = true;
                return std::unexpected(error_);
            case Step::more:
                // No more input in the middle of a token is an error. fill() has set the message
                // if the token was too long; otherwise the document was cut off.
                if (!fill()) {
                    done_ = true;
                    if (error_.empty()) error_ = fail("the document ends inside markup", pos_);
                    return std::unexpected(error_);
                }
                continue;
        }
    }
}

XmlReader::Step XmlReader::characters(XmlEvent& event, bool& whitespace_only) {
    // The run goes on until markup or a reference; the buffer is refilled (and grown) until one
    // is seen or the document ends, so the run never depends on how the source splits it.
    const char* begin;
    const char* p;
    for (;;) {
        begin = buf_.data() + pos_;
        const char* stop = buf_.data() + end_;
        p = begin + scanned_;
        while (p < stop && *p != '<' && *p != '&') ++p;
        // Kept as an offset, so that after a refill the search goes on where it stopped instead of
        // starting over.
        scanned_ = static_cast<std::size_t>(p - begin);
        if (p < stop || eof_) break;
        if (!fill()) {
            if (!error_.empty()) return Step::error;
            // fill() may have moved the bytes, so both pointers are worked out again. The run that
            // ends with the input is then handed out like another.
            begin = buf_.data() + pos_;
            p = begin + scanned_;
            break;
        }
    }
    const std::string_view run(begin, static_cast<std::size_t>(p - begin));
    pos_ += run.size();
    // Outside the root only white space is allowed, such as the line break after the last tag, and
    // it makes no event.
    if (open_.empty()) {
        whitespace_only = std::all_of(run.begin(), run.end(), is_space);
        if (!whitespace_only) {
            error_ = fail("text outside the root element", pos_ - run.size());
            return Step::error;
        }
        return Step::skip;
    }
    text_ = run;
    event = XmlEvent::text;
    return Step::event;
}

// Delivers the name between '&' and ';' as an event of its own, without resolving it. References
// inside attribute values do not come here but go through unescape.
XmlReader::Step XmlReader::reference(XmlEvent& event) {
    const std::string_view rest(buf_.data() + pos_ + 1, end_ - pos_ - 1);
    // A name of at most max_reference bytes, so its ';' lies at most that far in: the same
    // limit holds whether the ';' is in the buffer yet or still to come.
    std::size_t semicolon = 0;
    while (semicolon < rest.size() && semicolon < max_reference && rest[semicolon] != ';' &&
           !ends_name(rest[semicolon]) && rest[semicolon] != '&')
        ++semicolon;
    // The name reaches the end of what has been read, so its ';' may still come.
    if (semicolon == rest.size()) return Step::more;
    if (semicolon == rest.size() || rest[semicolon] != ';') {
        error_ = fail("a reference without its ';'", pos_);
        return Step::error;
    }
    if (open_.empty()) {
        error_ = fail("a reference outside the root element", pos_);
        return Step::error;
    }
    name_ = rest.substr(0, semicolon);
    if (name_.empty()) {
        error_ = fail("a malformed reference", pos_);
        return Step::error;
    }
    // Two more than the name, for '&' and ';': "&amp;" moves on by 3 + 2 = 5.
    pos_ += semicolon + 2;
    event = XmlEvent::entity;
    return Step::event;
}

// Handles what starts with '<'. Nothing is consumed and open_ is left alone until the whole token
// is in the buffer, because Step::more makes next() call this again from the same '<'.
XmlReader::Step XmlReader::markup(XmlEvent& event) {
    const std::size_t at = pos_;
    const std::string_view rest(buf_.data() + pos_, end_ - pos_);
    auto need = [&](std::size_t n) { return rest.size() < n; };
    if (need(2)) return eof_ ? (error_ = fail("the document ends inside markup", at), Step::error) : Step::more;

    // The search starts behind the opening characters, so that "<?>" is not taken as closed by its
    // own question mark.
    auto skip_to = [&](std::string_view terminator, std::size_t from) -> Step {
        const auto found = rest.find(terminator, from);
        if (found == std::string_view::npos) return Step::more;
        pos_ += found + terminator.size();
        return Step::skip;
    };

    if (rest[1] == '?') return skip_to("?>", 2);
    if (rest[1] == '!') {
        // With just "<!" or "<!-" read so far, a comment cannot be told from a declaration, so the
        // decision waits.
        if (need(4) && std::string_view("<!--").starts_with(rest)) return Step::more;
        if (rest.starts_with("<!--")) return skip_to("-->", 4);
        if (need(9) && std::string_view("<![CDATA[").starts_with(rest)) return Step::more;
        if (rest.starts_with("<![CDATA[")) {
            if (open_.empty()) {
                error_ = fail("CDATA outside the root element", at);
                return Step::error;
            }
            const auto found = rest.find("]]>", 9);
            if (found == std::string_view::npos) return Step::more;
            // 9 is the length of "<![CDATA[". The content is literal and must not be unescaped.
            text_ = rest.substr(9, found - 9);
            pos_ += found + 3;
            event = XmlEvent::cdata;
            return Step::event;
        }
        if (root_seen_) {
            error_ = fail("a declaration inside the document", at);
            return Step::error;
        }
        // A document type declaration: skipped whole, with its internal subset, the quoted
        // strings and comments inside it.
        int depth = 0;
        char quote = 0;
        // A '>' counts only outside quotes, comments and brackets. In <!DOCTYPE a [<!ENTITY b
        // "x>y">]> the first is quoted, the second is at depth 1 and the third ends the
        // declaration. Entities declared here are not recorded.
        for (std::size_t i = 2; i < rest.size(); ++i) {
            const char c = rest[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<' && rest.substr(i).starts_with("<!--")) {
                const auto close = rest.find("-->", i + 4);
                if (close == std::string_view::npos) return Step::more;
                // Stops on the comment's last character and lets the loop step past it. Without
                // this jump an apostrophe in a comment would open a quoted string.
                i = close + 2;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                pos_ += i + 1;
                return Step::skip;
            }
        }
        return Step::more;
    }

    if (rest[1] == '/') {
        std::size_t i = 2;
        while (i < rest.size() && !ends_name(rest[i])) ++i;
        const std::string_view name = rest.substr(2, i - 2);
        while (i < rest.size() && is_space(rest[i])) ++i;
        // White space is allowed before the '>', as in "</a >", so the tag cannot be judged until
        // a further character is there.
        if (i == rest.size()) return Step::more;
        if (rest[i] != '>' || name.empty()) {
            error_ = fail("a malformed end tag", at);
            return Step::error;
        }
        // Elements must close in the reverse order of their opening, so only the innermost open
        // name is accepted.
        if (open_.empty() || open_.back() != name) {
            error_ = open_.empty() ? fail(fmt::format("end tag </{}> without a start tag", name), at)
                                   : fail(fmt::format("end tag </{}> where </{}> was expected", name, open_.back()), at);
            return Step::error;
        }
        open_.pop_back();
        // From here on another start tag is refused as a second root.
        if (open_.empty()) root_closed_ = true;
        name_ = name;
        pos_ += i + 1;
        event = XmlEvent::end;
        return Step::event;
    }

    std::size_t i = 1;
    while (i < rest.size() && !ends_name(rest[i])) ++i;
    if (i == rest.size()) return Step::more;
    const std::string_view name = rest.substr(1, i - 1);
    if (name.empty()) {
        error_ = fail("a malformed tag", at);
        return Step::error;
    }
    if (root_closed_) {
        error_ = fail("a second root element", at);
        return Step::error;
    }
    // An earlier try at this same tag may have stored some attributes before it ran out of input;
    // they would otherwise appear twice.
    attributes_.clear();
    for (;;) {
        // Remembers where the name or the last value ended. If no white space follows, the next
        // attribute is refused, as in a="1"b="2".
        const std::size_t before = i;
        while (i < rest.size() && is_space(rest[i])) ++i;
        if (i == rest.size()) return Step::more;
        if (rest[i] == '>' || rest[i] == '/') {
            if (rest[i] == '/') {
                if (i + 1 == rest.size()) return Step::more;
                if (rest[i + 1] != '>') {
                    error_ = fail("a malformed tag", at);
                    return Step::error;
                }
                // An empty element gets no end event and is not put on open_. Standing alone as
                // the root, it closes the document at once.
                event = XmlEvent::empty;
                pos_ += i + 2;
                if (open_.empty()) root_closed_ = true;
            } else {
                event = XmlEvent::start;
                pos_ += i + 1;
                open_.emplace_back(name);
            }
            root_seen_ = true;
            name_ = name;
            return Step::event;
        }
        const std::size_t name_start = i;
        while (i < rest.size() && !ends_name(rest[i])) ++i;
        if (i == rest.size()) return Step::more;
        const std::string_view attribute = rest.substr(name_start, i - name_start);
        if (attribute.empty() || i == before) {
            error_ = fail("a malformed attribute", at);
            return Step::error;
        }
        while (i < rest.size() && is_space(rest[i])) ++i;
        if (i == rest.size()) return Step::more;
        if (rest[i] != '=') {
            error_ = fail(fmt::format("attribute {} has no value", attribute), at);
            return Step::error;
        }
        ++i;
        while (i < rest.size() && is_space(rest[i])) ++i;
        if (i == rest.size()) return Step::more;
        const char quote = rest[i];
        if (quote != '"' && quote != '\'') {
            error_ = fail(fmt::format("the value of attribute {} is not quoted", attribute), at);
            return Step::error;
        }
        // The value runs to the same kind of quote that opened it, so "it's" is whole and a '>'
        // inside does not end the tag.
        const auto close = rest.find(quote, i + 1);
        if (close == std::string_view::npos) return Step::more;
        const std::string_view value = rest.substr(i + 1, close - i - 1);
        if (value.find('<') != std::string_view::npos) {
            error_ = fail(fmt::format("the value of attribute {} holds '<'", attribute), at);
            return Step::error;
        }
        attributes_.push_back({attribute, value});
        i = close + 1;
    }
}

// Knows the five predefined names and character numbers; nullopt means unknown or malformed.
// "#x41" gives 4 * 16 + 1 = 65, the letter A.
std::optional<std::string> XmlReader::resolve_reference(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits at most keep the number within 32 bits, even for FFFFFFFF.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t code = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    // Characters XML allows: tab, line feed, carriage return, and the rest above 0x1F except
    // surrogates and the two non-characters at the end of the first plane.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed) return std::nullopt;
    std::string out;
    tl::text::append_utf8(out, static_cast<char32_t>(code));
    return out;
}

// Resolves the references in an attribute value and turns bare tabs and line breaks into spaces. A
// break written as "&#10;" stays a break, which is what append_xml_escaped relies on.
std::expected<std::string, std::string> XmlReader::unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            const auto semicolon = raw.find(';', i + 1);
            if (semicolon == std::string_view::npos) return std::unexpected("a reference without its ';'");
            const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
            const auto text = resolve_reference(name);
            if (!text) return std::unexpected(fmt::format("unknown entity &{};", name));
            out += *text;
            // Goes on behind the ';', so the inserted text is not read again: "&amp;lt;" becomes
            // "&lt;" and not "<".
            i = semicolon;
        } else if (c == '\r') {
            out += ' ';
            // A carriage return and line feed together count as one break and give one space.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (c == '\t' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tl::formats
