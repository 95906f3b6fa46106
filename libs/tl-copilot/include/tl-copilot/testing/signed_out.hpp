// For tests that run the real Copilot runtime: this process's environment made signed out, with
// the runtime's home, configuration and state in `home` and its unpacked supporting files in
// `cache` (kept between runs, as unpacking them takes a while). Children started afterwards
// inherit it.
#pragma once

#include <stdlib.h>

#include <filesystem>

namespace tl::copilot::testing {

inline void sign_out_environment(const std::filesystem::path& home,
                                 const std::filesystem::path& cache) {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(cache);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".state").c_str(), 1);
    for (const char* token : {"COPILOT_GITHUB_TOKEN", "GH_TOKEN", "GITHUB_TOKEN"})
        ::unsetenv(token);
}

}  // namespace tl::copilot::testing
