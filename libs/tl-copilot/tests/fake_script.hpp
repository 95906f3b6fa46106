// A scripted fake runtime's table and log in a folder of their own, for tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It has to stay at global scope: inside the
// namespace it would name a different variable.
extern char** environ;

namespace tl::copilot::testing {

struct FakeScript {
    std::filesystem::path dir;

    explicit FakeScript(const std::string& spawns_json) {
        // Shared by all instances in the process; with the process id it keeps folder names apart,
        // so the first fake of process 412 gets "qm-copilot-fake-412-0".
        static std::atomic<int> counter{0};
        dir = std::filesystem::temp_directory_path() /
              ("qm-copilot-fake-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the script is written out
        // before the constructor returns. `spawns_json` goes in unescaped and must itself be JSON.
        std::ofstream(dir / "script.json") << R"({"spawns": )" << spawns_json << "}";
    }
    ~FakeScript() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path script() const { return dir / "script.json"; }
    std::filesystem::path log() const { return dir / "log"; }

    // This process's environment with the fake's two variables.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("QM_FAKE_COPILOT_SCRIPT=" + script().string());
        env.push_back("QM_FAKE_COPILOT_LOG=" + log().string());
        return env;
    }
    std::vector<std::string> log_lines() const {
        // A log that does not exist yet reads as no lines.
        std::ifstream in(log());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& line : log_lines()) n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

}  // namespace tl::copilot::testing
