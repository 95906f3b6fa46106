// The web view's own processes among this test program's descendants, and their end as a crash
// in the graphics driver ends them: for the tests of what the window does when its page dies.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qm::testing {

// The running WebKitWebProcess descendants of this process (/proc cuts names to 15 letters).
inline std::set<int> web_processes() {
    std::vector<std::pair<int, int>> parent_of;  // (pid, parent)
    std::vector<std::pair<int, std::string>> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || state == 'Z') continue;
        parent_of.emplace_back(std::stoi(name), parent);
        names.emplace_back(std::stoi(name), line.substr(open + 1, close - open - 1));
    }
    std::set<int> ours{static_cast<int>(getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, parent] : parent_of)
            if (ours.count(parent) && ours.insert(pid).second) grew = true;
    }
    std::set<int> out;
    for (const auto& [pid, name] : names)
        if (ours.count(pid) && name.starts_with("WebKitWebProces")) out.insert(pid);
    return out;
}

// Ends every web process with SIGSEGV, the signal of a crash in the graphics driver. JavaScript-
// Core's own handler takes a SIGSEGV that was sent rather than faulted and lets the process run
// on, so one still running after `wait` has been called 50 times is killed outright. `wait` lets
// the caller's main loop run for a moment. Answers the processes ended.
inline std::set<int> crash_web_processes(const std::function<void()>& wait) {
    const std::set<int> killed = web_processes();
    for (int pid : killed) kill(pid, SIGSEGV);
    for (int i = 0; i < 50; ++i) {
        const std::set<int> now = web_processes();
        if (std::none_of(killed.begin(), killed.end(), [&](int p) { return now.count(p) > 0; })) break;
        wait();
    }
    for (int pid : web_processes())
        if (killed.count(pid)) kill(pid, SIGKILL);
    return killed;
}

}  // namespace qm::testing
