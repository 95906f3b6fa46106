// Text shapes: one line of lettering in one of the kernel's six fonts, extruded to a depth.
// The text and the font name are checked before any number is resolved.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "shape_parts.hpp"
#include "tl-base/text.hpp"
#include "tl-kernel/fonts.hpp"

namespace quillmere::recipe::shape {
namespace {

constexpr std::size_t max_text_characters = 60;

// Whether UTF-8 text holds a control character: U+0000 to U+001F, U+007F, or U+0080 to U+009F
// (encoded as C2 80 to C2 9F).
bool has_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

Result text(const ParamValues& params, const Shape::Text& s) {
    // Parsed text is always UTF-8; a value built in code that is not is refused the same way.
    const std::string_view trimmed =
        tl::text::is_utf8(s.text) ? tl::text::trim(s.text) : std::string_view();
    const std::size_t count = tl::text::count_scalars(trimmed);
    if (count < 1 || count > max_text_characters || has_control(trimmed)) {
        return fail(fmt::format("text needs 1 to {} printable characters on one line",
                                max_text_characters));
    }
    if (s.font && !tl::kernel::is_font_name(*s.font)) {
        return fail(tl::kernel::unknown_font_message(*s.font));
    }
    auto depth = eval_expression(params, s.depth, "depth");
    if (!depth) return pass(depth);
    auto edges = compile_edges(params, s.edges, std::nullopt, {*depth, false, 0});
    if (!edges) return pass(edges);
    auto size = eval_expression(params, s.size, "size");
    if (!size) return pass(size);
    Value o = object_of(ShapeKind::Text);
    o.add("text", std::string(trimmed));
    o.add("size", *size);
    o.add("depth", *depth);
    o.add("align", serialize(s.align.value_or(TextAlign::Center)));
    add_present(o, "font", opt_string_to_value(s.font));
    add_edges(o, *edges, false);
    return o;
}

}  // namespace quillmere::recipe::shape
