// The Boolean benchmark cases one at a time, with the anchor engine's command line and output,
// so that bench/solid/compare-anchor can alternate the two binaries:
//
//     solid-cases CASE [--threads N] [--runs R] [--retain]
//
// Each run is timed from the first construction to the exported mesh (`to_mesh`), nothing
// else; one JSON line per run. `--threads` caps oneTBB, `--retain` keeps freed memory for reuse
// (`retain_freed_memory`, the malloc settings the anchor applies with the same flag). Each line
// also carries a digest of the exported mesh, so that runs at different thread counts can be
// checked to give the same mesh.
#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "cases.hpp"
#include "tl-solid/memory.hpp"

namespace {

using namespace tl::solid;

int usage() {
    std::fprintf(stderr, "usage: solid-cases CASE [--threads N] [--runs R] [--retain]\ncases:");
    for (const auto& c : bench::kCases)
        std::fprintf(stderr, " %.*s", int(c.name.size()), c.name.data());
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    int threads = 0, runs = 2;
    bool retain = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--retain")
            retain = true;
        else
            return usage();
    }
    const bench::Case* chosen = nullptr;
    for (const auto& c : bench::kCases)
        if (c.name == name) chosen = &c;
    if (!chosen || runs < 1 || threads < 0) return usage();
    if (retain) retain_freed_memory();
    std::unique_ptr<tbb::global_control> cap;
    if (threads > 0)
        cap = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    threads);
    for (int run = 1; run <= runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const Solid solid = chosen->make();
        const Mesh64 mesh = solid.to_mesh();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bench::MeshFigures figures = bench::mesh_figures(mesh);
        std::printf(
            "{\"engine\":\"tl-solid\",\"case\":\"%.*s\",\"run\":%d,\"threads\":%d,\"seconds\":%.6f,"
            "\"tris\":%zu,\"volume\":%.10g,\"genus\":%ld,\"status\":%d,\"digest\":\"%016llx\"}\n",
            int(name.size()), name.data(), run, threads, seconds, mesh.num_tri(), figures.volume,
            figures.genus, static_cast<int>(solid.status()),
            static_cast<unsigned long long>(figures.digest));
        std::fflush(stdout);
    }
    return 0;
}
