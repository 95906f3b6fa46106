// What the "about" screen says of the system: the operating system and the web view's engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tl::platform {

// The operating system's readable name: PRETTY_NAME of os-release(5) (`os_release`, else
// /usr/lib/os-release when the default file is missing), else the kernel's name and release
// from uname ("Linux 6.1.0-18-amd64"); none when neither answers.
std::optional<std::string> os_pretty_name(
    const std::filesystem::path& os_release = "/etc/os-release");

// The value of `key` in os-release text: unquoted, single- or double-quoted (with \", \\, \$
// and \` escapes in double quotes); none when the key is missing or its value malformed.
std::optional<std::string> os_release_value(const std::string& text, const std::string& key);

// The version of the WebKitGTK library the web view runs on ("2.44.2"), asked of the library
// itself; none when it is not installed.
std::optional<std::string> webkit_version();

}  // namespace tl::platform
