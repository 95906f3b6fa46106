// Features, at the top level of a document and as members of a group, and their patterns.
#include "key_table.hpp"

namespace quillmere::recipe {

namespace read {

Result<void> FormReader<form::Record<Feature>>::read(const Value& value, Feature& out, Mode mode) {
    if (!mode.tree()) {
        // Parsed text nests at most max_depth levels and a group level takes three of them, so
        // only a tree built in code gets this deep; the bound keeps the recursion through
        // nested groups within the stack.
        if (++mode.depth > tl::json::max_depth) {
            return tl::json::fail("recursion limit exceeded", tl::json::stop_offset(value));
        }
    }
    return read_struct(value, out, mode);
}

Result<void> FormReader<form::TaggedPattern>::read(const Value& value, Pattern& out, Mode mode) {
    // A top-level feature's pattern belongs to the document's own readers and quotes null as
    // they do; a group member's pattern is shape content.
    if (mode.tree()) mode.content_null = mode.tree_null;
    return read_tagged(value, out, mode);
}

}  // namespace read

std::expected<Feature, std::string> Feature::deserialize(const tl::json::Value& value) {
    return read::read_buffered<Feature>(value, read::FormReader<form::Record<Feature>>::read);
}

}  // namespace quillmere::recipe
