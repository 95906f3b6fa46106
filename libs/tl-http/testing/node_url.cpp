/*
 * Asks Node how it reads a list of addresses, in one run for the whole list. The list becomes a
 * JSON array, script and array each become one shell word, and the printed lines come back in
 * input order, with "!" for an address that `URL` rejects. The `write` expression sees the parsed
 * address as `u`. Without node the result is empty, since the shell's complaint goes to /dev/null.
 */
#include "tl-http/testing/node_url.hpp"

#include <cstdio>

namespace tl::http::testing {
namespace {

std::string json_list(std::span<const std::string> inputs) {
    std::string list = "[";
    for (const auto& input : inputs) {
        if (list.size() > 1) list += ",";
        list += '"';
        for (unsigned char c : input) {
            if (c == '\\' || c == '"') {
                list += '\\';
                list += static_cast<char>(c);
            } else if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                list += escaped;
            } else {
                list += static_cast<char>(c);
            }
        }
        list += '"';
    }
    return list + "]";
}

// One shell word, whatever the text holds.
std::string shell_quoted(std::string_view s) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: a'b becomes 'a'\''b'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::string> node_url_lines(std::span<const std::string> inputs, std::string_view write) {
    const std::string script = "for (const s of JSON.parse(process.argv[1])) { try { const u = new URL(s); "
                               "console.log(" + std::string(write) + "); } catch { console.log('!'); } }";
    std::vector<std::string> lines;
    const std::string command =
        "node -e " + shell_quoted(script) + " " + shell_quoted(json_list(inputs)) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    ::pclose(pipe);
    return lines;
}

}  // namespace tl::http::testing
