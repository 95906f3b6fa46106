// `<style>` sheets: type, class, id, universal and attribute selectors, descendant and child
// combinators, grouping, specificity and !important. Other at-rules are passed over; `@import`
// is never fetched.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "xml_tree.hpp"

namespace tl::formats::svg::detail {

struct Declaration {
    std::string name, value;
    bool important = false;
};

// "a: b; c: d !important" (a style attribute, or a rule's body).
std::vector<Declaration> parse_declarations(std::string_view text);

struct Rule;

class StyleSheet {
public:
    void add(std::string_view text);
    bool empty() const { return rules_.empty(); }

    // One declaration that applies to an element, with where it ranks in the cascade.
    struct Match {
        const Declaration* declaration;
        std::array<int, 3> specificity;
        std::size_t order;
    };
    std::vector<Match> matching(const XmlTree& tree, std::int32_t element) const;

    ~StyleSheet();
    StyleSheet();
    StyleSheet(StyleSheet&&) noexcept;

private:
    std::vector<Rule> rules_;
};

}  // namespace tl::formats::svg::detail
