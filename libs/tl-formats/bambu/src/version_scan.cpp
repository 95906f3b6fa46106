// The program's version from its fixed-version record, scanned in chunks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tl-formats/bambu/install.hpp"

namespace tl::formats::bambu {

namespace {

constexpr unsigned char signature[8] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00};
constexpr std::size_t record_bytes = 16;
// A match needs 8 bytes and its record 16; keeping 15 bytes of the previous chunk finds every
// match and record that straddles a chunk boundary.
constexpr std::size_t overlap = record_bytes - 1;

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

std::expected<std::optional<BambuVersion>, std::string> scan_version_resource(
    const fs::path& program, std::size_t chunk_size) {
    if (chunk_size < record_bytes) chunk_size = record_bytes;
    int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_message(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    std::vector<unsigned char> buffer(overlap + chunk_size);
    std::size_t kept = 0;                      // bytes carried over at the front
    std::optional<std::size_t> match;          // the first match's place in the buffer
    for (;;) {
        std::size_t filled = kept;
        bool end = false;
        while (filled < buffer.size()) {
            ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(system_message(errno));
            }
            if (got == 0) {
                end = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (!match) {
            for (std::size_t i = 0; i + sizeof signature <= filled; ++i) {
                if (buffer[i] == signature[0] &&
                    std::memcmp(&buffer[i], signature, sizeof signature) == 0) {
                    match = i;
                    break;
                }
            }
        }
        if (match && *match + record_bytes <= filled) {
            const unsigned char* record = &buffer[*match];
            std::uint32_t ms = le32(record + 8), ls = le32(record + 12);
            return BambuVersion{static_cast<std::uint16_t>(ms >> 16),
                                static_cast<std::uint16_t>(ms & 0xFFFF),
                                static_cast<std::uint16_t>(ls >> 16),
                                static_cast<std::uint16_t>(ls & 0xFFFF)};
        }
        if (end) return std::nullopt;
        // Carry the tail: from the match when there is one (its record is incomplete), else the
        // last 15 bytes.
        std::size_t from = match ? *match : filled - std::min(filled, overlap);
        kept = filled - from;
        std::memmove(buffer.data(), buffer.data() + from, kept);
        if (match) match = 0;
    }
}

}  // namespace tl::formats::bambu
