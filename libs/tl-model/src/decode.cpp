/*
 * Turns the bytes of a stored model into a ModelDoc, or into a sentence saying why they were
 * refused. ModelDoc::decode picks the path by the fourth byte: '2' leads to the form with a JSON
 * header and one or more regions, '1' to a bare mesh that becomes a document of its own. Both
 * paths match the declared counts against the exact byte length before they build an array, then
 * read the arrays in order through a shared offset `p`, and finish by checking the values read.
 */
#include <cstring>

#include "header.hpp"
#include "layout.hpp"
#include "messages.hpp"
#include "tl-model/model.hpp"

namespace tl::model {

namespace {

std::unexpected<std::string> failure(std::string_view sentence) {
    return std::unexpected(std::string(sentence));
}

// Reads `count` 16-bit entries at `p` and moves `p` past them and their padding.
std::vector<std::uint16_t> read_list16(const std::uint8_t* data, std::uint64_t& p,
                                       std::size_t count) {
    auto list = detail::read_elements<std::uint16_t, 2>(data + p, count);
    // An odd count is followed by two bytes of padding: 3 entries take 6 bytes but move `p` by 8.
    p += detail::align4(2 * std::uint64_t{count});
    return list;
}

// Nothing is bounds-checked here, so the caller must already know that both arrays lie within
// `data`. Elements of 12 bytes keep `p` a multiple of 4 without padding.
void read_mesh(Mesh& mesh, const std::uint8_t* data, std::uint64_t& p, std::size_t vertices,
               std::size_t triangles) {
    mesh.vertices = detail::read_elements<Vertex, 4>(data + p, vertices);
    p += 12 * std::uint64_t{vertices};
    mesh.triangles = detail::read_elements<Triangle, 4>(data + p, triangles);
    p += 12 * std::uint64_t{triangles};
}

std::expected<ModelDoc, std::string> decode_full(std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = bytes.size();
    const std::uint32_t h = detail::load_u32(bytes.data() + 4);
    // The sum is taken in 64 bits because an `h` near 2^32 would wrap a 32-bit one and pass the
    // test.
    if (h > max_header_bytes || 8 + std::uint64_t{h} > size) return failure(msg::header_damaged);
    auto header =
        detail::read_header(std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), h));
    if (!header) return std::unexpected(std::string(msg::header_damaged_prefix) + header.error());
    if (header->regions.empty() || header->regions.size() > max_regions) {
        return failure(msg::region_list);
    }
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    for (const detail::RegionHeader& r : header->regions) {
        vertices += r.vertices;
        triangles += r.triangles;
    }
    // The totals are tested, not each region, so many regions that are small alone cannot exceed
    // the limits together.
    if (vertices > max_vertices || triangles > max_triangles) return failure(msg::declared_counts);

    // The whole layout is sized before anything is allocated: a short file costs nothing
    // beyond its header, and the counts above bound what a complete one can cost.
    std::uint64_t p = detail::align4(8 + std::uint64_t{h});
    std::uint64_t end = p;
    for (const detail::RegionHeader& r : header->regions) {
        end += detail::region_bytes(r.vertices, r.triangles, r.paint);
    }
    if (end > size) return failure(msg::incomplete);
    if (end < size) return failure(msg::trailing);

    // From here `end` equals the size of the input, so the reads below, which advance `p` by the
    // same amounts that region_bytes added up, stay within it.
    ModelDoc doc;
    doc.palette = std::move(header->palette);
    doc.objects = std::move(header->objects);
    doc.features = std::move(header->features);
    doc.regions.resize(header->regions.size());
    for (std::size_t i = 0; i < header->regions.size(); ++i) {
        const detail::RegionHeader& rh = header->regions[i];
        ModelRegion& region = doc.regions[i];
        region.object = rh.object;
        region.filament = rh.filament;
        read_mesh(region.mesh, bytes.data(), p, rh.vertices, rh.triangles);
        region.feature_refs = read_list16(bytes.data(), p, rh.triangles);
        if (rh.paint) region.paint = read_list16(bytes.data(), p, rh.triangles);
    }
    if (auto valid = doc.validate(); !valid) return std::unexpected(std::move(valid.error()));
    return doc;
}

std::expected<ModelDoc, std::string> decode_single_mesh(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return failure(msg::unrecognized_mesh);
    const std::uint32_t vertices = detail::load_u32(bytes.data() + 4);
    const std::uint32_t triangles = detail::load_u32(bytes.data() + 8);
    // The smallest mesh accepted has 4 vertices and 4 triangles, which makes 12 + 48 + 48 = 108
    // bytes. The sum is 64-bit, so large counts cannot wrap to a matching size.
    if (vertices < 4 || vertices > max_vertices || triangles < 4 || triangles > max_triangles ||
        bytes.size() != 12 + 12 * std::uint64_t{vertices} + 12 * std::uint64_t{triangles}) {
        return failure(msg::mesh_counts);
    }
    Mesh mesh;
    std::uint64_t p = 12;
    read_mesh(mesh, bytes.data(), p, vertices, triangles);
    if (auto valid = mesh.check(); !valid) return std::unexpected(std::move(valid.error()));
    return ModelDoc::from_mesh(std::move(mesh));
}

}  // namespace

std::expected<ModelDoc, std::string> ModelDoc::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_model_bytes) return failure(msg::too_large);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "TL0", 3) != 0) {
        return failure(msg::unrecognized);
    }
    // An input with '2' but fewer than 8 bytes falls through to the last refusal, because
    // decode_full reads the length word at offset 4 without checking that it is there.
    if (bytes[3] == '2' && bytes.size() >= 8) return decode_full(bytes);
    if (bytes[3] == '1') return decode_single_mesh(bytes);
    return failure(msg::unrecognized);
}

}  // namespace tl::model
