// Edge treatments and corner radii checked against a shape's height and width, segment
// counts, and the millimetre text of their messages.
#include <cmath>

#include <fmt/format.h>

#include "edges.hpp"
#include "tl-base/text.hpp"

namespace quillmere::recipe {
namespace {

// Resolves edge sizes and corner radii and holds them against limits that the shape's arm has
// worked out beforehand. compile_edges measures each size with too_wide, adds up the rims for the
// height check, and fills a CompiledEdges whose empty members tell the caller that nothing was
// given. eval_segments stands apart, and format_mm serves the messages.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// Returns the message when the size is too big, else nothing. The limit itself is refused: with
// half_width 5, 4.99 passes and 5 does not. A half_width that is zero, negative or not a number
// turns the check off.
std::optional<std::string> too_wide(std::string_view label, double size, const EdgeLimits& limits) {
    if (!limits.width_limit || !(limits.half_width > 0) || size < limits.half_width) {
        return std::nullopt;
    }
    return fmt::format("{} must be less than {} mm, half the shape's narrowest width", label,
                       format_mm(limits.half_width));
}

}  // namespace

std::expected<CompiledEdges, std::string> compile_edges(const ParamValues& params,
                                                        const std::optional<Edges>& edges,
                                                        const std::optional<Scalar>& corners,
                                                        const EdgeLimits& limits) {
    CompiledEdges out;
    double sum = 0;
    if (edges) {
        tl::json::Value object = tl::json::Value::object();
        const std::pair<const char*, const std::optional<Edge>*> rims[] = {
            {"top", &edges->top}, {"bottom", &edges->bottom}};
        for (const auto& [key, edge] : rims) {
            if (!*edge) continue;
            auto size = eval_expression(params, (*edge)->size, "edge size");
            if (!size) return std::unexpected(std::move(size.error()));
            if (*size <= 0) return fail("edge size must be positive");
            if (auto message = too_wide("edge size", *size, limits)) return fail(*message);
            tl::json::Value entry = tl::json::Value::object();
            entry.add("kind", name_of((*edge)->kind));
            entry.add("size", *size);
            object.add(key, std::move(entry));
            sum += *size;
        }
        // An edges record with neither rim leaves `out.edges` empty, so callers that test it, as
        // the box does against bevel, see no edges.
        if (!object.as_object().empty()) out.edges = std::move(object);
    }
    // The margin absorbs rounding: 0.1 + 0.2 gives slightly more than 0.3 and must still fit a
    // height of 0.3. With no edges the sum is 0, so this refuses a negative height.
    if (sum > limits.height + 1e-9) {
        return fail(
            fmt::format("the top and bottom edges together must be at most the height ({} mm)",
                        format_mm(limits.height)));
    }
    if (corners) {
        auto radius = eval_expression(params, *corners, "corners");
        if (!radius) return std::unexpected(std::move(radius.error()));
        // Zero is allowed here, while an edge size of 0 is refused.
        if (*radius < 0) return fail("corners must be 0 or more");
        if (auto message = too_wide("corners", *radius, limits)) return fail(*message);
        out.corners = *radius;
    }
    return out;
}

std::expected<std::optional<double>, std::string> eval_segments(
    const ParamValues& params, const std::optional<Scalar>& segments) {
    if (!segments) return std::nullopt;
    auto value = eval_whole(params, *segments, "segments", 8, 256);
    if (!value) return std::unexpected(std::move(value.error()));
    return *value;
}

std::string format_mm(double value) {
    std::string text = tl::text::fixed(value, 2);
    // Zeros may be cut only after a point; without this test a text such as 100 would shrink to 1.
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace quillmere::recipe
