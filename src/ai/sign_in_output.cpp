/*
 * Reads a sign-in program's output: it forwards the bytes as text, strips terminal colour codes,
 * and finds the address and code of a device login. The searches work on views into the caller's
 * text, and only a found login is copied into strings of its own.
 */
#include "ai/sign_in_output.hpp"

#include <array>
#include <vector>

#include "scan.hpp"
#include "tl-base/text.hpp"

namespace quillmere::ai {

// Ends when a read gives no bytes or when `send` returns false. Without the second case it would
// go on reading output that no one takes.
boost::asio::awaitable<void> drain_output(ByteRead stream, tl::runtime::Sender<std::string> sender) {
    std::array<char, 2048> buffer;
    for (;;) {
        std::size_t n = co_await stream(buffer.data(), buffer.size());
        if (n == 0) co_return;
        if (!sender.send(tl::text::from_utf8_lossy(std::string_view(buffer.data(), n)))) co_return;
    }
}

// Drops each escape that opens with ESC and "[" up to its closing ASCII letter, so
// "\x1b[32mok\x1b[0m" becomes "ok". Any other ESC is dropped alone and the text after it stays; a
// sequence that never closes takes the rest of the text with it.
std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) ++j;
            i = j;  // the letter (or the end) is dropped with the rest
        }
    }
    return out;
}

namespace {
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    auto flush = [&](std::size_t end) {
        // Two white space characters in a row make an empty run, which is skipped, so no word is
        // ever empty.
        if (end > start) words.push_back(text.substr(start, end - start));
    };
    while (i < text.size()) {
        auto [cp, len] = detail::scalar_at(text, i);
        if (tl::text::is_white_space(cp)) {
            flush(i);
            start = i + len;
        }
        i += len;
    }
    flush(text.size());
    return words;
}

bool code_char(char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::optional<DeviceLogin> find_device_url(std::string_view text) {
    auto words = words_of(text);
    std::optional<std::string_view> url;
    for (auto word : words) {
        while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ')' || word.back() == ';'))
            word.remove_suffix(1);
        if (word.empty()) continue;
        // The size check comes first so that the index after the host is in range. A bare host
        // without the slash doesn't count.
        bool github = word.size() > github_host.size() && word.substr(0, github_host.size()) == github_host &&
                      word[github_host.size()] == '/';
        bool device = word.substr(0, 8) == "https://" && word.find("/login/device") != std::string_view::npos;
        if (github || device) {
            url = word;
            break;
        }
    }
    if (!url) return std::nullopt;
    // Starts again from the first word, so the code may stand before or after the address.
    // Brackets and punctuation at the ends are cut first: "(ABCD-1234)." is read as "ABCD-1234".
    for (auto word : words) {
        while (!word.empty() && !code_char(word.front())) word.remove_prefix(1);
        while (!word.empty() && !code_char(word.back())) word.remove_suffix(1);
        // Nine characters with the dash at index 4, and capitals or digits elsewhere: "ABCD-1234"
        // passes, "abcd-1234" doesn't.
        if (word.size() != 9 || word[4] != '-') continue;
        bool ok = true;
        for (std::size_t i = 0; i < 9; ++i)
            if (i != 4) ok = ok && ((word[i] >= 'A' && word[i] <= 'Z') || (word[i] >= '0' && word[i] <= '9'));
        if (ok) return DeviceLogin{std::string(*url), std::string(word)};
    }
    return std::nullopt;
}

// `at` is the caller's cursor: start it at 0 and pass it back unchanged. For "a\r\n\n b" the calls
// give "a" (cursor 3), then "b" (cursor 6), then nothing; the blank line is skipped, and a last
// line needs no newline.
std::optional<std::string_view> output_lines_next(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
        auto end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = tl::text::trim(line);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

}  // namespace quillmere::ai
