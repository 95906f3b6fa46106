// The page's side of the command channel: the script a host injects before any page script so
// that `window.__quillmereShell` (invoke, listen and the window operations) exists. The window
// and the loopback HTTP host inject the same script and differ only in where it sends.
#pragma once

#include <string>
#include <string_view>

namespace tl::platform::shell {

struct BridgeTransport {
    std::string_view endpoint;    // commands are POSTed to endpoint + the encoded name
    std::string_view key_header;  // the header every request carries the key in
    std::string_view key_value;   // its value
    // Where the page reads events from (a server-sent event stream, opened at the first
    // listen); empty when the host calls `window.__quillmereEmit(name, payload)` itself.
    std::string_view events_url = {};
};

// The script, with the transport's texts in it as JavaScript string literals.
std::string bridge_script(const BridgeTransport& transport);

}  // namespace tl::platform::shell
