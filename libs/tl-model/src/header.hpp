// The JSON header at the front of the full binary form: what it records about each region, and
// its writer and reader.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tl-model/model.hpp"

namespace tl::model::detail {

// Describes one region's arrays in the binary part.
struct RegionHeader {
    std::uint16_t object = 0;
    std::uint16_t filament = 0;
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    bool paint = false;
};

struct Header {
    std::vector<Filament> palette;
    std::vector<ObjectInfo> objects;
    std::vector<std::string> features;
    std::vector<RegionHeader> regions;
};

// Appends the header of `doc` as compact JSON: keys in record order, every key written except a
// filament's absent material, `paint` always as true or false.
void write_header(std::string& out, const ModelDoc& doc);

// Reads a header leniently: keys in any order, unknown keys skipped, a repeated key refused,
// records also as arrays of their values. A failure is the reader's description followed by
// " at line {} column {}" within `text`.
std::expected<Header, std::string> read_header(std::string_view text);

}  // namespace tl::model::detail
