// The single-instance lock: an exclusive, non-waiting lock on a file in the data folder, held
// for the life of the process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tl::platform {

// The answer when another process holds the lock.
inline constexpr const char* already_open_message = "Quillmere is already open for this user.";

class InstanceLock {
  public:
    // Opens `file` for reading and writing (creating it when missing) and locks it exclusively
    // without waiting. Fails with `already_open_message` when another holder has it, and with
    // the system's text for any other failure (opening, or a file system that cannot lock).
    // The descriptor is closed on exec, so programs the application starts do not keep the
    // lock alive.
    [[nodiscard]] static std::expected<InstanceLock, std::string> acquire(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Closing the file releases the lock.
    ~InstanceLock();

    int descriptor() const { return fd_; }

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tl::platform
