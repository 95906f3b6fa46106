// The readers of the recipe's value forms: numbers, scales, vectors and pairs, outline points,
// integers, value names and the kinds of tagged variants.
#include <limits>
#include <string>

#include <fmt/format.h>

#include "recipe/reading.hpp"

namespace quillmere::recipe::read {

namespace {

using tl::json::describe;
using tl::json::fail;
using tl::json::stop_offset;

// None of an untagged value's forms read; what the tries said is dropped.
std::unexpected<tl::json::ReadError> no_variant(std::string_view type, const Value& value) {
    return fail(fmt::format("data did not match any variant of untagged enum {}", type),
                stop_offset(value));
}

template <std::size_t N>
Result<std::array<Scalar, N>> read_fixed(const Value& value, Mode mode) {
    static_assert(N == 2 || N == 3);
    constexpr std::string_view expected = N == 3 ? "an array of length 3" : "an array of length 2";
    if (!value.is_array()) {
        return fail(tl::json::invalid_type(describe(value, mode.null_text(value)), expected),
                    stop_offset(value));
    }
    const auto& elements = value.as_array();
    std::array<Scalar, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i == elements.size()) {
            return fail(tl::json::invalid_length(i, expected), value.end_offset());
        }
        auto number = read_scalar(elements[i]);
        if (!number) {
            if (mode.tree()) number.error().prepend(i);
            return std::unexpected(std::move(number.error()));
        }
        out[i] = std::move(*number);
    }
    if (elements.size() > N) {
        return fail(tl::json::invalid_length(elements.size(),
                                             mode.tree() ? std::string(tl::json::fewer_elements)
                                                         : tl::json::elements_in_sequence(N)),
                    value.end_offset());
    }
    return out;
}

Result<std::size_t> match_name(const std::string& name, std::span<const std::string_view> names,
                               std::size_t offset) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return fail(tl::json::unknown_variant(name, names), offset);
}

}  // namespace

Result<Scalar> read_scalar(const Value& value) {
    switch (value.kind()) {
        case tl::json::Kind::UInt:
        case tl::json::Kind::Int:
        case tl::json::Kind::Float:
            return Scalar{value.as_number()};
        case tl::json::Kind::String:
            return Scalar{Scalar::Expression{value.as_string()}};
        case tl::json::Kind::Array:
        case tl::json::Kind::Object:
            if (auto ref = read_struct<ParamRef>(value, buffered_mode)) {
                return Scalar{std::move(*ref)};
            }
            break;
        default:
            break;
    }
    return no_variant("Scalar", value);
}

Result<ScaleSpec> read_scale(const Value& value) {
    if (auto uniform = read_scalar(value)) return ScaleSpec{std::move(*uniform)};
    if (auto per_axis = read_fixed<3>(value, buffered_mode)) return ScaleSpec{std::move(*per_axis)};
    return no_variant("ScaleSpec", value);
}

Result<Vec3> deserialize_vector(const Value& value, Mode mode) {
    return read_fixed<3>(value, mode);
}

Result<Vec2> deserialize_pair(const Value& value, Mode mode) {
    return read_fixed<2>(value, mode);
}

namespace {

// The arc form of a point: an object only (the record reader would also take an array), whose
// keys other than `arc` are skipped.
Result<Pt::Arc> deserialize_arc_point(const Value& value) {
    if (!value.is_object()) {
        return fail(tl::json::invalid_type(describe(value, buffered_mode.null_text(value)),
                                           KeyTable<Pt::Arc>::text),
                    stop_offset(value));
    }
    return read_struct<Pt::Arc>(value, buffered_mode);
}

}  // namespace

Result<Pt> read_point(const Value& value) {
    if (auto pair = read_fixed<2>(value, buffered_mode)) return Pt{std::move(*pair)};
    if (auto arc = deserialize_arc_point(value)) return Pt{std::move(*arc)};
    return no_variant("Pt", value);
}

Result<std::size_t> read_name(const Value& value, std::span<const std::string_view> names,
                              Mode mode) {
    if (value.is_string()) return match_name(value.as_string(), names, value.end_offset());
    if (value.is_object()) {
        const auto& entries = value.as_object();
        // A key that the text repeats is one entry holding its last value.
        bool single = !entries.empty();
        for (const Member& m : entries) single = single && m.key == entries.front().key;
        if (!single) {
            return fail(tl::json::invalid_value(describe(value, mode.null_text(value)),
                                                "map with a single key"),
                        stop_offset(value));
        }
        const Member& entry = entries.back();
        auto index = match_name(entry.key, names, entry.colon_offset);
        if (!index) return index;
        const Value& unit = entry.value;
        const bool empty =
            unit.is_null() || (!mode.tree() && unit.is_object() && unit.as_object().empty());
        if (!empty) {
            return fail(tl::json::invalid_type(describe(unit, mode.null_text(unit)), "unit"),
                        stop_offset(unit));
        }
        return index;
    }
    return fail(tl::json::invalid_type(describe(value, mode.null_text(value)), "string or map"),
                stop_offset(value));
}

