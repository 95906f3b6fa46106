// An asset's description file.
#include "table.hpp"
#include "writing.hpp"

namespace quillmere::records {

std::expected<Asset, std::string> Asset::from_json(std::string_view bytes) {
    return read::read_file<Asset>(bytes);
}

std::string Asset::to_json() const {
    return write::record(*this);
}

tl::json::Value Asset::to_value() const {
    // The value of the written text, so that the two forms cannot differ.
    auto value = tl::json::parse(to_json());
    return value ? std::move(*value) : tl::json::Value();
}

}  // namespace quillmere::records
