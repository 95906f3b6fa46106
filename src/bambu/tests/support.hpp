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

using tl::formats::bambu::fixture::write_file;

// A temporary folder of this library's tests.
class TempDir : public tl::formats::bambu::fixture::TempDir {
  public:
    TempDir() : tl::formats::bambu::fixture::TempDir("bambu-cache") {}
};

// Reads real files through the base class and counts the attempts, so a test can show that a
// request was answered from the cache.
class CountingFiles : public tl::formats::bambu::Files {
  public:
    std::expected<std::string, std::string> read(const fs::path& path,
                                                 std::size_t cap) const override {
        // Counted before the read, so failed reads count too.
        ++reads;
        return Files::read(path, cap);
    }
    // Mutable because read() is const, and atomic so that reads from several threads are counted
    // correctly.
    mutable std::atomic<int> reads{0};
};

// An installation written into its own folder under `parent`.
inline fs::path install(const fs::path& folder, tl::formats::bambu::fixture::Spec spec = {}) {
    auto written = tl::formats::bambu::fixture::write_installation(folder, spec);
    // ADD_FAILURE marks the test as failed but lets it go on, and unlike the ASSERT macros it may
    // be used in a function that returns a value. The caller then receives an empty path.
    if (!written) ADD_FAILURE() << written.error();
    return written ? written->program : fs::path();
}

inline tl::formats::bambu::fixture::Spec version(tl::formats::bambu::BambuVersion v) {
    tl::formats::bambu::fixture::Spec spec;
    spec.version = v;
    return spec;
}

}  // namespace quillmere::bambu::testing
