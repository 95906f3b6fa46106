// The shape dispatch: the kind split of a shape and its 27 kind readers, each the record reader
// over the kind's key table; and the edge treatments that several kinds carry.
#include "key_table.hpp"

namespace quillmere::recipe {

namespace read {

// From the tree only the kind is read under path tracking; the rest is buffered.
Result<void> FormReader<form::TaggedShape>::read(const Value& value, Shape& out, Mode mode) {
    return read_tagged(value, out, mode);
}

}  // namespace read

std::expected<Shape, std::string> Shape::deserialize(const tl::json::Value& value) {
    return read::read_buffered<Shape>(value, read::read_tagged<Shape>);
}

std::expected<Edge, std::string> Edge::deserialize(const tl::json::Value& value) {
    return read::message_only(read::read_struct<Edge>(value, read::buffered_mode));
}

std::expected<Edges, std::string> Edges::deserialize(const tl::json::Value& value) {
    return read::message_only(read::read_struct<Edges>(value, read::buffered_mode));
}

}  // namespace quillmere::recipe
