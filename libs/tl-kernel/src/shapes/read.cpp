// The readers of shape keys and the check every built shape passes.
#include <cmath>

#include "../json_lookup.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {
namespace {

// Turns the keys of a JSON shape into typed values, or into one sentence saying why it could not.
// The readers for single numbers, vectors, counts and lists look a key up themselves. The ring,
// section and point readers are built on top of them and hand an inner error up unchanged, so the
// first problem met is the one reported. No state is kept between calls. The last two functions do
// not touch JSON: check_dimensions judges values before a build and finish_shape judges the solid
// after it.
std::string key_text(std::string_view key, std::string_view rest) {
    std::string text(key);
    text += rest;
    return text;
}
std::unexpected<std::string> missing(std::string_view key) {
    return std::unexpected(key_text("the shape has no ", key));
}
std::unexpected<std::string> not_a_number(std::string_view key) {
    return std::unexpected(key_text(key, " must be a number"));
}

}  // namespace

// An absent key and a value that is not a finite number get different sentences, so the other
// readers can rely on a success being finite.
ShapeResult<double> read_number(const json::Value& shape, std::string_view key) {
    const json::Value* value = member(shape, key);
    if (!value) return missing(key);
    double number = 0;
    if (!is_finite_number(*value, number)) return not_a_number(key);
    return number;
}

// Absence is a success holding an empty optional. A key that is present but not a finite number is
// still an error, so a bad value is not mistaken for a default.
ShapeResult<std::optional<double>> read_optional_number(const json::Value& shape,
                                                        std::string_view key) {
    if (!member(shape, key)) return std::optional<double>();
    auto number = read_number(shape, key);
    if (!number) return std::unexpected(std::move(number.error()));
    return std::optional<double>(*number);
}

// The pointer refers into the caller's JSON and is valid only as long as that value stays alive
// and unchanged.
ShapeResult<const json::Value*> require_key(const json::Value& shape, std::string_view key) {
    const json::Value* value = member(shape, key);
    if (!value) return missing(key);
    return value;
}

ShapeResult<std::array<double, 3>> read_vec3(const json::Value& shape, std::string_view key) {
    const json::Value* value = member(shape, key);
    if (!value) return missing(key);
    // The type is tested before the size because as_array is only meaningful on an array. Two or
    // four elements are refused rather than padded or cut.
    if (!value->is_array() || value->as_array().size() != 3)
        return std::unexpected(key_text(key, " must be three numbers"));
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!is_finite_number(value->as_array()[i], out[i])) return not_a_number(key);
    }
    return out;
}

ShapeResult<std::array<double, 2>> read_base(const json::Value& shape) {
    const json::Value* value = member(shape, "base");
    if (!value) return missing("base");
    if (!value->is_array() || value->as_array().size() != 2)
        return std::unexpected("base must be two numbers");
    std::array<double, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!is_finite_number(value->as_array()[i], out[i])) return not_a_number("base");
    }
    return out;
}

ShapeResult<std::uint32_t> read_count(const json::Value& shape, std::string_view key,
                                      std::uint32_t low, std::uint32_t high) {
    auto number = read_number(shape, key);
    if (!number) return std::unexpected(std::move(number.error()));
    // Rounding comes before the range test, so the limits apply to the whole number: with low 3,
    // an input of 2.5 becomes 3 and passes, while 2.4 becomes 2 and is refused.
    const double rounded = std::round(*number);
    // The range must hold before the cast below, since converting a double outside the range of
    // uint32_t is undefined.
    if (!(rounded >= low && rounded <= high)) {
        return std::unexpected(key_text(
            key, " must be between " + std::to_string(low) + " and " + std::to_string(high)));
    }
    return static_cast<std::uint32_t>(rounded);
}

ShapeResult<int> read_segments(const json::Value& shape) {
    // A round shape gets 96 segments when the key is absent; a given value has to lie between 3
    // and 1024, which also fits an int.
    if (!member(shape, "segments")) return 96;
    auto count = read_count(shape, "segments", 3, 1024);
    if (!count) return std::unexpected(std::move(count.error()));
    return static_cast<int>(*count);
}

