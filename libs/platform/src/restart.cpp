/*
 * Replaces the running process with a fresh start of its own executable or of a given one; on
 * success neither function returns.
 */
#include "platform/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tl::platform {

std::expected<void, std::string> restart_program(const std::vector<std::string>& args) {
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length < 0) return std::unexpected(std::string(std::strerror(errno)));
    // readlink adds no terminator; the buffer kept one byte back for it.
    self[length] = '\0';
    return restart_program_at(self, args);
}

std::expected<void, std::string> restart_program_at(const std::string& executable,
                                                    const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // execv takes non-const pointers but leaves the strings unchanged; they are borrowed, so the
    // arguments must outlive the call.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    // Reached only when execv failed.
    return std::unexpected(std::string(std::strerror(errno)));
}

}  // namespace tl::platform
