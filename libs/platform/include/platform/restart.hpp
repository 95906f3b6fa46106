// Starting the program again in place of the running one, as after an update.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace tl::platform {

// Replaces the running program with a fresh start of the same executable (/proc/self/exe)
// with `args` after the program's name. Every descriptor the program holds is close-on-exec,
// the instance lock included, so the new start finds the lock free. Returns only on failure,
// with the system's text.
[[nodiscard]] std::expected<void, std::string> restart_program(const std::vector<std::string>& args);

// The same with another executable: an installed update starts from the file that replaced
// the running one (whose /proc/self/exe may point into the old image).
[[nodiscard]] std::expected<void, std::string> restart_program_at(const std::string& executable,
                                                    const std::vector<std::string>& args);

}  // namespace tl::platform
