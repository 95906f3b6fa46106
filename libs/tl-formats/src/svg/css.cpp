// Stylesheet parsing and selector matching.
#include "css.hpp"

#include "values.hpp"

namespace tl::formats::svg::detail {

namespace {

// One bracketed test; `value` is held without its quotes.
struct AttrTest {
    std::string name, value;
    char op = 0;  // 0 exists, '=' equals, '~' one of the words, '^' '$' '*' '|'
};

// The tests that stand together without a combinator, as in `rect.a[b]`; all of them must hold for
// the same element.
struct Compound {
    std::string type;  // empty or "*": any
    std::vector<std::string> ids, classes;
    std::vector<AttrTest> attrs;
};

// For `g > .a rect` the parts are rect, .a, g and the combinators ' ', '>'. There is one
// combinator fewer than there are parts.
struct Selector {
    // Right to left: parts[0] is the subject; combinators[i] links parts[i] to parts[i + 1].
    std::vector<Compound> parts;
    std::vector<char> combinators;  // ' ' descendant, '>' child
    // Counts of ids, of classes with attribute tests, and of type names, in that order, so
    // comparing the arrays ranks them as CSS does.
    std::array<int, 3> specificity{};
};

std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            auto end = text.find("*/", i + 2);
            // An unclosed comment swallows the rest of the text.
            if (end == std::string_view::npos) break;
            i = end + 1;
            out.push_back(' ');
        } else
            out.push_back(text[i]);
    }
    return out;
}

// Bytes from 0x80 up count as name characters, which keeps multi-byte UTF-8 names in one piece.
bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Answers nothing for a selector it cannot represent, such as one with `:hover` or `+`. Dropping
// it whole is what keeps its declarations from reaching more elements than were meant.
std::optional<Selector> parse_selector(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::vector<Compound> left_to_right;
    std::vector<char> combinators;
    std::size_t i = 0;
    char pending = 0;
    while (i < text.size()) {
        if (is_space(text[i]) || text[i] == '>') {
            // A run of blanks and '>' is a single combinator, and one '>' anywhere in it makes it
            // a child step, so `a > b` and `a>b` read alike.
            bool child = false;
            while (i < text.size() && (is_space(text[i]) || text[i] == '>')) child |= text[i++] == '>';
            pending = child ? '>' : ' ';
            continue;
        }
        if (text[i] == '+' || text[i] == '~' || text[i] == ':' || text[i] == ',') return std::nullopt;
        Compound c;
        bool any = false;
        while (i < text.size() && !is_space(text[i]) && text[i] != '>') {
            char k = text[i];
            // Reads a name at `i` and moves `i` past it. It may come back empty, which the '#' and
            // '.' branch has to refuse.
            auto ident = [&] {
                std::size_t j = i;
                while (j < text.size() && ident_char(text[j])) ++j;
                std::string word(text.substr(i, j - i));
                i = j;
                return word;
            };
            if (k == '*') {
                ++i;
                c.type.assign(1, '*');
            } else if (k == '#' || k == '.') {
                ++i;
                auto word = ident();
                if (word.empty()) return std::nullopt;
                (k == '#' ? c.ids : c.classes).push_back(word);
            } else if (k == '[') {
                auto end = text.find(']', i);
                if (end == std::string_view::npos) return std::nullopt;
                std::string_view body = trim(text.substr(i + 1, end - i - 1));
                i = end + 1;
                AttrTest t;
                auto eq = body.find('=');
                if (eq == std::string_view::npos) t.name = std::string(trim(body));
                else {
                    std::string_view name = body.substr(0, eq);
                    // The operator's first character sits right before the '=': in `[class~=x]`
                    // the name is cut as "class~", and the '~' then moves over into `op`.
                    if (!name.empty() && std::string_view("~^$*|").find(name.back()) != std::string_view::npos) {
                        t.op = name.back();
                        name.remove_suffix(1);
                    } else
                        t.op = '=';
                    t.name = std::string(trim(name));
                    std::string_view v = trim(body.substr(eq + 1));
                    // Quotes go only when the same one stands at both ends.
                    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                        v = v.substr(1, v.size() - 2);
                    t.value = std::string(v);
                }
                if (t.name.empty()) return std::nullopt;
                c.attrs.push_back(std::move(t));
            } else if (ident_char(k)) {
                c.type = ident();
            } else
                return std::nullopt;
            any = true;
        }
        if (!any) return std::nullopt;
        // The first compound has nothing to its left, so combinators are recorded from the second
        // one on.
        if (!left_to_right.empty()) combinators.push_back(pending ? pending : ' ');
        pending = 0;
        left_to_right.push_back(std::move(c));
    }
    if (left_to_right.empty()) return std::nullopt;
    Selector s;
    // Reverses the order for matching and adds up the specificity on the way: `#a .b rect` gives
    // 1, 1, 1, while `*` adds nothing.
    for (auto it = left_to_right.rbegin(); it != left_to_right.rend(); ++it) {
        s.specificity[0] += int(it->ids.size());
        s.specificity[1] += int(it->classes.size() + it->attrs.size());
        s.specificity[2] += !it->type.empty() && it->type != "*";
        s.parts.push_back(std::move(*it));
    }
    s.combinators.assign(combinators.rbegin(), combinators.rend());
    return s;
}

