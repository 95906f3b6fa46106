// Asset folders for the model build's tests: a temporary folder removed afterwards, and the
// imported model and outline files the tests' recipes use.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tl-model/model.hpp"

namespace quillmere::geometry::test_support {

// A fresh folder under /tmp, removed with its contents when the value goes.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = "/tmp/qm-geometry-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
        EXPECT_FALSE(path_.empty());
    }
    ~TempFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

  private:
    std::filesystem::path path_;
};

// A one-region model document of a closed tetrahedron with 10 mm legs.
inline std::string tetra_bytes() {
    tl::model::Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    auto encoded = tl::model::ModelDoc::from_mesh(std::move(mesh)).encode();
    EXPECT_TRUE(encoded);
    return encoded ? std::string(encoded->begin(), encoded->end()) : std::string();
}

// "tetra.model" and "square.profile" (a 10 mm square, even-odd) in the folder.
inline void write_test_assets(const TempFolder& folder) {
    folder.write("tetra.model", tetra_bytes());
    folder.write("square.profile",
                 R"({"contours":[[[0,0],[10,0],[10,10],[0,10]]],"fill":"evenodd"})");
}

}  // namespace quillmere::geometry::test_support
