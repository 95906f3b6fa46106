/*
 * Finds the copilot program: first beside this executable, located through /proc/self/exe, then at
 * the path built in as QM_COPILOT_PROGRAM. Builds with QM_AUTOMATION look at an environment
 * override before both, and an override that cannot be run is an error, not a reason to search on.
 */
#include "tl-copilot/install.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tl::copilot {

namespace fs = std::filesystem;

namespace {
std::expected<fs::path, std::string> runnable(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::unexpected("the program " + path.string() + " is missing");
    if (::access(path.c_str(), X_OK) != 0) return std::unexpected("the program " + path.string() + " cannot be run");
    return path;
}
}  // namespace

std::expected<fs::path, std::string> installed_program() {
#ifdef QM_AUTOMATION
    if (const char* fake = std::getenv("QM_TEST_COPILOT_PROGRAM"); fake && *fake) return runnable(fake);
#endif
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path beside = self.parent_path() / "copilot";
        if (runnable(beside)) return beside;
    }
    return runnable(QM_COPILOT_PROGRAM);
}

}  // namespace tl::copilot
