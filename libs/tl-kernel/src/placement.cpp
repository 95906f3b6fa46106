// Placements: reading the 4x4 matrices of the input and composing them.
#include <cmath>

#include "json_lookup.hpp"
#include "tl-kernel/spec.hpp"

namespace tl::kernel {

// Takes 16 numbers by row and keeps 12 by column, dropping the bottom row once it has been
// checked.
std::expected<PlacementMatrix, std::string> read_placement(const json::Value& value) {
    constexpr double max_magnitude = 1'000'000;
    constexpr double row_tolerance = 1e-9;
    if (!value.is_array() || value.as_array().size() != 16)
        return std::unexpected("the feature's placement is invalid");
    double m[16];
    const json::Array& numbers = value.as_array();
    for (std::size_t i = 0; i < 16; ++i) {
        if (!is_finite_number(numbers[i], m[i]) || std::fabs(m[i]) > max_magnitude)
            return std::unexpected("the feature's placement is invalid");
    }
    // The bottom row must be 0, 0, 0, 1 within the tolerance, because the stored form has no place
    // for anything else.
    if (!(std::fabs(m[12]) <= row_tolerance && std::fabs(m[13]) <= row_tolerance &&
          std::fabs(m[14]) <= row_tolerance && std::fabs(m[15] - 1) <= row_tolerance))
        return std::unexpected("the feature's placement is invalid");
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                       m[2] * (m[4] * m[9] - m[5] * m[8]);
    // Only the size of the determinant counts, so mirroring passes. A uniform scale of 0.001 gives
    // 1e-9 and is accepted; 0.00001 gives 1e-15 and is refused.
    if (!(std::fabs(det) >= 1e-12))
        return std::unexpected("the feature's placement squashes it flat");
    // The translation, at 3, 7 and 11 in the input, ends up in the last three places.
    return PlacementMatrix{
        {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10], m[3], m[7], m[11]}};
}

std::expected<std::vector<PlacementMatrix>, std::string> read_placements(
    const json::Array& values) {
    std::vector<PlacementMatrix> placements;
    placements.reserve(values.size());
    for (const json::Value& value : values) {
        auto placement = read_placement(value);
        // The first bad matrix rejects the whole list.
        if (!placement) return std::unexpected(std::move(placement.error()));
        placements.push_back(*placement);
    }
    return placements;
}

// The child applies first, then the parent. A parent that scales by 2 and moves x by 10 takes a
// child's x translation of 1 to 2 * 1 + 10 = 12.
PlacementMatrix compose_placements(const PlacementMatrix& parent, const PlacementMatrix& child) {
    // Column c of the product is the parent's linear part applied to the child's column c; the
    // translation column (c = 3) adds the parent's translation.
    const auto& p = parent.m;
    const auto& q = child.m;
    PlacementMatrix out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) {
            out.m[3 * c + r] = p[r] * q[3 * c] + p[3 + r] * q[3 * c + 1] + p[6 + r] * q[3 * c + 2] +
                               (c == 3 ? p[9 + r] : 0.0);
        }
    }
    return out;
}

}  // namespace tl::kernel
