// The SVG reader facility: resolves a drawing (XML with its internal DTD entities, `<style>`
// sheets and style attributes, units, `viewBox`, transforms, `use`, `switch`, shapes, path data
// and markers) into a tree of groups and paths with absolute transforms, fills and strokes.
// What it covers is listed in this library's README.
//
// Hostile input: internal entities only, under the XML parser's amplification cap; no external
// entity, DTD, stylesheet, font or picture is ever loaded. Every element, including each one a
// `use` produces, counts against `max_svg_elements`; a `use` cycle counts as too many. Nesting
// deeper than `max_svg_depth` is refused, so the resolver's recursion stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl-formats/svg_path.hpp"

namespace tl::formats::svg {

inline constexpr std::size_t max_svg_elements = 1'000'000;
inline constexpr std::size_t max_svg_depth = 1'024;

enum class FillRule : std::uint8_t { evenodd = 0, nonzero = 1 };

struct Fill {
    FillRule rule = FillRule::nonzero;
    double opacity = 1;  // fill-opacity times the colour's alpha
};

struct Stroke {
    StrokeStyle style;
    double opacity = 1;
    std::vector<double> dasharray;  // empty: solid
    double dashoffset = 0;
};

struct Node {
    enum class Kind : std::uint8_t { group, path, image, text };
    Kind kind = Kind::group;
    // Groups.
    double opacity = 1;
    bool clip_path = false;
    bool mask = false;
    std::vector<Node> children;
    // Paths: the absolute transform maps path data to the root's pixels.
    bool visible = true;
    Transform transform;
    PathData data;
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
};

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Document {
    Node root;                          // a group
    double width = 0, height = 0;       // the root's size in px
    std::optional<Rect> content_bounds; // of the painted paths' points, in root px
    bool has_text = false;              // an element named `text` anywhere, in any namespace
    bool has_image = false;             // likewise `image`
};

enum class ErrorKind : std::uint8_t { too_many_elements, no_valid_size, other };

struct Error {
    ErrorKind kind = ErrorKind::other;
    std::string message;  // for `other`: the parser's or resolver's description, no full stop
};

// Resolves UTF-8 text. Pictures are never loaded: `image` elements become image nodes.
[[nodiscard]] std::expected<Document, Error> resolve(std::string_view text);

// Path data text ("M 0 0 L 10 0 ..."), read up to its first error as SVG renders it.
PathData parse_path_data(std::string_view text);

// A transform list ("translate(1 2) rotate(30)"); none when it does not read.
std::optional<Transform> parse_transform(std::string_view text);

}  // namespace tl::formats::svg