namespace {

// A kind: its name, or in buffered content also its position.
Result<std::size_t> read_kind(const Value& value, std::span<const std::string_view> names,
                              Mode mode) {
    if (value.is_string()) return match_name(value.as_string(), names, value.end_offset());
    if (!mode.tree() && value.kind() == tl::json::Kind::UInt) {
        if (value.as_uint() < names.size()) return static_cast<std::size_t>(value.as_uint());
        return fail(tl::json::invalid_value(describe(value, mode.null_text(value)),
                                            fmt::format("variant index 0 <= i < {}", names.size())),
                    stop_offset(value));
    }
    return fail(
        tl::json::invalid_type(describe(value, mode.null_text(value)), "variant identifier"),
        stop_offset(value));
}

constexpr std::string_view tag_key = "kind";

}  // namespace

Result<TagSplit> take_tag(const Value& value, std::span<const std::string_view> names,
                          std::string_view expected, Mode mode) {
    if (value.is_object()) {
        TagSplit split;
        split.object = true;
        split.end_offset = value.end_offset();
        split.members = tl::json::last_value_members(value.as_object());
        for (auto it = split.members.begin(); it != split.members.end(); ++it) {
            if ((*it)->key != tag_key) continue;
            auto kind = read_kind((*it)->value, names, mode);
            if (!kind) {
                if (mode.tree()) kind.error().prepend(std::string(tag_key));
                return std::unexpected(std::move(kind.error()));
            }
            split.kind = *kind;
            split.members.erase(it);
            return split;
        }
        return fail(tl::json::missing_field(tag_key), value.end_offset());
    }
    if (value.is_array()) {
        const auto& elements = value.as_array();
        if (elements.empty()) return fail(tl::json::missing_field(tag_key), value.end_offset());
        auto kind = read_kind(elements.front(), names, mode);
        if (!kind) {
            if (mode.tree()) kind.error().prepend(std::size_t{0});
            return std::unexpected(std::move(kind.error()));
        }
        TagSplit split;
        split.kind = *kind;
        split.elements = std::span<const Value>(elements).subspan(1);
        split.end_offset = value.end_offset();
        return split;
    }
    return fail(tl::json::invalid_type(describe(value, mode.null_text(value)), expected),
                stop_offset(value));
}

Result<Scalar> read_number_form(const Value& value, Mode) {
    return read_scalar(value);
}

Result<double> read_plain_form(const Value& value, Mode mode) {
    return tl::json::read_f64(value, mode.null_text(value));
}

Result<std::uint8_t> read_u8_form(const Value& value, Mode mode) {
    auto n = tl::json::read_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8",
                                     mode.null_text(value));
    if (!n) return std::unexpected(std::move(n.error()));
    return static_cast<std::uint8_t>(*n);
}

Result<std::uint32_t> read_u32_form(const Value& value, Mode mode) {
    auto n = tl::json::read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32",
                                     mode.null_text(value));
    if (!n) return std::unexpected(std::move(n.error()));
    return static_cast<std::uint32_t>(*n);
}

Result<std::string> content_to_string(const Value& value, Mode mode) {
    return tl::json::read_string(value, mode.null_text(value));
}

Result<bool> read_flag_form(const Value& value, Mode mode) {
    return tl::json::read_bool(value, mode.null_text(value));
}

// Scales and points are buffered wherever they stand.
Result<ScaleSpec> read_scale_form(const Value& value, Mode) {
    return read_scale(value);
}

Result<Pt> read_point_form(const Value& value, Mode) {
    return read_point(value);
}

}  // namespace quillmere::recipe::read

namespace quillmere::recipe {

std::expected<Scalar, std::string> Scalar::deserialize(const tl::json::Value& value) {
    return read::message_only(read::read_scalar(value));
}

std::expected<ScaleSpec, std::string> ScaleSpec::deserialize(const tl::json::Value& value) {
    return read::message_only(read::read_scale(value));
}

std::expected<Pt, std::string> Pt::deserialize(const tl::json::Value& value) {
    return read::message_only(read::read_point(value));
}

}  // namespace quillmere::recipe
