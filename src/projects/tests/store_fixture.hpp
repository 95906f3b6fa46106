// A store in a fresh temporary folder, projects written straight to disk, small builds, and a
// file layer that fails the n-th call.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/opening.hpp"
#include "projects/store.hpp"
#include "test-support/scratch.hpp"

namespace quillmere::projects::testing {

inline fs::path fresh_folder(std::string_view what) {
    return qm::testing::scratch_folder("projects-" + std::string(what));
}

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Names in a folder that begin with `prefix` (".saving" files, ".building-" folders).
inline std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) out.push_back(name);
    }
    return out;
}

// Fails call number `fail_at` (counted from 1 over every call) with `error`, or every rename
// with `rename_error` while `renames_failing` is above zero; records the pauses it was asked
// for instead of sleeping.
class FaultyFiles : public FileLayer {
  public:
    mutable std::atomic<int> calls{0};
    int fail_at = 0;
    int error = EIO;
    mutable std::atomic<int> renames_failing{0};
    int rename_error = EBUSY;
    mutable std::vector<long> pauses;
    mutable std::atomic<int> rename_calls{0};

    int open(const char* p, int f, mode_t m) const override { return fail() ? -1 : FileLayer::open(p, f, m); }
    ssize_t read(int fd, void* b, std::size_t n) const override { return fail() ? -1 : FileLayer::read(fd, b, n); }
    ssize_t write(int fd, const void* b, std::size_t n) const override { return fail() ? -1 : FileLayer::write(fd, b, n); }
    int fsync(int fd) const override { return fail() ? -1 : FileLayer::fsync(fd); }
    int close(int fd) const override {
        const bool f = fail();
        FileLayer::close(fd);  // a failing close still gives the descriptor back
        return f ? -1 : 0;
    }
    int rename(const char* a, const char* b) const override {
        ++rename_calls;
        if (fail()) return -1;
        if (renames_failing > 0) {
            --renames_failing;
            errno = rename_error;
            return -1;
        }
        return FileLayer::rename(a, b);
    }
    int unlink(const char* p) const override { return fail() ? -1 : FileLayer::unlink(p); }
    int mkdir(const char* p, mode_t m) const override { return fail() ? -1 : FileLayer::mkdir(p, m); }
    // The writer threads retry their renames side by side: each pause is recorded under the lock.
    void sleep(std::chrono::milliseconds pause) const override {
        const std::lock_guard lock(pauses_mutex_);
        pauses.push_back(pause.count());
    }

  private:
    mutable std::mutex pauses_mutex_;
    bool fail() const {
        if (++calls == fail_at) {
            errno = error;
            return true;
        }
        return false;
    }
};

// A store over a fresh folder, with a clock the test moves.
struct StoreFixture : ::testing::Test {
    fs::path base = fresh_folder("store");
    ProjectStore store = ProjectStore::open(base / "projects").value();
    Instant clock = Instant{} + std::chrono::hours(1);

    StoreFixture() {
        store.now = [this] { return clock; };
    }
    ~StoreFixture() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // A new empty project written to disk.
    Project make_project(std::string name = "Bracket") {
        Project project{};
        project.id = new_identifier();
        project.sessionId = new_identifier();
        project.name = std::move(name);
        fs::create_directories(store.project_folder(project.id) / "revisions");
        EXPECT_TRUE(save_project(store, project).has_value());
        return project;
    }

    fs::path revisions_folder(const Project& p) const { return store.project_folder(p.id) / "revisions"; }
};

// A closed tetrahedron in one region.
inline tl::model::ModelDoc small_model(std::string object_name = "Model") {
    tl::model::Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    auto doc = tl::model::ModelDoc::from_mesh(std::move(mesh));
    doc.objects.front().name = std::move(object_name);
    return doc;
}

inline ModelBuild small_build(std::string title) {
    ModelBuild build;
    build.recipe.version = 3;
    build.recipe.title = std::move(title);
    build.report.engine = "test";
    build.model = small_model();
    return build;
}

}  // namespace quillmere::projects::testing
