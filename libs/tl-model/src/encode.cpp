/*
 * Writes a document in the full binary form that ModelDoc::decode reads: magic, header length,
 * JSON header, then the arrays of each region in the header's order. The header is built first
 * because its length precedes it and its size and encoding can still cause a refusal before any
 * output exists.
 */
#include <algorithm>

#include "header.hpp"
#include "layout.hpp"
#include "messages.hpp"
#include "tl-base/text.hpp"
#include "tl-model/model.hpp"

namespace tl::model {

namespace {

// Exactly `triangles` entries: the list's own, then no_index for any it lacks; padded to 4.
void append_per_triangle(std::vector<std::uint8_t>& out, const std::vector<std::uint16_t>& list,
                         std::size_t triangles) {
    const std::size_t kept = std::min(list.size(), triangles);
    detail::append_words<2>(out, list.data(), kept);
    // A missing entry is the two bytes 0xFF 0xFF, the same in either byte order. With 3 entries
    // for 5 triangles this adds 4 bytes, making 10, which pad4 raises to 12.
    out.insert(out.end(), 2 * (triangles - kept), 0xFF);
    detail::pad4(out);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> ModelDoc::encode() const {
    std::string header;
    header.reserve(128);
    detail::write_header(header, *this);
    // The reader refuses both, so writing them would store a document that never reads back.
    if (header.size() > max_header_bytes) {
        return std::unexpected(std::string(msg::header_too_large));
    }
    if (!text::is_utf8(header)) return std::unexpected(std::string(msg::text_not_utf8));

    // This is the same sum that decode_full compares with the input's size, so the two must change
    // together.
    std::uint64_t size = detail::align4(8 + header.size());
    for (const ModelRegion& r : regions) {
        size += detail::region_bytes(r.mesh.vertices.size(), r.mesh.triangles.size(),
                                     r.paint.has_value());
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    out.insert(out.end(), std::begin(detail::magic_full), std::end(detail::magic_full));
    detail::append_u32(out, static_cast<std::uint32_t>(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    detail::pad4(out);
    for (const ModelRegion& r : regions) {
        const std::size_t triangles = r.mesh.triangles.size();
        detail::append_words<4>(out, r.mesh.vertices.data(), 3 * r.mesh.vertices.size());
        detail::append_words<4>(out, r.mesh.triangles.data(), 3 * triangles);
        append_per_triangle(out, r.feature_refs, triangles);
        // Paint is written exactly when the header's `paint` flag is true, since both test the
        // same optional.
        if (r.paint) append_per_triangle(out, *r.paint, triangles);
    }
    return out;
}

}  // namespace tl::model
