// Release versions compared by semantic versioning: MAJOR.MINOR.PATCH, then an optional
// pre-release ("-rc.1", which sorts before the plain release) and build part ("+abc", ignored).
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::updates {

struct Version {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers; empty for a release

    // A leading "v" is allowed; numbers have no leading zeros. None for anything else.
    static std::optional<Version> parse(std::string_view text);
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace quillmere::updates
