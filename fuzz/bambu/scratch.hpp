// A scratch installation folder for the fuzz targets, made once per process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bambu_fuzz {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a mutable
        // string. The unique result keeps parallel processes apart.
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-bambu-fuzz-XXXXXX").string();
        std::filesystem::path made = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(made / "resources/profiles/BBL");
        std::ofstream(made / "bambu-studio") << "";
        return made;
    }();
    return folder;
}

// The folder must already exist. The temporary stream closes before the function returns, so a
// reader called next sees the whole input, with nothing left from a longer one.
inline void write(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace bambu_fuzz