ShapeResult<std::uint32_t> read_subdivision(const json::Value& shape) {
    if (!member(shape, "subdivision")) return 0u;
    auto number = read_number(shape, "subdivision");
    if (!number) return std::unexpected(std::move(number.error()));
    // Unlike read_count this does not round, so 1.5 is refused instead of becoming 2.
    if (*number != 0 && *number != 1 && *number != 2)
        return std::unexpected("subdivision must be 0, 1 or 2");
    return static_cast<std::uint32_t>(*number);
}

ShapeResult<const json::Array*> read_list(const json::Value& shape, std::string_view key) {
    const json::Value* value = member(shape, key);
    if (!value) return missing(key);
    if (!value->is_array()) return std::unexpected(key_text(key, " must be a list"));
    // The cap counts list elements only; what each element holds is left to the reader that takes
    // it.
    if (value->as_array().size() > max_shape_records)
        return std::unexpected("the shape has too many points");
    return &value->as_array();
}

// The key is used only in messages, since the caller has already found the value.
ShapeResult<Points> read_points(const json::Value& value, std::string_view key) {
    if (!value.is_array()) return std::unexpected(key_text(key, " must be a list of points"));
    const json::Array& elements = value.as_array();
    // Tested before the reserve, so an oversized list costs no allocation and no parsing.
    if (elements.size() > max_shape_points) return std::unexpected("the shape has too many points");
    Points points;
    points.reserve(elements.size());
    for (const json::Value& element : elements) {
        auto point = parse_outline_point(element, key);
        if (!point) return std::unexpected(std::move(point.error()));
        points.push_back(*point);
    }
    return points;
}

// The height is read first, so a ring with both keys wrong reports z.
ShapeResult<std::pair<double, Points>> read_loft_ring(const json::Value& element) {
    auto z = read_number(element, "z");
    if (!z) return std::unexpected(std::move(z.error()));
    auto outline = require_key(element, "outline");
    if (!outline) return std::unexpected(std::move(outline.error()));
    // The first star unwraps the result and the second follows the pointer to the JSON value.
    auto points = read_points(**outline, "outline");
    if (!points) return std::unexpected(std::move(points.error()));
    return std::pair{*z, std::move(*points)};
}

ShapeResult<std::pair<std::array<double, 3>, double>> read_sweep_section(
    const json::Value& element) {
    auto center = read_vec3(element, "center");
    if (!center) return std::unexpected(std::move(center.error()));
    auto radius = read_number(element, "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    return std::pair{*center, *radius};
}

// Rings keep their input order, and one bad ring discards those already read. An empty span gives
// an empty vector, not an error.
ShapeResult<std::vector<std::pair<double, Points>>> read_loft_rings(
    std::span<const json::Value> rings) {
    std::vector<std::pair<double, Points>> out;
    out.reserve(rings.size());
    for (const json::Value& ring : rings) {
        auto read = read_loft_ring(ring);
        if (!read) return std::unexpected(std::move(read.error()));
        out.push_back(std::move(*read));
    }
    return out;
}

ShapeResult<std::vector<std::pair<std::array<double, 3>, double>>> read_sweep_sections(
    std::span<const json::Value> sections) {
    std::vector<std::pair<std::array<double, 3>, double>> out;
    out.reserve(sections.size());
    for (const json::Value& section : sections) {
        auto read = read_sweep_section(section);
        if (!read) return std::unexpected(std::move(read.error()));
        out.push_back(*read);
    }
    return out;
}

ShapeResult<void> check_dimensions(std::initializer_list<double> values) {
    for (double v : values) {
        // Written as a negated comparison so that NaN fails too. The bound is exclusive: 0.0001
        // itself is refused. HUGE_VAL is infinity, which would pass the first test.
        if (!(v > 0.0001) || v == HUGE_VAL) return std::unexpected("dimensions must be positive");
    }
    return {};
}

ShapeResult<solid::Solid> finish_shape(solid::Solid solid) {
    // The status is asked before emptiness because a failed solid can also be empty, and the
    // status tells the user more than the lack of volume.
    const solid::Status status = solid.status();
    if (status != solid::Status::NoError) {
        return std::unexpected("could not build the shape (manifold3d status: " +
                               std::string(solid::status_name(status)) + ")");
    }
    if (solid.is_empty()) return std::unexpected("the shape has no volume");
    return solid;
}

}  // namespace tl::kernel
