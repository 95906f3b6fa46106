// Compresses test pages the way the build compresses the real one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

namespace tl::platform::shell {

inline std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(ok ? size : 0);
    return out;
}

}  // namespace tl::platform::shell