// Compares whole words between blanks: "big" is not found in "bigger box". An empty `word` is
// never found.
bool has_word(std::string_view list, std::string_view word) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && is_space(list[i])) ++i;
        std::size_t j = i;
        while (j < list.size() && !is_space(list[j])) ++j;
        if (j > i && list.substr(i, j - i) == word) return true;
        i = j;
    }
    return false;
}

bool matches(const Compound& c, const XmlElement& e) {
    if (!c.type.empty() && c.type != "*" && c.type != e.local) return false;
    for (const auto& id : c.ids) {
        auto v = e.attr("id");
        if (!v || *v != id) return false;
    }
    for (const auto& cls : c.classes) {
        auto v = e.attr("class");
        if (!v || !has_word(*v, cls)) return false;
    }
    // A missing attribute fails every test, the plain existence test included.
    for (const auto& t : c.attrs) {
        auto v = e.attr(t.name);
        if (!v) return false;
        std::string_view s = *v, w = t.value;
        bool ok = true;
        switch (t.op) {
        case 0: break;
        case '=': ok = s == w; break;
        case '~': ok = has_word(s, w); break;
        // An empty value matches nothing in these three tests. Without the check it would match
        // every element that has the attribute, since any string starts with an empty one.
        case '^': ok = !w.empty() && s.starts_with(w); break;
        case '$': ok = !w.empty() && s.ends_with(w); break;
        case '*': ok = !w.empty() && s.find(w) != std::string_view::npos; break;
        // The whole value, or a prefix that ends at a hyphen: "en" accepts "en" and "en-GB" but
        // not "english".
        case '|': ok = s == w || (s.starts_with(w) && s.size() > w.size() && s[w.size()] == '-'); break;
        }
        if (!ok) return false;
    }
    return true;
}

bool matches(const Selector& s, const XmlTree& tree, std::int32_t element) {
    // The subject is tested first, so most of the work is spared when the element itself does not
    // fit.
    if (!matches(s.parts[0], tree.elements[element])) return false;
    // Descendant steps may backtrack; the depth is capped, so plain recursion is bounded.
    auto rec = [&](auto& self, std::size_t part, std::int32_t at) -> bool {
        if (part == s.parts.size()) return true;
        // Links the part already matched at `at` to the one now looked for above it.
        char comb = s.combinators[part - 1];
        std::int32_t up = tree.elements[at].parent;
        while (up >= 0) {
            // If the remaining parts fail from this ancestor, the search goes on further up. For
            // `a > b c`, when the nearest `b` around `c` is not directly inside an `a`, an outer
            // `b` still gets its turn.
            if (matches(s.parts[part], tree.elements[up]) && self(self, part + 1, up)) return true;
            // A child step may look at the direct parent only.
            if (comb == '>') return false;
            up = tree.elements[up].parent;
        }
        return false;
    };
    return rec(rec, 1, element);
}

}  // namespace

// Lives outside the unnamed namespace because the header forward-declares it as the element type
// of `StyleSheet::rules_`.
struct Rule {
    Selector selector;
    std::vector<Declaration> declarations;
    std::size_t order = 0;
};

// These are defined here, where `Rule` is complete; a vector of an incomplete type could not be
// destroyed or moved in the header's users.
StyleSheet::StyleSheet() = default;
StyleSheet::~StyleSheet() = default;
StyleSheet::StyleSheet(StyleSheet&&) noexcept = default;

