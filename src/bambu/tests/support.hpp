// Fixture installations for the cache tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tl-formats/bambu-fixture/fixture.hpp"

namespace quillmere::bambu::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qm-bambu-cache-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CountingFiles : public tl::formats::bambu::Files {
  public:
    std::expected<std::string, std::string> read(const fs::path& path,
                                                 std::size_t cap) const override {
        ++reads;
        return Files::read(path, cap);
    }
    mutable std::atomic<int> reads{0};
};

// An installation written into its own folder under `parent`.
inline fs::path install(const fs::path& folder, tl::formats::bambu::fixture::Spec spec = {}) {
    auto written = tl::formats::bambu::fixture::write_installation(folder, spec);
    if (!written) ADD_FAILURE() << written.error();
    return written ? written->program : fs::path();
}

inline tl::formats::bambu::fixture::Spec version(tl::formats::bambu::BambuVersion v) {
    tl::formats::bambu::fixture::Spec spec;
    spec.version = v;
    return spec;
}

}  // namespace quillmere::bambu::testing
