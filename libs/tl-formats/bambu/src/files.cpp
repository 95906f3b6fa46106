/*
 * Loads a whole file into memory up to a size cap and reports failure as the system's own error
 * text. The reader opens the path, refuses anything but a regular file, then reads until end of
 * file or one byte past the cap. One shared reader serves the whole process.
 */
#include "tl-formats/bambu/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tl::formats::bambu {

std::string system_message(int error) {
    char buffer[256];
    // The GNU strerror_r answers its own pointer, which may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::expected<std::string, std::string> Files::read(const fs::path& path, std::size_t cap) const {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file check
    // then turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_message(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(system_message(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(system_message(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(system_message(EINVAL));
    std::string bytes;
    // One spare byte lets an unchanged file reach end of file without growing the buffer, and lets
    // an oversized one show as filled > cap.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), cap) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > cap) break;
            bytes.resize(std::min(cap + 1, bytes.size() * 2));
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_message(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > cap) return std::unexpected(std::string(over_cap_message));
    bytes.resize(filled);
    return bytes;
}

std::shared_ptr<const Files> real_files() {
    static const auto files = std::make_shared<const Files>();
    return files;
}

}  // namespace tl::formats::bambu
