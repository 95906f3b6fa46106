/*
 * Works out the folder for the program's data from environment variables. Lookups go through an
 * Environment function, backed by the process or by a fixed map, so the path rules don't depend on
 * the real environment. The paths are only computed, neither created nor checked on disk.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>

namespace tl::platform {

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view doesn't promise. A variable set to
        // nothing gives an empty string, not none.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

Environment fixed_environment(std::map<std::string, std::string, std::less<>> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

std::expected<std::filesystem::path, std::string> user_data_home(const Environment& env) {
    // A relative or empty value is passed over as if unset, so HOME gets its turn.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg);
    if (auto home = env("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".local" / "share";
    return std::unexpected(std::string(
        "The user's data folder can't be found: neither XDG_DATA_HOME nor HOME names one."));
}

std::expected<std::filesystem::path, std::string> resolve_data_dir(const Environment& env) {
    // The first name that is set decides: a relative or empty value is an error and does not fall
    // through to the next name.
    for (std::string_view name : {"QUILLMERE_DATA_DIR", "TINKERLOOM_DATA_DIR"}) {
        auto value = env(name);
        if (!value) continue;
        std::filesystem::path dir(*value);
        if (!dir.is_absolute())
            return std::unexpected(std::string(name) + " must be an absolute path.");
        return dir;
    }
    auto home = user_data_home(env);
    if (!home) return std::unexpected(home.error());
    // Only this default gets app_identifier appended; an override is used as given.
    return *home / std::string(app_identifier);
}

}  // namespace tl::platform
