// Reads JSON documents from standard input and answers each with our compact form or our
// failure, for the differential test against Python's json module.
//
// Input: one frame per document, its byte count in decimal, a line feed, then the bytes.
// Output: one line per document, "ok " and the compact text, or "error " and the failure with
// its position. Compact text has no raw line breaks, so a line holds one answer.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "tl-base/json.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    std::string out;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t line_end = input.find('\n', at);
        if (line_end == std::string::npos) break;
        const std::size_t length = std::stoul(input.substr(at, line_end - at));
        const std::string_view document = std::string_view(input).substr(line_end + 1, length);
        at = line_end + 1 + length;
        if (const auto value = tl::json::parse(document)) {
            out += "ok ";
            tl::json::write(out, *value);
        } else {
            out += "error " + value.error().with_position();
        }
        out += '\n';
    }
    std::cout << out;
    return 0;
}
