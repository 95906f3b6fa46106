// The file reads of the Bambu Studio readers, behind one small interface so that tests can
// count them or make one fail.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tl::formats::bambu {

namespace fs = std::filesystem;

// Every JSON file of an installation is read whole through this cap.
inline constexpr std::size_t json_file_cap = 8'000'000;
// The system message of a file past the cap, as the application's capped reader words it.
inline constexpr const char* over_cap_message = "File exceeds the model limit.";

class Files {
  public:
    virtual ~Files() = default;
    // The whole regular file when it holds at most `cap` bytes; never reads more than cap + 1.
    // The failure is the system's message ("No such file or directory"), or over_cap_message.
    virtual std::expected<std::string, std::string> read(const fs::path& path,
                                                         std::size_t cap) const;
};

// The process's own reads.
std::shared_ptr<const Files> real_files();

// The operating system's description of an error number.
std::string system_message(int error);

}  // namespace tl::formats::bambu
