// The voxel blend of a blend step's solid.
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {

std::expected<solid::Solid, std::string> blend_parts(const solid::Solid&, double, std::uint32_t,
                                                     const CancelToken& token) {
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    return std::unexpected("blend steps are not available yet");
}

}  // namespace tl::kernel
