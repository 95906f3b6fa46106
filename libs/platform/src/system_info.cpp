#include "platform/system_info.hpp"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace tl::platform {

std::optional<std::string> os_release_value(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
            line[key.size()] != '=')
            continue;
        std::string raw = line.substr(key.size() + 1);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
            raw.pop_back();
        if (raw.empty() || (raw[0] != '"' && raw[0] != '\'')) return raw;
        char quote = raw[0];
        std::string value;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == quote) {
                if (i + 1 != raw.size()) return std::nullopt;  // text after the closing quote
                return value;
            }
            if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
                char next = raw[i + 1];
                if (next == '"' || next == '\\' || next == '$' || next == '`') {
                    value.push_back(next);
                    ++i;
                    continue;
                }
            }
            value.push_back(c);
        }
        return std::nullopt;  // no closing quote
    }
    return std::nullopt;
}

std::optional<std::string> os_pretty_name(const std::filesystem::path& os_release) {
    std::ifstream in(os_release);
    if (!in && os_release == "/etc/os-release") in.open("/usr/lib/os-release");
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        if (auto name = os_release_value(text.str(), "PRETTY_NAME"); name && !name->empty())
            return name;
    }
    utsname u{};
    if (::uname(&u) == 0 && u.sysname[0]) return std::string(u.sysname) + " " + u.release;
    return std::nullopt;
}

std::optional<std::string> webkit_version() {
    // Asked of the library at run time: the installed version, not the one built against.
    // Loading it runs GLib's and WebKit's initialisers, which leave per-thread destructors
    // behind; the library must therefore stay loaded (RTLD_NODELETE), or the next thread that
    // ends calls into unmapped code.
    void* lib = ::dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return std::nullopt;
    using Part = unsigned (*)();
    auto major = reinterpret_cast<Part>(::dlsym(lib, "webkit_get_major_version"));
    auto minor = reinterpret_cast<Part>(::dlsym(lib, "webkit_get_minor_version"));
    auto micro = reinterpret_cast<Part>(::dlsym(lib, "webkit_get_micro_version"));
    std::optional<std::string> version;
    if (major && minor && micro)
        version =
            std::to_string(major()) + "." + std::to_string(minor()) + "." + std::to_string(micro());
    ::dlclose(lib);
    return version;
}

}  // namespace tl::platform
