// The readers of the recipe's value forms: numbers, scales, vectors and pairs, and outline
// points.
#include <string>

#include <fmt/format.h>

#include "key_table.hpp"

namespace quillmere::recipe::read {

namespace {

using tl::json::fail;
using tl::json::stop_offset;

// None of an untagged value's forms read; what the tries said is dropped.
std::unexpected<tl::json::ReadError> no_variant(std::string_view type, const Value& value) {
    return fail(fmt::format("data did not match any variant of untagged enum {}", type),
                stop_offset(value));
}

template <std::size_t N>
Result<std::array<Scalar, N>> read_fixed(const Value& value, Mode mode) {
    std::array<Scalar, N> out;
    // Stops at the first element that is not a number and hands its error on; the partly filled
    // array is then dropped.
    auto read_number = [&](std::size_t i, const Value& element) -> Result<void> {
        auto number = read_scalar(element);
        if (!number) return std::unexpected(std::move(number.error()));
        out[i] = std::move(*number);
        return {};
    };
    // Here mode only picks the wording of a failure, since read_scalar takes no mode and reads
    // each element the same way from either source.
    auto done =
        tl::json::read_fixed(value, N, tl::json::ReaderSide<Mode>::wording(mode), read_number);
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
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
        // An array is tried as well as an object because the record reader can also fill a
        // ParamRef by position. If that fails, its error is dropped and the general message below
        // is given.
        case tl::json::Kind::Array:
        case tl::json::Kind::Object:
            if (auto ref = read_struct<ParamRef>(value, buffered_mode)) {
                return Scalar{std::move(*ref)};
            }
            break;
        // Null and booleans have no number form, so they end in the same failure.
        default:
            break;
    }
    return no_variant("Scalar", value);
}

Result<ScaleSpec> read_scale(const Value& value) {
    // The order decides the result: read_scalar also tries an array as a ParamRef, so only a value
    // that fails there is tried as three numbers.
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
    // Without this check, an array that failed as a pair, such as one with a single element, could
    // be read as an arc by position.
    if (!value.is_object()) {
        return tl::json::wrong_type(value, KeyTable<Pt::Arc>::text,
                                    tl::json::ReaderSide<Mode>::wording(buffered_mode));
    }
    return read_struct<Pt::Arc>(value, buffered_mode);
}

}  // namespace

// The pair goes first, so [3, "w/2"] becomes a number and an expression; an object with the key
// `arc` fails there and is read by the second try. Both errors are dropped when neither form fits.
Result<Pt> read_point(const Value& value) {
    if (auto pair = read_fixed<2>(value, buffered_mode)) return Pt{std::move(*pair)};
    if (auto arc = deserialize_arc_point(value)) return Pt{std::move(*arc)};
    return no_variant("Pt", value);
}

}  // namespace quillmere::recipe::read

namespace quillmere::recipe {

// Only the message of a failure is kept for the caller; the path in the read error is dropped.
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
