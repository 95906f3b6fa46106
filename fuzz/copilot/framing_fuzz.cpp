// The runtime's byte stream, cut into pieces of the sizes the first byte picks: the reader
// never buffers much past its caps, never takes more body bytes than it was fed, and stays
// broken once it has answered an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tl-copilot/framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const tl::copilot::FrameLimits limits{256, 1024};
    tl::copilot::FrameReader reader(limits);
    std::size_t fed = 0, taken = 0;
    bool broken = false;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        auto part = input.substr(at, piece);
        reader.feed(part);
        fed += part.size();
        for (;;) {
            auto next = reader.next();
            if (!next) {
                broken = true;
                break;
            }
            if (broken) std::abort();  // an error must repeat
            if (!*next) break;
            if ((*next)->size() > limits.max_body_bytes) std::abort();
            taken += (*next)->size();
        }
        if (broken) break;
        if (taken > fed) std::abort();
        if (reader.buffered() > limits.max_header_bytes + limits.max_body_bytes + piece) std::abort();
    }
    if (broken && reader.next()) std::abort();
    return 0;
}
