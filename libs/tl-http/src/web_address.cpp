/*
 * Parses an address much as a browser does and writes it back in one normal form, so that
 * different spellings of the same address compare equal. parse_web_address works from left to
 * right, cutting scheme, authority, path, query and fragment off the front of one view and
 * rebuilding href from the cleaned pieces. Hosts go through parse_host, which hands bracketed text
 * to the IPv6 parser and, for special schemes, number-like names to the IPv4 parser. The loopback
 * check at the end reuses both parsers, so it accepts unusual spellings too. Failures come back as
 * error strings.
 */
#include "tl-http/web_address.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace tl::http {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Special schemes get browser treatment: backslashes count as slashes, a host is required, host
// names are lowercased and may be IPv4 numbers, and the path is always normalised.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" ||
           scheme == "wss" || scheme == "file";
}

std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Characters a path, query or fragment writes percent-encoded.
std::string encode(std::string_view s, bool fragment) {
    std::string out;
    for (unsigned char c : s) {
        // '%' is not escaped, so text that is already encoded stays as it is: "%20" does not
        // become "%2520". Bytes from 0x80 up are escaped one by one, so a UTF-8 "é" becomes
        // "%C3%A9".
        bool escape = c <= 0x20 || c == 0x7F || c >= 0x80 || c == '"' || c == '<' || c == '>' ||
                      (fragment && c == '`') || (!fragment && (c == '#'));
        if (escape)
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// One IPv4 number: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int base = 10;
    // The prefix picks the base: "0x7f" is 127, "010" is 8, and a lone "0" stays decimal. A bare
    // "0x" has no digits left and counts as 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        int digit;
        if (is_digit(c)) digit = c - '0';
        else if (base == 16 && is_alpha(c) && lower(c) <= 'f') digit = lower(c) - 'a' + 10;
        else return std::nullopt;
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        // Stops long before 64 bits could overflow, however many digits follow. The limit is above
        // any valid address, because parse_ipv4 does the exact range check.
        if (value > 0xFFFFFFFFull * 256) return std::nullopt;
    }
    return value;
}

// Whether the host's last label is a number, which makes it an IPv4 address.
bool ends_in_number(std::string_view host) {
    // One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
    if (host.ends_with('.')) host.remove_suffix(1);
    std::string_view last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    return digits || ipv4_number(last).has_value();
}

// Accepts one to four dotted numbers and returns the usual four-part form. Each number but the
// last gives one byte, and the last fills all the bytes that remain: "127.1" becomes 127.0.0.1.
std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = host.find('.');
        parts.push_back(host.substr(0, dot));
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // Drops the empty part after a trailing dot. A lone empty part stays, so an empty host fails
    // in ipv4_number and numbers is never empty when back() is called.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(std::string("invalid IPv4 address"));
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return std::unexpected(std::string("invalid IPv4 address"));
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected(std::string("invalid IPv4 address"));
    // The last number's limit depends on how many parts there are: with four it must be below 2^8,
    // with two below 2^24, and with one below 2^32.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::unexpected(std::string("invalid IPv4 address"));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                       (address >> 8) & 255, address & 255);
}

