#include <atomic>

#include "mesh_data.hpp"

namespace tl::solid::detail {

namespace {
// Ids start at 1 so that 0 never names a source.
std::atomic<std::uint32_t> next_id{1};
}  // namespace

std::uint32_t reserve_ids(std::uint32_t count) {
    return next_id.fetch_add(count, std::memory_order_relaxed);
}

std::shared_ptr<MeshData> with_source(const MeshData& mesh, std::uint32_t id) {
    auto out = std::make_shared<MeshData>(mesh);
    std::fill(out->tri_source.begin(), out->tri_source.end(), id);
    return out;
}

}  // namespace tl::solid::detail
