// The project store's two heavy paths beside what the disk alone costs, in the same run:
// - a commit of a 26 MB model (encode, three files on three threads, syncs, renames, the
//   project document) beside one plain write and sync of the same model bytes;
// - the project list over 1,000 designs beside reading each project.json raw.
// QM_BENCH_DIR chooses the folder (default: the system's temporary folder).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "projects/listing.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"

namespace {

using namespace quillmere::projects;

fs::path bench_folder(const char* what) {
    const char* base = std::getenv("QM_BENCH_DIR");
    fs::path folder = fs::path(base ? base : fs::temp_directory_path().c_str()) /
                      (std::string("projects-bench-") + what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The largest model document a revision holds: 1,500,000 vertices, 500,000 triangles with
// feature references and paint, about 26 MB encoded.
tl::model::ModelDoc big_model() {
    tl::model::ModelDoc doc = tl::model::ModelDoc::from_mesh({});
    auto& region = doc.regions.front();
    region.mesh.vertices.reserve(1'500'000);
    region.mesh.triangles.reserve(500'000);
    for (std::uint32_t t = 0; t < 500'000; ++t) {
        const float x = static_cast<float>(t % 1000), y = static_cast<float>(t / 1000);
        region.mesh.vertices.push_back({x, y, 0});
        region.mesh.vertices.push_back({x + 1, y, 0});
        region.mesh.vertices.push_back({x, y + 1, 0});
        region.mesh.triangles.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    }
    region.feature_refs.assign(500'000, tl::model::no_index);
    region.paint = std::vector<std::uint16_t>(500'000, tl::model::no_index);
    return doc;
}

Project new_project(const ProjectStore& store, std::string name) {
    Project project{};
    project.id = new_identifier();
    project.sessionId = new_identifier();
    project.name = std::move(name);
    fs::create_directories(store.project_folder(project.id) / "revisions");
    (void)save_project(store, project);
    return project;
}

void commit_26mb(benchmark::State& state) {
    const fs::path folder = bench_folder("commit");
    ProjectStore store = ProjectStore::open(folder).value();
    store.kept_models = 1;  // older models are pruned, so the disk does not fill up
    const Project project = new_project(store, "Big");
    ModelBuild build;
    build.recipe.version = 3;
    build.recipe.title = "Big";
    build.model = big_model();
    const std::size_t bytes = build.model.encode()->size();
    for (auto _ : state) {
        state.PauseTiming();  // the caller hands its build over; copying it is the bench's own cost
        ModelBuild handed = build;
        state.ResumeTiming();
        const Project current = load_history(store, project.id).value();
        auto start = check_edit_allowed(store, project.id, current.epoch).value();
        auto committed = commit_revision(store, {.ticket = start.ticket, .build = std::move(handed),
                                                 .info = new_revision_info(RevisionSource::Editor, "x", 1),
                                                 .lines = {}, .coalescing_key = std::nullopt,
                                                 .cost = std::nullopt});
        if (!committed) state.SkipWithError(committed.error().c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["model_bytes"] = static_cast<double>(bytes);
    fs::remove_all(folder);
}

// The anchor: the already encoded model bytes replaced durably by hand, the least any
// crash-safe store must do: a new file written and synced, renamed over the old one, the
// folder synced.
void plain_write_26mb(benchmark::State& state) {
    const fs::path folder = bench_folder("plain");
    const auto encoded = big_model().encode().value();
    const fs::path path = folder / "model.bin";
    const fs::path temporary = folder / ".model.bin.new";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        std::size_t done = 0;
        while (done < encoded.size()) {
            const ssize_t put = ::write(fd, encoded.data() + done, encoded.size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), path.c_str());
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(encoded.size()));
    fs::remove_all(folder);
}

// 1,000 designs, each with 12 revisions, 20 conversation lines and their history (about 5 KB
// of project.json).
struct Designs {
    fs::path folder = bench_folder("list");
    ProjectStore store = ProjectStore::open(folder).value();
    Designs() {
        for (int i = 0; i < 1000; ++i) {
            Project project = new_project(store, "Design " + std::to_string(i));
            for (int r = 0; r < 12; ++r) {
                project.revisions.push_back(new_identifier());
                project.history.push_back(new_revision_info(RevisionSource::Editor, "Change " + std::to_string(r), 1'700'000'000 + r));
            }
            project.cursor = 12;
            project.epoch = 12;
            for (int l = 0; l < 20; ++l) append_line(project, {l % 2 ? "assistant" : "user", std::string(120, 'w'), {}});
            (void)save_project(store, project);
        }
    }
    ~Designs() { fs::remove_all(folder); }
};

Designs& designs() {
    static Designs d;
    return d;
}

void list_projects_1000(benchmark::State& state) {
    const ProjectStore& store = designs().store;
    std::size_t count = 0;
    for (auto _ : state) {
        auto list = list_projects_in_store(store);
        count = list->size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["designs"] = static_cast<double>(count);
}

// The anchor: list the folder and read each project.json whole, without parsing.
void read_project_files_1000(benchmark::State& state) {
    const ProjectStore& store = designs().store;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& entry : fs::directory_iterator(store.root)) {
            const int fd = ::open((entry.path() / "project.json").c_str(), O_RDONLY);
            char buffer[1 << 16];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes += static_cast<std::size_t>(got);
            ::close(fd);
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(commit_26mb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_write_26mb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(list_projects_1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_project_files_1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
