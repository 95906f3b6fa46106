// expat into a flat tree. No external entity handler is installed, so nothing outside the text
// is ever read; the billion-laughs protection of expat stays at its defaults.
#include "xml_tree.hpp"

#include <cstring>

#include <expat.h>
#include <fmt/format.h>

namespace tl::formats::svg::detail {

// Builds a flat element tree by driving expat's callbacks. parse_xml feeds in the text with a
// State as user data; on_start appends an element and pushes its index on the open stack, on_end
// pops it, and on_text adds to the element on top. Elements refer to each other by index, since
// their vector moves as it grows. Callbacks can't return an error, so they leave a reason in State
// and stop the parser. Attributes are found by local name, and the last match wins.
const std::string* XmlElement::attr(std::string_view name) const {
    const std::string* found = nullptr;
    for (const auto& a : attrs)
        if (a.name == name) found = &a.value;
    return found;
}

namespace {

constexpr std::string_view svg_ns = "http://www.w3.org/2000/svg";
// XML 1.0 doesn't allow this character in a document, so it can't be part of a name or namespace.
constexpr char separator = '\x01';

struct State {
    XML_Parser parser = nullptr;
    XmlTree tree;
    // Indices from the root down to the innermost open element; the size is the current depth.
    std::vector<std::int32_t> open;
    std::size_t max_elements = 0, max_depth = 0;
    std::string failure;
    bool too_many = false;
};

// expat leaves the separator out for a name without a namespace, and then ns is cleared.
void split(const char* qualified, std::string& ns, std::string& local) {
    const char* sep = std::strchr(qualified, separator);
    if (sep) {
        ns.assign(qualified, sep);
        local.assign(sep + 1);
    } else {
        ns.clear();
        local.assign(qualified);
    }
}

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto& st = *static_cast<State*>(data);
    // Checked before anything is added, so the tree stays within max_elements.
    if (st.tree.elements.size() >= st.max_elements) {
        st.too_many = true;
        XML_StopParser(st.parser, XML_FALSE);
        return;
    }
    if (st.open.size() >= st.max_depth) {
        st.failure = fmt::format("elements are nested more than {} levels deep", st.max_depth);
        XML_StopParser(st.parser, XML_FALSE);
        return;
    }
    XmlElement e;
    std::string ns;
    split(name, ns, e.local);
    e.svg = ns.empty() || ns == svg_ns;
    if (e.local == "text") st.tree.has_text = true;
    if (e.local == "image") st.tree.has_image = true;
    // expat passes names and values in turn, ended by a null.
    for (int i = 0; attrs[i]; i += 2) {
        std::string ans, local;
        split(attrs[i], ans, local);
        // Attributes of other namespaces mean nothing here, except xlink's and xml's.
        if (!ans.empty() && ans != "http://www.w3.org/1999/xlink" &&
            ans != "http://www.w3.org/XML/1998/namespace")
            continue;
        e.attrs.push_back({std::move(local), attrs[i + 1]});
    }
    auto index = static_cast<std::int32_t>(st.tree.elements.size());
    if (!st.open.empty()) {
        e.parent = st.open.back();
        // Links the child before push_back, using the index the element is about to get.
        st.tree.elements[st.open.back()].children.push_back(index);
    }
    st.tree.elements.push_back(std::move(e));
    st.open.push_back(index);
}

void on_end(void* data, const XML_Char*) {
    auto& st = *static_cast<State*>(data);
    // After a stop expat may still report the end of an empty element that on_start refused, so
    // the stack can be empty here.
    if (!st.open.empty()) st.open.pop_back();
}

void on_text(void* data, const XML_Char* s, int len) {
    auto& st = *static_cast<State*>(data);
    if (st.open.empty()) return;
    auto& e = st.tree.elements[st.open.back()];
    // expat may deliver one run of text in several calls, hence the append.
    if (e.local == "style") e.text.append(s, static_cast<std::size_t>(len));
}

}  // namespace

std::expected<XmlTree, XmlFailure> parse_xml(std::string_view text, std::size_t max_elements,
                                             std::size_t max_depth) {
    State st;
    st.max_elements = max_elements;
    st.max_depth = max_depth;
    const char sep[2] = {separator, '\0'};
    st.parser = XML_ParserCreateNS("UTF-8", sep[0]);
    if (!st.parser) return std::unexpected(XmlFailure{false, "out of memory"});
    XML_SetUserData(st.parser, &st);
    XML_SetElementHandler(st.parser, on_start, on_end);
    XML_SetCharacterDataHandler(st.parser, on_text);
    XML_SetParamEntityParsing(st.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status status = XML_STATUS_OK;
    // Fed in pieces: expat takes an int length.
    std::size_t at = 0;
    // Runs at least once, so that empty text also reaches expat as a final piece and is reported
    // as an error.
    do {
        std::size_t piece = std::min<std::size_t>(text.size() - at, 1 << 24);
        bool last = at + piece == text.size();
        status = XML_Parse(st.parser, text.data() + at, static_cast<int>(piece), last);
        at += piece;
    } while (status == XML_STATUS_OK && at < text.size());
    XmlFailure failure;
    // A stop from a callback also makes the status an error, so the reasons in State come first;
    // expat's own message would only say that parsing was aborted.
    if (st.too_many) failure.too_many = true;
    else if (!st.failure.empty()) failure.message = st.failure;
    else if (status != XML_STATUS_OK)
        failure.message = fmt::format("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(st.parser)),
                                      XML_GetCurrentLineNumber(st.parser),
                                      XML_GetCurrentColumnNumber(st.parser) + 1);
    // Freed only now, because the message and position above are read from the parser.
    XML_ParserFree(st.parser);
    if (failure.too_many || !failure.message.empty()) return std::unexpected(failure);
    if (st.tree.elements.empty()) return std::unexpected(XmlFailure{false, "the document has no element"});
    return std::move(st.tree);
}

}  // namespace tl::formats::svg::detail
