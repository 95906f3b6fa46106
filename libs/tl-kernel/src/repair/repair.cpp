// The repair of an imported mesh into a watertight solid.
#include "tl-kernel/voxel.hpp"

namespace tl::kernel {

std::expected<RepairOutput, std::string> repair_mesh(const model::Mesh&,
                                                     const CancelToken& token) {
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    return std::unexpected("mesh repair is not available yet");
}

}  // namespace tl::kernel
