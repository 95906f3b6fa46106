#pragma once
// Scratch folders for tests. Each has a name of its own under the test temporary folder and is
// removed with all in it when the test program ends, so that runs leave nothing behind; a test
// that wants its folder gone sooner removes it itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm::testing {

namespace detail {

class ScratchFolders {
  public:
    ~ScratchFolders() {
        // A forked child that exits normally (a death test, a crash test's writer) runs this
        // too: only the program that made the folders removes them.
        if (::getpid() != owner_) return;
        std::error_code ignored;
        for (const auto& folder : folders_) std::filesystem::remove_all(folder, ignored);
    }
    void keep(std::filesystem::path folder) {
        std::lock_guard lock(mutex_);
        folders_.push_back(std::move(folder));
    }

  private:
    const pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
};

inline ScratchFolders& scratch_folders() {
    static ScratchFolders folders;
    return folders;
}

}  // namespace detail

// "{prefix}-XXXXXX", created empty.
inline std::filesystem::path scratch_folder(std::string_view prefix) {
    auto& registry = detail::scratch_folders();  // made first, so it outlives every caller
    std::string name = (std::filesystem::path(::testing::TempDir()) / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder from " + name);
    registry.keep(name);
    return name;
}

}  // namespace qm::testing
