// Temporary trees and a counting file layer for the Bambu Studio reader tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tl-formats/bambu-fixture/fixture.hpp"
#include "tl-formats/bambu/install.hpp"
#include "tl-model/model.hpp"

namespace tl::formats::bambu::testing {

namespace fs = std::filesystem;

using fixture::write_file;

// A temporary folder of this library's tests.
class TempDir : public fixture::TempDir {
  public:
    TempDir() : fixture::TempDir("bambu") {}
};

// Counts the reads of preset files (everything below the profiles folder but the colour codes).
class CountingFiles : public Files {
  public:
    std::expected<std::string, std::string> read(const fs::path& path,
                                                 std::size_t cap) const override {
        ++reads;
        return Files::read(path, cap);
    }
    mutable std::atomic<int> reads{0};
};

// A hand-written installation: presets as JSON texts, listed in the order added.
class MiniInstall {
  public:
    explicit MiniInstall(const fs::path& folder) : folder_(folder) {}
    MiniInstall& add(PresetKind kind, const std::string& name, const std::string& json) {
        static const char* dirs[] = {"machine", "machine", "process", "filament"};
        std::string sub = std::string(dirs[int(kind)]) + "/" + std::to_string(count_++) + ".json";
        entries_[int(kind)] += (entries_[int(kind)].empty() ? "" : ",") +
                               std::string(R"({"name":")") + name + R"(","sub_path":")" + sub + "\"}";
        write_file(folder_ / "resources/profiles/BBL" / sub, json);
        return *this;
    }
    std::expected<BambuInstallation, std::string> open(
        std::shared_ptr<const Files> files = real_files(),
        const std::string& version = "02.09.01.00") {
        write_file(folder_ / "bambu-studio", "#!/bin/sh\n");
        write_file(folder_ / "resources/profiles/BBL.json",
                   R"({"version":")" + version + R"(","machine_model_list":[)" + entries_[0] +
                       R"(],"machine_list":[)" + entries_[1] + R"(],"process_list":[)" +
                       entries_[2] + R"(],"filament_list":[)" + entries_[3] + "]}");
        return find_bambu_installation(folder_, std::move(files));
    }

  private:
    fs::path folder_;
    std::string entries_[4];
    int count_ = 0;
};

// A closed box from `low` to `high`: 8 corners, 12 triangles wound outward.
inline tl::model::Mesh box_mesh(tl::model::Vertex low, tl::model::Vertex high) {
    tl::model::Mesh mesh;
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({(i & 1) ? high[0] : low[0], (i & 2) ? high[1] : low[1],
                                 (i & 4) ? high[2] : low[2]});
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

// The default fixture written into a fresh folder.
struct FixtureTree {
    explicit FixtureTree(fixture::Spec spec = {}) {
        auto written = fixture::write_installation(dir.path() / "Bambu Studio", spec);
        if (!written) ADD_FAILURE() << written.error();
        else program = written->program;
        folder = dir.path() / "Bambu Studio";
    }
    BambuInstallation open(std::shared_ptr<const Files> files = real_files()) const {
        auto found = find_bambu_installation(program, std::move(files));
        if (!found) throw std::runtime_error(found.error());
        return *found;
    }
    TempDir dir;
    fs::path folder;
    fs::path program;
};

}  // namespace tl::formats::bambu::testing
