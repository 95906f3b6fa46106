// import-phases FILE... [--threads N]: each file imported as the import command imports it,
// phase by phase, one JSON line per file with the seconds of each phase, the triangle counts
// read and built and a digest of the repaired meshes, so that bench/imports/large-import can
// time it beside a slicer's load.
#include <tbb/global_control.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "import_phases.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            files.emplace_back(argv[i]);
    }
    if (files.empty() || threads < 0) {
        std::fprintf(stderr, "usage: import-phases FILE... [--threads N]\n");
        return 2;
    }
    std::unique_ptr<tbb::global_control> cap;
    if (threads > 0)
        cap = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    threads);
    const fs::path scratch =
        fs::temp_directory_path() / ("import-phases-" + std::to_string(std::random_device{}()));
    fs::create_directories(scratch);
    auto store = quillmere::projects::ProjectStore::open(scratch / "projects");
    tl::runtime::Runtime runtime;
    int status = 0;
    for (const fs::path& file : files) {
        auto phases = quillmere::bench::import_phases(file, *store, runtime);
        if (!phases) {
            std::fprintf(stderr, "import-phases: %s: %s\n", file.c_str(), phases.error().c_str());
            status = 1;
            continue;
        }
        std::printf(
            "{\"file\":\"%s\",\"read\":%.3f,\"select\":%.3f,\"prepare\":%.3f,\"store\":%.3f,"
            "\"build\":%.3f,\"triangles_read\":%llu,\"triangles_built\":%llu,"
            "\"digest\":\"%016llx\"}\n",
            file.filename().c_str(), phases->read, phases->select, phases->prepare, phases->store,
            phases->build, static_cast<unsigned long long>(phases->triangles_read),
            static_cast<unsigned long long>(phases->triangles_built),
            static_cast<unsigned long long>(phases->digest));
        std::fflush(stdout);
    }
    fs::remove_all(scratch);
    return status;
}
