// The change set's reader: the record reader over the change set's key table.
#include "recipe/changes.hpp"

#include "key_table.hpp"

namespace quillmere::recipe {

QM_KEY_TABLE(Changes, QM_KEYS_Changes, "struct Changes")

std::expected<Changes, std::string> Changes::deserialize(const tl::json::Value& value) {
    // The argument is parsed JSON read under the general rules: its null reads as "null".
    constexpr read::Mode mode{tl::json::Source::Tree, 0, tl::json::NullText::Null};
    return read::message_only(read::read_struct<Changes>(value, mode));
}

std::expected<Changes, std::string> changes_argument(const tl::json::Value& value) {
    auto changes = Changes::deserialize(value);
    if (!changes) return std::unexpected("Invalid changes: " + changes.error());
    return changes;
}

}  // namespace quillmere::recipe
