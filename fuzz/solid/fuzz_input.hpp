// What the solid engine's fuzz targets share: reading the input bytes and failing loudly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input as a stream of bytes, zeros once it runs out.
struct Reader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

// A broken promise is a crash the fuzzer reports.
inline void require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace fuzz