std::vector<Declaration> parse_declarations(std::string_view text) {
    std::vector<Declaration> out;
    std::string clean = strip_comments(text);
    std::string_view rest = clean;
    while (!rest.empty()) {
        // A ';' inside parentheses or quotes (url("a;b")) does not end a declaration.
        std::size_t end = 0;
        // A stray ')' takes this below zero, which still counts as being outside parentheses.
        int depth = 0;
        char quote = 0;
        for (; end < rest.size(); ++end) {
            char c = rest[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') quote = c;
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
            else if (c == ';' && depth <= 0) break;
        }
        std::string_view item = rest.substr(0, end);
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view{};
        // Splits at the first colon, so further colons stay in the value. A piece without one,
        // such as the blank after a last ';', is skipped.
        auto colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        Declaration d;
        // Names are lowered for comparison, while the value keeps its case.
        d.name = lower(trim(item.substr(0, colon)));
        std::string_view value = trim(item.substr(colon + 1));
        // Blanks around the word and its case do not matter: "red ! IMPORTANT" gives the value
        // "red" with the flag set.
        auto bang = value.rfind('!');
        if (bang != std::string_view::npos && lower(trim(value.substr(bang + 1))) == "important") {
            d.important = true;
            value = trim(value.substr(0, bang));
        }
        d.value = std::string(value);
        if (!d.name.empty()) out.push_back(std::move(d));
    }
    return out;
}

// Sheets accumulate: rules are numbered on from those already held, so sheets must be added in
// document order for the later one to rank higher.
void StyleSheet::add(std::string_view raw) {
    std::string text = strip_comments(raw);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (is_space(text[i]) || text[i] == ';')) ++i;
        if (i >= text.size()) break;
        // Only the HTML comment marks are skipped; the rules between them are read.
        if (text.compare(i, 4, "<!--") == 0) {
            i += 4;
            continue;
        }
        if (text.compare(i, 3, "-->") == 0) {
            i += 3;
            continue;
        }
        if (text[i] == '@') {
            // An at-rule ends at its ';' or with its block.
            std::size_t j = i;
            while (j < text.size() && text[j] != ';' && text[j] != '{') ++j;
            if (j < text.size() && text[j] == '{') {
                // Counts nested braces, so a block that holds whole rules is passed over to its
                // own closing brace.
                int depth = 0;
                for (; j < text.size(); ++j) {
                    if (text[j] == '{') ++depth;
                    else if (text[j] == '}' && --depth == 0) break;
                }
            }
            // `j` equals the text's length when the at-rule never ends; `i` then lies past it and
            // the outer loop stops.
            i = j + 1;
            continue;
        }
        auto open = text.find('{', i);
        if (open == std::string::npos) break;
        // A last block without its '}' runs to the end of the text.
        auto close = text.find('}', open);
        if (close == std::string::npos) close = text.size();
        std::string_view selectors = std::string_view(text).substr(i, open - i);
        auto declarations = parse_declarations(std::string_view(text).substr(open + 1, close - open - 1));
        std::size_t start = 0;
        // Each selector of a group becomes a rule with its own copy of the declarations, as each
        // has its own specificity: `a, b` in an empty sheet makes rules 0 and 1. A selector that
        // cannot be parsed drops out alone.
        while (start <= selectors.size()) {
            auto comma = selectors.find(',', start);
            if (comma == std::string_view::npos) comma = selectors.size();
            if (auto s = parse_selector(selectors.substr(start, comma - start)))
                rules_.push_back({std::move(*s), declarations, rules_.size()});
            start = comma + 1;
        }
        i = close + 1;
    }
}

// Matches come in rule order, not sorted by rank, and `important` is left for the caller to weigh.
// The pointers lead into `rules_`, so a later `add` may invalidate them.
std::vector<StyleSheet::Match> StyleSheet::matching(const XmlTree& tree, std::int32_t element) const {
    std::vector<Match> out;
    for (const Rule& r : rules_)
        if (matches(r.selector, tree, element))
            for (const auto& d : r.declarations) out.push_back({&d, r.selector.specificity, r.order});
    return out;
}

}  // namespace tl::formats::svg::detail
