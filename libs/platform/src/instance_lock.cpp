/*
 * Lets one holder at a time own a lock file, through a non-blocking flock tied to an open
 * descriptor.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tl::platform {

std::expected<InstanceLock, std::string> InstanceLock::acquire(const std::filesystem::path& file) {
    // O_CLOEXEC keeps programs started later from inheriting the descriptor and with it the lock;
    // O_NOFOLLOW refuses a symbolic link as the file.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved because close may overwrite errno.
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::unexpected(std::string(already_open_message));
        return std::unexpected(std::string(std::strerror(error)));
    }
    return InstanceLock(fd);
}

// -1 marks the moved-from object as holding nothing, so its destructor closes nothing.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    // Closing releases the lock; the file itself stays.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tl::platform
