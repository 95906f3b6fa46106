// Web addresses as the update feed, the links the page opens and the model servers use them,
// parsed by the WHATWG URL rules for the subset in
// use: a scheme, an authority with an optional user, a domain, IPv4 or IPv6 host and a port,
// then path, query and fragment. Hosts are lower-cased, IPv4 hosts written in dotted decimal,
// IPv6 hosts in their shortest form, default ports dropped and "." / ".." path segments
// resolved, so the written form matches what a browser's `URL` gives for these addresses.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tl::http {

struct WebAddress {
    std::string scheme;              // lower case, without ':'
    std::optional<std::string> host; // as written in `href` ("[::1]" keeps its brackets)
    std::string href;                // the normalised written form
};

// The parser's message on failure, e.g. "relative URL without a base" or "invalid port number".
std::expected<WebAddress, std::string> parse_web_address(std::string_view text);

// "localhost" in any case, an IPv4 address whose first number is 127, or ::1; brackets around
// the host are ignored.
bool is_this_computer(std::string_view host);

}  // namespace tl::http
