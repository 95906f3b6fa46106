/*
 * Finds an external program's executable, under the ProgramFiles folder on Windows and elsewhere
 * at the path an environment variable names; none when the variable is unset, the path is relative
 * off Windows, or no regular file is there.
 */
#include "platform/bambu_studio.hpp"

#include <filesystem>
#include <system_error>

namespace tl::platform {

namespace fs = std::filesystem;

std::optional<std::string> default_bambu_studio(const Environment& env) {
#ifdef _WIN32
    auto folder = env("ProgramFiles");
    if (!folder) return std::nullopt;
    fs::path candidate = fs::path(*folder) / "Bambu Studio" / "bambu-studio.exe";
#else
    auto named = env("QUILLMERE_BAMBU_STUDIO");
    if (!named) return std::nullopt;
    fs::path candidate(*named);
    if (!candidate.is_absolute()) return std::nullopt;
#endif
    // With the error code, an unreadable path gives none instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
    return candidate.string();
}

}  // namespace tl::platform
