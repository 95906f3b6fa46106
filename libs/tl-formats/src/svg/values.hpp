// Value grammars of SVG attributes and CSS properties: numbers, lengths, colours, lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::formats::svg::detail {

// A cursor over attribute text.
struct Scanner {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    char peek() const { return done() ? '\0' : text[at]; }
    void skip_space();
    void skip_space_comma();
    // An SVG/CSS number: sign, digits, fraction, exponent.
    std::optional<double> number();
    // A 0/1 flag of an arc command (it may run into the next number).
    std::optional<bool> flag();
};

bool is_space(char c);
std::string_view trim(std::string_view text);
std::string lower(std::string_view text);

enum class Axis { x, y, other };

struct Viewport {
    double width = 100, height = 100;
};

// A length in px; % against the viewport's width, height or normalised diagonal.
std::optional<double> parse_length(std::string_view text, Axis axis, const Viewport& viewport);
// A list of lengths or percentages separated by commas and/or white space.
std::optional<std::vector<double>> parse_length_list(std::string_view text, const Viewport& viewport);
// A number list (points, viewBox).
std::vector<double> parse_numbers(std::string_view text);

// A colour's alpha (0 to 1), or none when it is not a colour.
std::optional<double> parse_color_alpha(std::string_view text);

// `url(#id)` or `url("#id")` at the start of `text`: the id and the text after the `)`.
std::optional<std::pair<std::string, std::string_view>> parse_url(std::string_view text);

}  // namespace tl::formats::svg::detail
