// Running the outside programs some tests hold our output against, in a scratch folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tl::formats::testing {

class Scratch {
public:
    Scratch() {
        // mkdtemp replaces the six trailing X's in the string itself, so it needs a writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-formats-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        dir_ = pattern;
    }
    // Deletes the folder with all its contents, so paths made with operator/ are good only while
    // the object lives.
    ~Scratch() { std::filesystem::remove_all(dir_); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

inline bool have(const std::string& program) {
    // The shell does the lookup, so its builtins count as present too.
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` in `dir`; its exit status, with its output kept in `output`.
inline int run(const std::filesystem::path& dir, const std::string& command, std::string* output = nullptr) {
    const std::string log = (dir / ".log").string();
    // The parentheses let the redirection cover a command made of several parts, and the cd stays
    // in the child shell. Each run overwrites the log of the one before.
    const int rc = std::system(("cd '" + dir.string() + "' && (" + command + ") >'" + log + "' 2>&1").c_str());
    if (output) {
        std::ifstream in(log);
        output->assign(std::istreambuf_iterator<char>(in), {});
    }
    // -1 stands for a shell that didn't exit normally or a system() call that failed.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace tl::formats::testing
