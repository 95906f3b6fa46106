// What the "about" screen says of the system: the operating system and the web view's engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tl::platform {

// The operating system's readable name: PRETTY_NAME of os-release(5) (`os_release`, else
// /usr/lib/os-release when the default file is missing), else the kernel's name and release
// from uname ("Linux 6.1.0-18-amd64"); none when neither answers.
std::optional<std::string> os_pretty_name(
    const std::filesystem::path& os_release = "/etc/os-release");

// The value of `key` in os-release text: unquoted, single- or double-quoted (with \", \\, \$
// and \` escapes in double quotes); none when the key is missing or its value malformed.
std::optional<std::string> os_release_value(const std::string& text, const std::string& key);

// The value of one registry value name in what `reg query` printed: the first line whose first
// blank-separated token is `name` exactly and whose second begins with "REG_" gives the rest of
// its tokens joined by single blanks (empty when there are none); none when no line matches.
std::optional<std::string> registry_value(std::string_view output, std::string_view name);

// The Windows version line from the output of `reg query` on the CurrentVersion key, such as
// "Windows 11 Pro 23H2 (build 22631.4317)"; "Windows (version unknown)" without output (the
// program could not be started) or without a decimal CurrentBuild. Bytes that are not UTF-8 are
// replaced by U+FFFD.
std::string windows_version_text(std::optional<std::string_view> reg_output);
inline constexpr std::string_view unknown_windows_version = "Windows (version unknown)";

// The version of the WebKitGTK library the web view runs on ("2.44.2"), asked of the library
// itself; none when it is not installed.
std::optional<std::string> webkit_version();

}  // namespace tl::platform
