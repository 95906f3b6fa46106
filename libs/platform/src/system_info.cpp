/*
 * Builds short version texts for the operating system and the installed WebKitGTK. The Windows
 * text is made purely from captured registry query output: registry_value picks out one value at a
 * time and windows_version_text joins them. The Linux text comes from an os-release file, with the
 * kernel's name and release as the fallback. Parsing is kept apart from file and system access, so
 * the text functions work on plain strings. Missing or malformed input gives nullopt or the
 * unknown-version text, not an exception of their own.
 */
#include "platform/system_info.hpp"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "tl-base/text.hpp"

namespace tl::platform {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// The returned views point into `line`, so its text must outlive them. Runs of blanks produce no
// empty tokens.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !is_blank(line[end])) ++end;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// An unsigned 32-bit number in `base` with at most one leading "+": no other sign, no blanks,
// nothing after the digits, no overflow.
std::optional<std::uint32_t> read_u32(std::string_view text, int base) {
    // from_chars accepts no "+", so one is removed here; a second sign, as in "+-5", is refused
    // below.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Both checks are needed: ec reports overflow such as 4294967296 in base 10, while "123x"
    // parses without an error and is caught by `end` stopping short.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Returns the data of the first line shaped as name, REG_ type, data. The name is matched by exact
// case. A value without data gives an empty string, which callers can tell from nullopt for no
// such line.
std::optional<std::string> registry_value(std::string_view output, std::string_view name) {
    std::size_t at = 0;
    // `at` may equal the size, which reads one last empty line; after that it is size + 1 and the
    // loop ends, so substr never starts out of range.
    while (at <= output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto words = tokens(line);
        if (words.size() < 2 || words[0] != name || !words[1].starts_with("REG_")) continue;
        std::string value;
        for (std::size_t i = 2; i < words.size(); ++i) {
            // Data of several words is joined with single spaces, so the original spacing is not
            // kept.
            if (i > 2) value += ' ';
            value += words[i];
        }
        return value;
    }
    return std::nullopt;
}

// The build number is the one required part. For example, CurrentBuild 22631, EditionID
// Professional, DisplayVersion 23H2 and UBR 0xed6 give "Windows 11 Pro 23H2 (build 22631.3798)".
std::string windows_version_text(std::optional<std::string_view> reg_output) {
    if (!reg_output) return std::string(unknown_windows_version);
    const std::string output = tl::text::from_utf8_lossy(*reg_output);
    auto build_text = registry_value(output, "CurrentBuild");
    auto build = build_text ? read_u32(*build_text, 10) : std::nullopt;
    if (!build) return std::string(unknown_windows_version);
    // The major version is derived from the build: 22000 and up is Windows 11, and 21999 still
    // reads as Windows 10.
    std::string line = *build >= 22000 ? "Windows 11" : "Windows 10";
    if (auto edition = registry_value(output, "EditionID"); edition && !edition->empty()) {
        if (*edition == "Core")
            line += " Home";
        else if (*edition == "Professional")
            line += " Pro";
        else
            line += " " + *edition;
    }
    if (auto display = registry_value(output, "DisplayVersion"); display && !display->empty())
        line += " " + *display;
    std::optional<std::uint32_t> revision;
    if (auto ubr = registry_value(output, "UBR")) {
        // from_chars takes no "0x" prefix even in base 16, so it has to go before the digits are
        // read. An unreadable revision is just left out of the text.
        std::string_view hex = *ubr;
        while (hex.starts_with("0x")) hex.remove_prefix(2);
        revision = read_u32(hex, 16);
    }
    line += " (build " + std::to_string(*build);
    if (revision) line += "." + std::to_string(*revision);
    line += ")";
    return line;
}

// Reads one KEY=value assignment with shell-like quoting. The first line with the key decides: if
// its quoting is malformed the result is nullopt, and later lines are not tried.
std::optional<std::string> os_release_value(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The length test comes first so that line[key.size()] exists. Requiring "=" there keeps a
        // longer key with the same beginning from matching.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
            line[key.size()] != '=')
            continue;
        std::string raw = line.substr(key.size() + 1);
        // Trailing blanks go before the quotes are examined; otherwise a blank or carriage return
        // after the closing quote would count as stray text.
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
            // Backslash escapes work inside double quotes alone, and for these four characters.
            // "a\$b" becomes a$b, while in "a\nb" the backslash stays.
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
    // The second location is tried for the standard path alone, so a caller passing another file
    // gets no answer from the host's copy.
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
    // The functions are called when all three were found; a partial version is never reported.
    if (major && minor && micro)
        version =
            std::to_string(major()) + "." + std::to_string(minor()) + "." + std::to_string(micro());
    ::dlclose(lib);
    return version;
}

}  // namespace tl::platform
