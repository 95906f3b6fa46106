/*
 * Parses version text into numbers and pre-release identifiers, and orders two parsed versions.
 * Parsing strips the text from the outside in: a leading "v", the build part after the first "+",
 * then the pre-release after the first "-", which leaves the dotted core. The ordering relies on
 * what parsing refuses, above all leading zeros, so a Version filled in by other means must keep
 * the same rules.
 */
#include "version.hpp"

#include <charconv>

namespace quillmere::updates {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A value too large for unsigned long long makes from_chars report an error, so
// "18446744073709551616" gives nothing instead of wrapping round.
std::optional<unsigned long long> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// With numeric_rule, an all-digit identifier may not start with 0 unless it is "0" itself: "01"
// fails, "0" and "01a" pass. Build parts are checked without it, so "+001" is accepted.
bool identifier_ok(std::string_view s, bool numeric_rule) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return !numeric_rule || !all_digits(s) || s.size() == 1 || s[0] != '0';
}

// Empty pieces are kept, so "1..2" gives "1", "", "2" and the callers' checks refuse the empty
// one. The pieces are views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = s.find(by);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // The build part goes first because it may hold dashes: in "1.0.0+a-b" the dash must not start
    // a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.'))
            if (!identifier_ok(part, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        // "1.2.3-" has to be refused here, since an empty pre means a plain release further down.
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    Version v;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto part : split(pre, '.')) {
            if (!identifier_ok(part, true)) return std::nullopt;
            v.pre.emplace_back(part);
        }
    }
    return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release sorts after every pre-release of it.
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    if (a.pre.empty()) return std::strong_ordering::greater;
    if (b.pre.empty()) return std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const std::string& x = a.pre[i];
        const std::string& y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Comparing digits as text avoids any overflow: the longer number is larger, so "9"
            // sorts before "10", and equal lengths compare digit by digit.
            if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros
            if (auto c = x <=> y; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier sorts before one with letters: 1.0.0-1 comes before 1.0.0-rc.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // With all shared identifiers equal, the shorter list sorts first: "rc" before "rc.1".
    return a.pre.size() <=> b.pre.size();
}

}  // namespace quillmere::updates
