#include "page_paths.hpp"

#include <tl-base/text.hpp>

namespace quillmere::app {

namespace {

constexpr std::string_view file_scheme = "file://";

// '%' is not in the set, so a literal one is written as %25 and decodes back to itself. '/' is,
// which keeps the folders readable.
bool is_plain_uri_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
}

}  // namespace

std::filesystem::path path_from_page(std::string_view text) {
    if (!text.starts_with(file_scheme)) return std::filesystem::path(std::string(text));
    std::string_view rest = text.substr(file_scheme.size());
    // The slash stays: "localhost/tmp/a" becomes "/tmp/a".
    if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    // A URI naming another host, or no absolute path, is no local file: the text stays as it is,
    // and reading it fails with the file's own sentence.
    if (!rest.starts_with('/')) return std::filesystem::path(std::string(text));
    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Two more bytes must follow. A cut-off "%4" or a non-hex "%zz" is kept as it is written,
        // while "%C3" gives 12 * 16 + 3 = 195.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int high = tl::text::hex_digit_value(rest[i + 1]);
            const int low = tl::text::hex_digit_value(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(rest[i]);
    }
    return std::filesystem::path(std::move(bytes));
}

std::string path_for_page(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (tl::text::is_utf8(bytes)) return bytes;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri(file_scheme);
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127, where a negative char
    // would index outside digits.
    for (unsigned char c : bytes) {
        if (is_plain_uri_byte(c)) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(digits[c >> 4]);
            uri.push_back(digits[c & 15]);
        }
    }
    return uri;
}

}  // namespace quillmere::app
