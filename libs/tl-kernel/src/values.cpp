// The shared kernel values and the cancellation token.
#include "tl-kernel/values.hpp"

namespace tl::kernel {

double PartSolid::volume() const {
    std::call_once(volume_once_, [&] { volume_ = solid.volume(); });
    return volume_;
}

std::shared_ptr<const PartSolid> part_from_solid(const solid::Solid& solid) {
    auto box = solid.bounding_box();
    if (!box) return nullptr;
    return std::make_shared<const PartSolid>(*box, solid, solid.num_tri());
}

std::uint64_t EvaluatedObject::cost() const {
    std::uint64_t total = 1;
    for (const auto& part : parts) {
        if (part) total += part->triangles;
    }
    return total;
}

std::expected<void, std::string> CancelToken::check() const {
    if (is_cancelled()) return std::unexpected(std::string(cancelled_sentence));
    if (owner_ == std::thread::id{} || owner_ != std::this_thread::get_id()) return {};
    if (!callback_ || !callback_()) return {};
    cancel();
    return std::unexpected(std::string(cancelled_sentence));
}

void CancelToken::cancel() const {
    // The context first: whoever sees the flag then also sees the context cancelled.
    context_.cancel();
    cancelled_.store(true, std::memory_order_release);
}

}  // namespace tl::kernel
