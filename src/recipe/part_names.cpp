// The names parts are shown by, as the page's parts list and inspector show them, so that a
// sentence written here names a part as the user sees it in the list.
#include <array>
#include <string_view>
#include <utility>

#include "recipe/queries.hpp"
#include "recipe/scalar.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

using Names = std::array<std::pair<ShapeKind, std::string_view>, 27>;

constexpr Names kind_names{{
    {ShapeKind::Box, "Box"},
    {ShapeKind::Cylinder, "Cylinder"},
    {ShapeKind::Cone, "Cone"},
    {ShapeKind::Sphere, "Sphere"},
    {ShapeKind::Ellipsoid, "Ellipsoid"},
    {ShapeKind::Torus, "Torus"},
    {ShapeKind::Capsule, "Capsule"},
    {ShapeKind::Extrude, "Sketch"},
    {ShapeKind::Loft, "Loft"},
    {ShapeKind::Revolve, "Revolved sketch"},
    {ShapeKind::Sweep, "Sweep"},
    {ShapeKind::Text, "Text"},
    {ShapeKind::Wedge, "Wedge"},
    {ShapeKind::Roof, "Roof"},
    {ShapeKind::Roundroof, "Round roof"},
    {ShapeKind::Halfsphere, "Half sphere"},
    {ShapeKind::Polygon, "Polygon"},
    {ShapeKind::Star, "Star"},
    {ShapeKind::Tube, "Tube"},
    {ShapeKind::Pyramid, "Pyramid"},
    {ShapeKind::Paraboloid, "Paraboloid"},
    {ShapeKind::Gear, "Gear"},
    {ShapeKind::Thread, "Threaded rod"},
    {ShapeKind::Spring, "Spring"},
    {ShapeKind::Group, "Group"},
    {ShapeKind::Mesh, "Imported model"},
    {ShapeKind::Profile, "SVG drawing"},
}};

// Ids that say nothing of the part: the part is named by its kind instead.
constexpr std::array<std::string_view, 10> placeholder_words{
    "part", "feature", "shape", "item", "object", "obj", "new", "copy", "step", "imported"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The blanks the page trims from a name (a script's white space and line ends): Unicode's
// spaces with the byte-order mark, but not the next-line control U+0085.
bool is_page_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string page_trimmed(std::string_view text) {
    const std::u32string scalars = tl::text::scalars(tl::text::from_utf8_lossy(text));
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && is_page_blank(scalars[begin])) ++begin;
    while (end > begin && is_page_blank(scalars[end - 1])) --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) tl::text::append_utf8(out, scalars[i]);
    return out;
}

std::string kind_fallback(const Feature& feature) {
    switch (feature.op) {
        case Op::Cut: return "Hole";
        case Op::Intersect: return "Intersect";
        case Op::Paint: return "Paint";
        case Op::Blend: return "Blend";
        case Op::Add: break;
    }
    if (!feature.shape) return "Part";
    const auto& shape = feature.shape->value;
    if (const auto* polygon = std::get_if<Shape::Polygon>(&shape)) {
        // Only a plain number of sides names the polygon; a formula leaves it a polygon.
        if (const auto* sides = std::get_if<double>(&polygon->sides.value)) {
            if (*sides == 3) return "Triangle";
            if (*sides == 4) return "Square";
            if (*sides == 5) return "Pentagon";
            if (*sides == 6) return "Hexagon";
            if (*sides == 8) return "Octagon";
        }
    }
    if (const auto* gear = std::get_if<Shape::Gear>(&shape); gear && gear->helix) {
        // A helix that may not be zero (a formula of parameters) counts as one.
        const auto helix = eval_expression(ParamValues{}, *gear->helix, "helix");
        if (!helix || *helix != 0) return "Helical gear";
    }
    if (const auto* thread = std::get_if<Shape::Thread>(&shape); thread && thread->internal)
        return "Thread hole";
    for (const auto& [kind, name] : kind_names)
        if (kind == feature.shape->kind()) return std::string(name);
    return "Shape";
}

}  // namespace

std::string name_from_id(std::string_view id, std::string_view fallback) {
    std::size_t end = id.size();
    while (end > 0 && is_digit(id[end - 1])) --end;
    const std::string_view digits = id.substr(end);
    // Words split at underscores and where a capital follows a small letter or a digit, every
    // run of blanks one, lower case.
    std::string spaced;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = id[i];
        if (i > 0 && is_upper(c) && (is_lower(id[i - 1]) || is_digit(id[i - 1]))) spaced += ' ';
        spaced += c == '_' ? ' ' : c;
    }
    std::string words;
    for (char c : spaced) {
        if (is_blank(c)) {
            if (!words.empty() && words.back() != ' ') words += ' ';
            continue;
        }
        words += is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!words.empty() && words.back() == ' ') words.pop_back();
    std::size_t letters = 0;
    for (char c : words) letters += is_lower(c);
    bool placeholder = letters < 3;
    for (auto word : placeholder_words) placeholder = placeholder || words == word;
    std::string stem = placeholder ? std::string(fallback) : words;
    if (!placeholder && is_lower(stem[0])) stem[0] = static_cast<char>(stem[0] - 'a' + 'A');
    if (digits.empty()) return stem;
    std::size_t zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == '0') ++zeros;
    return stem + " " + std::string(digits.substr(zeros));
}

std::string part_name(const Feature& feature) {
    if (feature.name) {
        std::string own = page_trimmed(*feature.name);
        if (!own.empty()) return own;
    }
    return name_from_id(feature.id, kind_fallback(feature));
}

std::vector<std::string> part_names(const Recipe& recipe, std::span<const std::string> paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        const Feature* feature = find_feature(recipe, path);
        out.push_back(feature ? part_name(*feature) : std::string());
    }
    return out;
}

}  // namespace quillmere::recipe
