// A streaming, non-validating XML tokenizer: start, end, empty-element, text, CDATA, entity
// reference and end-of-document events, read from a source through a buffer of the caller's
// size. Nothing is built beyond the current token and the stack of open element names.
//
// Deliberately lenient where the mesh formats need it: a repeated attribute is kept (lookups
// take the later value), an unknown entity reference is an event of its own rather than an
// error, and a document type declaration, internal subset included, is skipped without being
// processed (so its entities never expand). Malformed markup, mismatched or unclosed tags and
// text outside the root element fail with a description and the byte offset.
//
// The views an event hands out point into the buffer and stay valid until the next call of
// `next`. The events do not depend on how the source splits the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl::formats {

enum class XmlEvent : std::uint8_t {
    start,         // <name attributes>
    end,           // </name>
    empty,         // <name attributes/>; no end event follows
    text,          // character data between markup, raw; never holds '&' or '<'
    cdata,         // the content of <![CDATA[...]]>
    entity,        // a reference &name; in text: `name()` is what stands between & and ;
    end_document,  // repeated on every later call
};

struct XmlAttribute {
    std::string_view name;   // qualified, as written
    std::string_view value;  // raw, between the quotes
    std::string_view local_name() const;
};

class XmlReader {
public:
    // Fills the span with the document's next bytes and returns how many; 0 at the end.
    using Source = std::function<std::size_t(std::span<char>)>;

    // `buffer_size`: the buffer's starting size. It grows only to hold a single token (a tag,
    // a text run, a comment) that is longer, and never beyond `max_token` bytes.
    explicit XmlReader(Source source, std::size_t buffer_size = 65536, std::size_t max_token = 16 << 20);
    // Over bytes already in memory; they must outlive the reader.
    static XmlReader over(std::string_view document, std::size_t buffer_size = 65536);

    // The next event, or a description of what is malformed and where.
    [[nodiscard]] std::expected<XmlEvent, std::string> next();

    // ---- the current event ----------------------------------------------------------------
    // Start, empty and end: the qualified name; entity: the reference's name.
    std::string_view name() const { return name_; }
    std::string_view local_name() const;
    std::string_view prefix() const;
    // Text and CDATA: the characters, raw.
    std::string_view text() const { return text_; }
    // Start and empty: the attributes in document order, repeats included.
    std::span<const XmlAttribute> attributes() const { return attributes_; }
    // The raw value of the last attribute with this qualified name.
    std::optional<std::string_view> attribute(std::string_view qualified_name) const;
    // Open elements, the current start's own included.
    std::size_t depth() const { return open_.size(); }
    // Bytes of the document consumed so far.
    std::uint64_t offset() const { return consumed_ + pos_; }

    // ---- values -------------------------------------------------------------------------------
    // An attribute value with its references replaced (the five predefined entities and
    // character references) and its white-space characters as spaces, as XML reads them. An
    // unknown entity or a malformed reference fails with a description.
    [[nodiscard]] static std::expected<std::string, std::string> unescape(std::string_view raw);
    // The text of a reference name: "lt" gives "<", "#65" and "#x41" give "A"; none when unknown.
    static std::optional<std::string> resolve_reference(std::string_view name);

private:
    enum class Step { event, skip, more, error };
    bool fill();
    Step markup(XmlEvent& event);
    Step reference(XmlEvent& event);
    Step characters(XmlEvent& event, bool& whitespace_only);
    std::string fail(std::string_view what, std::size_t at) const;

    Source source_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t max_token_;
    std::uint64_t consumed_ = 0;
    bool eof_ = false;
    bool done_ = false;
    bool root_seen_ = false;
    bool root_closed_ = false;
    std::size_t scanned_ = 0;  // bytes of the current text run already known to hold no markup
    std::string error_;
    std::vector<std::string> open_;
    std::string_view name_;
    std::string_view text_;
    std::vector<XmlAttribute> attributes_;
};

}  // namespace tl::formats
