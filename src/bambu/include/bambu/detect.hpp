// The detection behind `bambu_install`, and the refresh that warms the preset caches after it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "bambu/cache.hpp"
#include "records/replies.hpp"

namespace quillmere::bambu {

// The status of the program at `executable` (none: no path stored). Never fails; blocking, with
// the cache locked while the installation and the printer catalogue are read.
records::BambuStatus detect_bambu_studio(BambuCache& cache,
                                         const std::optional<fs::path>& executable);

// Lists the first printer's processes and filaments on a private pool of `threads` threads at
// background priority, outside the cache lock, and drops the results: what stays are the filled
// preset caches. Reports nothing.
void refresh_bambu_install(BambuCache& cache, const fs::path& executable, std::size_t threads);

// The refresh's thread count: half the machine's parallelism, 2 when it is unknown.
std::size_t refresh_thread_count();

// Runs `work` in a oneTBB arena of `threads` threads (at least 1) whose every thread is in the
// background mode while it works there and back at its own priority afterwards.
void run_in_background_arena(std::size_t threads, const std::function<void()>& work);

}  // namespace quillmere::bambu