// Takes the text without brackets and returns it with brackets, in lowercase and with the longest
// zero run shortened. index counts the pieces filled so far, and compress remembers the index at
// which "::" stood, or -1 if there was none.
std::expected<std::string, std::string> parse_ipv6(std::string_view s) {
    const auto bad = [] { return std::unexpected(std::string("invalid IPv6 address")); };
    std::array<std::uint16_t, 8> pieces{};
    int index = 0;
    int compress = -1;
    std::size_t i = 0;
    if (s.starts_with("::")) {
        i = 2;
        compress = index = 0;
    } else if (s.starts_with(':')) {
        return bad();
    }
    while (i < s.size()) {
        if (index == 8) return bad();
        // A colon here is the second one of "::", since the first was consumed after the previous
        // piece. Only one "::" is allowed, as two would leave the number of zeros open.
        if (s[i] == ':') {
            if (compress != -1) return bad();
            ++i;
            compress = index;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        // Reads at most four hex digits. A fifth one is left in place and then fails the check for
        // ':' below.
        while (length < 4 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
            char c = lower(s[i]);
            value = value * 16 + (is_digit(c) ? c - '0' : c - 'a' + 10);
            ++i;
            ++length;
        }
        if (length == 0) return bad();
        if (i < s.size() && s[i] == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (index > 6) return bad();
            auto v4 = parse_ipv4(s.substr(i - length));
            if (!v4 || std::count(s.begin() + static_cast<long>(i - length), s.end(), '.') != 3) return bad();
            unsigned a, b, c, d;
            std::sscanf(v4->c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
            pieces[index++] = static_cast<std::uint16_t>(a << 8 | b);
            pieces[index++] = static_cast<std::uint16_t>(c << 8 | d);
            i = s.size();
            break;
        }
        if (i < s.size()) {
            if (s[i] != ':') return bad();
            ++i;
            // A single colon at the end, as in "1:", is an error; in "1::" a second colon still
            // follows.
            if (i == s.size()) return bad();
        }
        pieces[index++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces read after "::" to the end, leaving zeros in the gap. For "1::2:3",
    // compress is 1 and index is 3, so two swaps put 3 in piece 7 and 2 in piece 6.
    if (compress != -1) {
        int swaps = index - compress;
        index = 7;
        while (index != 0 && swaps > 0) {
            std::swap(pieces[index], pieces[compress + swaps - 1]);
            --index;
            --swaps;
        }
    } else if (index != 8) {
        return bad();
    }
    // The longest run of two or more zero pieces is written "::".
    int best = -1, best_length = 1;
    for (int start = 0; start < 8;) {
        if (pieces[start] != 0) {
            ++start;
            continue;
        }
        int end = start;
        while (end < 8 && pieces[end] == 0) ++end;
        // Starting from a length of 1 means a single zero is never shortened, and the strict
        // comparison keeps the first of two equal runs.
        if (end - start > best_length) {
            best = start;
            best_length = end - start;
        }
        start = end;
    }
    std::string out = "[";
    for (int p = 0; p < 8; ++p) {
        if (p == best) {
            // The piece before the run has already written one colon, so only one more is needed,
            // except at the very start.
            out += p == 0 ? "::" : ":";
            p += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[p]);
        if (p != 7) out += ':';
    }
    return out + "]";
}

// Returns the host in the form used in href. Only non-special schemes may have an empty host, and
// their names keep their case and are not read as IPv4.
std::expected<std::string, std::string> parse_host(std::string_view host, bool special) {
    if (host.starts_with('[')) {
        if (!host.ends_with(']')) return std::unexpected(std::string("invalid IPv6 address"));
        return parse_ipv6(host.substr(1, host.size() - 2));
    }
    if (host.empty()) {
        if (special) return std::unexpected(std::string("empty host"));
        return std::string();
    }
    std::string out;
    for (char c : host) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::unexpected(std::string("invalid international domain name"));
        constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
        if (forbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
            return std::unexpected(std::string("invalid domain character"));
        out += special ? lower(c) : c;
    }
    // Checks the lowercased copy, so "0X7F.1" and "0x7f.1" both become 127.0.0.1.
    if (special && ends_in_number(out)) return parse_ipv4(out);
    return out;
}

// "." and ".." segments resolved as a browser does.
std::string normalise_path(std::string_view path) {
    std::vector<std::string> segments;
    if (path.starts_with('/')) path.remove_prefix(1);
    for (;;) {
        auto slash = path.find('/');
        std::string segment(path.substr(0, slash));
        bool last = slash == std::string_view::npos;
        std::string lowered;
        for (char c : segment) lowered += lower(c);
        if (lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e") {
            if (!segments.empty()) segments.pop_back();
            // A final dot segment leaves an empty one behind, which keeps the trailing slash:
            // "/a/b/.." becomes "/a/".
            if (last) segments.emplace_back();
        } else if (lowered == "." || lowered == "%2e") {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(std::move(segment));
        }
        if (last) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    return out.empty() ? "/" : out;
}

}  // namespace

std::expected<WebAddress, std::string> parse_web_address(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, tabs and newlines anywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string text;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    // s and the views cut from it point into text, so text must not change from here on.
    std::string_view s = text;

    std::size_t colon = 0;
    while (colon < s.size() && (is_alpha(s[colon]) || (colon > 0 && (is_digit(s[colon]) || s[colon] == '+' || s[colon] == '-' || s[colon] == '.'))))
        ++colon;
    // Any valid name before the first colon is taken as a scheme, so "localhost:8080" parses with
    // the scheme "localhost" and no host.
    if (colon == 0 || colon >= s.size() || s[colon] != ':')
        return std::unexpected(std::string("relative URL without a base"));
    WebAddress out;
    for (char c : s.substr(0, colon)) out.scheme += lower(c);
    s.remove_prefix(colon + 1);
    const bool special = is_special(out.scheme);
    const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

    bool has_authority = false;
    // Any number of slashes is accepted, even none: "http:example.com" and "http:\\example.com"
    // both reach the host example.com.
    if (special) {
        while (!s.empty() && is_slash(s.front())) s.remove_prefix(1);
        has_authority = true;
    } else if (s.starts_with("//")) {
        s.remove_prefix(2);
        has_authority = true;
    }
    std::string authority_text;
    if (has_authority) {
        std::size_t end = 0;
        while (end < s.size() && !is_slash(s[end]) && s[end] != '?' && s[end] != '#') ++end;
        std::string_view authority = s.substr(0, end);
        s.remove_prefix(end);
        std::string userinfo;
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            userinfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority, port;
        std::size_t close = authority.rfind(']');
        std::size_t port_colon = authority.rfind(':');
        // A colon inside brackets belongs to the IPv6 address. "[::1]" has no port, while
        // "[::1]:8080" has one after the bracket.
        if (port_colon != std::string_view::npos && (close == std::string_view::npos || port_colon > close)) {
            host = authority.substr(0, port_colon);
            port = authority.substr(port_colon + 1);
        }
        auto parsed_host = parse_host(host, special);
        if (!parsed_host) return std::unexpected(parsed_host.error());
        std::string port_text;
        if (!port.empty()) {
            unsigned long value = 0;
            for (char c : port) {
                if (!is_digit(c)) return std::unexpected(std::string("invalid port number"));
                value = value * 10 + static_cast<unsigned long>(c - '0');
                // Checked after each digit, so a long run of digits cannot overflow value.
                if (value > 65535) return std::unexpected(std::string("invalid port number"));
            }
            if (default_port(out.scheme) != value) port_text = fmt::format(":{}", value);
        }
        out.host = *parsed_host;
        if (!userinfo.empty()) authority_text = encode(userinfo, false) + "@";
        authority_text += *parsed_host + port_text;
    }

    std::string_view path = s.substr(0, s.find_first_of("?#"));
    s.remove_prefix(path.size());
    std::string path_text(path);
    // Only the path is changed; backslashes in the query or fragment stay.
    if (special)
        for (char& c : path_text)
            if (c == '\\') c = '/';
    std::string query, fragment;
    if (s.starts_with('?')) {
        // The '#' position counts the leading '?', hence the minus one: in "?a=1#b" it is 4,
        // giving the three characters "a=1".
        std::string_view q = s.substr(1, s.find('#') == std::string_view::npos ? std::string_view::npos : s.find('#') - 1);
        query = "?" + encode(q, false);
        s.remove_prefix(1 + q.size());
    }
    if (s.starts_with('#')) fragment = "#" + encode(s.substr(1), true);

    out.href = out.scheme + ":";
    if (has_authority) out.href += "//" + authority_text;
    // Without an authority, the path of a non-special scheme is opaque, as in "mailto:a@b", so its
    // dots and slashes are only passed through encode.
    if (special || (has_authority && !path_text.empty()))
        out.href += normalise_path(encode(path_text, false));
    else
        out.href += encode(path_text, false);
    out.href += query + fragment;
    return out;
}

bool is_this_computer(std::string_view host) {
    if (host.size() == 9) {
        std::string lowered;
        for (char c : host) lowered += lower(c);
        if (lowered == "localhost") return true;
    }
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    if (host == "::1") return true;
    if (auto v6 = parse_ipv6(host); v6 && *v6 == "[::1]") return true;
    auto v4 = parse_ipv4(host);
    return v4 && v4->starts_with("127.") && ends_in_number(host);
}

}  // namespace tl::http
