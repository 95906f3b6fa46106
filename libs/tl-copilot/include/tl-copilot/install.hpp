// Where the Copilot command-line program is. A release ships it, unmodified, beside the
// application's executable; dev and test builds name it with the CMake option
// QM_COPILOT_PROGRAM; test builds (QM_AUTOMATION) let QM_TEST_COPILOT_PROGRAM put a scripted
// fake in its place. COPILOT_CLI_PATH plays no part.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tl::copilot {

// The program's path when it is present and runnable; else why not.
std::expected<std::filesystem::path, std::string> installed_program();

}  // namespace tl::copilot
