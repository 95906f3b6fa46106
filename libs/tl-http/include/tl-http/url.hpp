// Web addresses as libcurl reads them. A check that decides where a request may go reads the
// address with the same parser that later sends the request, so the two never disagree on
// the host (a browser's rules read "http://127.0.0.1\@example.com/" as a path on 127.0.0.1;
// libcurl sends it to example.com with "127.0.0.1\" as the user name).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tl::http {

struct UrlParts {
    std::string scheme;  // lower case
    // The host a request connects to: IPv4 addresses in dotted decimal whatever way they were
    // written ("0x7f.1" is "127.0.0.1"), IPv6 addresses in their short form between brackets,
    // names as written (case and a trailing dot kept).
    std::string host;
    bool userinfo = false;              // a user name, password or login options before "@"
    std::optional<std::string> zone;    // an IPv6 zone ("%25eth0")
    std::optional<std::string> port;    // as written
};

// The parts of an absolute address, or libcurl's reason for refusing it ("Bad hostname").
// Pure: touches no network and may be called on any thread.
std::expected<UrlParts, std::string> parse_url(std::string_view text);

// Whether the host is this computer by name or by loopback address: "localhost" in any case,
// "127.0.0.1" or "[::1]", without a zone. Other spellings (a trailing dot, an IPv4-mapped
// IPv6 address) go through name resolution or routing and are not taken as this computer.
bool is_this_computer(const UrlParts& url);

}  // namespace tl::http
