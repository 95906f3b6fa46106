/*
 * Fills buffers with random bytes from the kernel and builds version 4 UUID text from sixteen of
 * them.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tl::platform {

void random_bytes(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // The kernel may return fewer bytes than asked, so each pass requests only the rest.
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Only a kernel without getrandom fails here: an internal fault, not the user's.
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
}

std::string new_uuid_v4() {
    std::array<std::byte, 16> b;
    random_bytes(b);
    // Keeps the low four bits and forces the high ones: 0xAB becomes 0x4B.
    b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
    b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        auto v = std::to_integer<unsigned>(b[i]);
        text.push_back(hex[v >> 4]);
        text.push_back(hex[v & 0xF]);
    }
    return text;
}

}  // namespace tl::platform
