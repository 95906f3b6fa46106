// The drawing's XML as a flat element tree, parsed with expat.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tl::formats::svg::detail {

struct XmlAttr {
    std::string name;  // local name; `xlink:href` and `href` both read "href"
    std::string value;
};

struct XmlElement {
    std::string local;
    bool svg = false;  // in the SVG namespace, or in none
    std::int32_t parent = -1;
    std::vector<std::int32_t> children;  // element indices, in document order
    std::vector<XmlAttr> attrs;
    std::string text;  // character data directly inside (for `style`)

    const std::string* attr(std::string_view name) const;
};

struct XmlTree {
    std::vector<XmlElement> elements;  // [0] is the root
    bool has_text = false, has_image = false;
};

struct XmlFailure {
    bool too_many = false;
    std::string message;
};

// Internal entities expand (under expat's amplification cap); external ones are never loaded.
std::expected<XmlTree, XmlFailure> parse_xml(std::string_view text, std::size_t max_elements,
                                             std::size_t max_depth);

}  // namespace tl::formats::svg::detail
