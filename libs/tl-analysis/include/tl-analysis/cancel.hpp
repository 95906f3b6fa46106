#pragma once

#include <functional>

namespace tl::analysis {

// Asked on the calling thread between chunks of work; answering true stops the pass with
// "Analysis cancelled.". An empty function never stops.
using CancelCheck = std::function<bool()>;

inline constexpr const char* cancelled_sentence = "Analysis cancelled.";

// Whether the check is there and answers stop.
inline bool asks_to_stop(const CancelCheck& cancel) {
    return cancel && cancel();
}

}  // namespace tl::analysis
