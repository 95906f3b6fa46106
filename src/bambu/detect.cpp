#include "bambu/detect.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include "platform/thread_priority.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace quillmere::bambu {

namespace fb = tl::formats::bambu;

namespace {

bool names_a_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

records::BambuStatus not_installed() {
    records::BambuStatus status;
    status.problem = not_installed_sentence();
    return status;
}

// Lowers each thread as it joins the arena and restores it as it leaves.
class BackgroundObserver final : public tbb::task_scheduler_observer {
  public:
    explicit BackgroundObserver(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {
        observe(true);
    }
    ~BackgroundObserver() override { observe(false); }

    // Threads that entered and have not left yet. A thread still inside when the observer is
    // switched off would never be told to leave, and would keep the lowered priority in the
    // shared pool; so the arena's user waits for this to fall to 0 first.
    int inside() const { return inside_.load(); }

    void on_scheduler_entry(bool) override {
        ++inside_;
        // A thread told twice keeps what it ran at before the first time.
        if (saved()) return;
        auto before = tl::platform::enter_background_mode();
        if (before) saved() = *before;
    }
    void on_scheduler_exit(bool) override {
        // Counted out only once its priority is back: the arena's user stops waiting then, and
        // the thread may serve the shared pool at once.
        if (auto& before = saved()) {
            if (auto restored = tl::platform::leave_background_mode(*before); !restored)
                fmt::print(stderr, "Quillmere: a refresh thread keeps its background priority: {}\n",
                           restored.error());
            before.reset();
        }
        --inside_;
    }

  private:
    std::atomic<int> inside_{0};
    static std::optional<tl::platform::ThreadPriority>& saved() {
        thread_local std::optional<tl::platform::ThreadPriority> before;
        return before;
    }
};

}  // namespace

records::BambuStatus detect_bambu_studio(BambuCache& cache,
                                         const std::optional<fs::path>& executable) {
    if (!executable || !names_a_file(*executable)) return not_installed();
    records::BambuStatus status;
    status.installed = true;
    status.path = executable->string();

    fb::BambuVersion version;
    std::vector<records::PrinterSummary> printers;
    {
        auto locked = cache.lock();
        auto entry = cache.entry_for(locked, *executable);
        if (!entry) {
            status.problem = entry.error();
            return status;
        }
        version = (*entry)->installation.version();
        if (version.major >= 2) {
            auto list = catalogue(**entry);
            if (!list) {
                status.problem = list.error();
                return status;
            }
            printers = **list;
        }
    }
    status.version = version.text();
    status.mixing = std::tuple(version.major, version.minor, version.patch) >= std::tuple(2, 9, 1);
    if (version.major < 2) {
        status.mixing = false;
        status.problem = fmt::format(
            "Bambu Studio {} is too old for projects; update it to make them.", version.text());
    }
    status.projects = version.major >= 2 && !printers.empty();
    status.printers = std::move(printers);
    return status;
}

std::size_t refresh_thread_count() {
    unsigned parallelism = std::thread::hardware_concurrency();
    return parallelism == 0 ? 2 : parallelism / 2;
}

// A new thread takes its maker's niceness, and the shared pool makes its workers on demand,
// from whichever thread asks: a worker lowered in the arena would make workers that stay
// lowered for good. So every worker of the pool is made first, by tasks that wait (briefly) for
// one another until each has a thread.
void start_every_worker() {
    const int wanted = tbb::this_task_arena::max_concurrency();
    std::atomic<int> started{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    tbb::parallel_for(0, wanted, 1, [&](int) {
        ++started;
        while (started.load() < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }, tbb::simple_partitioner());
}

void run_in_background_arena(std::size_t threads, const std::function<void()>& work) {
    start_every_worker();
    tbb::task_arena arena(static_cast<int>(std::max<std::size_t>(1, threads)));
    arena.initialize();
    BackgroundObserver observer(arena);
    arena.execute(work);
    // Workers leave an arena without work within moments; past 5 s the pool is stuck elsewhere.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (observer.inside() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void refresh_bambu_install(BambuCache& cache, const fs::path& executable, std::size_t threads) {
    std::optional<std::string> first_printer;
    std::optional<BambuInstallation> installation;
    {
        auto locked = cache.lock();
        auto entry = cache.entry_for(locked, executable);
        if (!entry) return;
        auto list = catalogue(**entry);
        if (!list) return;
        if (!(*list)->empty()) first_printer = (*list)->front().name;
        installation = (*entry)->installation;
    }
    if (!first_printer) return;
    try {
        run_in_background_arena(threads, [&] {
            (void)fb::process_presets(*installation, *first_printer);
            (void)fb::filament_presets(*installation, *first_printer);
        });
    } catch (const std::exception& e) {
        // A pool that can't be built ends the refresh; nothing is reported to the page.
        fmt::print(stderr, "Quillmere: the Bambu Studio refresh stopped: {}\n", e.what());
    }
}

}  // namespace quillmere::bambu
