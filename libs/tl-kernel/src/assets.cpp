// Content fingerprints of imported assets.
#include <cmath>
#include <cstring>

#include "tl-kernel/assets.hpp"
#include "tl-kernel/keys.hpp"

namespace tl::kernel {

// Hashes imported models, outlines and version numbers into 64-bit fingerprints and measures
// outlines; each fingerprint feeds a fresh SipHasher13 in a fixed order, so reordering the writes
// would change the stored value for the same content.
std::uint64_t version_fingerprint(std::uint64_t version) {
    SipHasher13 hasher(0, 0);
    hasher.write("version");
    hasher.write_u8(0xFF);
    hasher.write_u64(version);
    return hasher.finish();
}

// Every list is preceded by its length, so an element moved to a neighbouring list gives a
// different stream. Coordinates go in by bit pattern, so 0.0 and -0.0 hash differently.
std::uint64_t content_fingerprint(const ImportedModel& model) {
    SipHasher13 hasher(0, 0);
    hasher.write_u64(model.parts.size());
    for (const ImportedPart& part : model.parts) {
        hasher.write_u64(part.mesh.vertices.size());
        for (const auto& vertex : part.mesh.vertices) {
            for (float c : vertex) hasher.write_u32(std::bit_cast<std::uint32_t>(c));
        }
        hasher.write_u64(part.mesh.triangles.size());
        for (const auto& triangle : part.mesh.triangles) {
            for (std::uint32_t corner : triangle) hasher.write_u32(corner);
        }
        // The flag keeps a part without paint apart from one with an empty paint list.
        hasher.write_u8(part.paint ? 1 : 0);
        if (part.paint) {
            hasher.write_u64(part.paint->size());
            for (std::uint16_t entry : *part.paint) hasher.write_u16(entry);
        }
    }
    return hasher.finish();
}

std::uint64_t content_fingerprint(const Outline& outline) {
    SipHasher13 hasher(0, 0);
    hasher.write_u8(static_cast<std::uint8_t>(outline.fill));
    hasher.write_u64(outline.rings.size());
    for (const auto& ring : outline.rings) {
        hasher.write_u64(ring.size());
        for (const auto& [x, y] : ring) {
            hasher.write_f64(x);
            hasher.write_f64(y);
        }
    }
    return hasher.finish();
}

// Gives the (min, max) corners, or nothing when no ring has a point.
std::optional<std::pair<std::pair<double, double>, std::pair<double, double>>> Outline::bounds()
    const {
    std::optional<std::pair<std::pair<double, double>, std::pair<double, double>>> box;
    for (const auto& ring : rings) {
        for (const auto& [x, y] : ring) {
            if (!box) {
                box.emplace(std::pair{x, y}, std::pair{x, y});
                continue;
            }
            // fmin and fmax drop a NaN operand, so one NaN coordinate cannot displace a real
            // bound.
            box->first = {std::fmin(box->first.first, x), std::fmin(box->first.second, y)};
            box->second = {std::fmax(box->second.first, x), std::fmax(box->second.second, y)};
        }
    }
    return box;
}

std::size_t Outline::point_count() const {
    std::size_t count = 0;
    for (const auto& ring : rings) count += ring.size();
    return count;
}

}  // namespace tl::kernel
