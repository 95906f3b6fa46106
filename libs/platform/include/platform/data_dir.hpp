// The application's data folder and the environment it is read from.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tl::platform {

// Reads one environment variable: none when it is not set (an empty value is set).
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
Environment process_environment();
// A fixed environment, for tests.
Environment fixed_environment(std::map<std::string, std::string, std::less<>> values);

// The application identifier; the default data folder is named after it.
inline constexpr std::string_view app_identifier = "com.quillmere.desktop";

// The user's folder for application data: $XDG_DATA_HOME when it is set to an absolute path
// (the base-directory rules ignore a relative one), else $HOME/.local/share. Fails with a
// sentence when neither gives a folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> user_data_home(const Environment& env);

// The data folder: $QUILLMERE_DATA_DIR, else $TINKERLOOM_DATA_DIR, else the user's data folder
// joined with the application identifier. A variable that is set must hold an absolute path,
// else "{name} must be an absolute path."; the later variable is not consulted then. Nothing
// is created here.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_data_dir(const Environment& env);

}  // namespace tl::platform
