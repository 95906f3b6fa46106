// The three commands that open a web page in the user's browser. Each checks the address
// against a narrow rule first; what passes reaches the opener as one argument, never through
// a shell.
#include <fmt/core.h>

#include "handlers.hpp"
#include "tl-base/text.hpp"
#include "tl-http/web_address.hpp"

namespace quillmere::app::handlers {

namespace {

constexpr std::string_view github = "https://github.com";

Answer open_address(const App& app, std::string_view address) {
    auto opened = app.desktop->opener().open_uri(address);
    if (!opened) return failure("Could not open the browser: " + opened.error());
    return null_answer();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

Answer open_device_page(const App& app, const arguments::open_device_page& args) {
    // Byte for byte as received: no trimming, no parsing, no case folding.
    const std::string device_page = app.desktop->accounts->config().web_url("/link");
    const std::string_view url = args.url;
    const bool allowed = url == device_page || starts_with(url, device_page + "?") ||
                         starts_with(url, std::string(github) + "/login/device") ||
                         starts_with(url, std::string(github) + "/login/oauth");
    if (!allowed) return failure("Only the sign-in pages of GitHub and Vintrel can be opened from here.");
    return open_address(app, url);
}

Answer open_url(const App& app, const arguments::open_url& args) {
    auto address = tl::http::parse_web_address(tl::text::trim(args.url));
    if (!address || address->scheme != "https" || !address->host || address->host->empty())
        return failure("Only https web addresses can be opened from here.");
    return open_address(app, address->href);
}

Answer open_link(const App& app, const arguments::open_link& args) {
    if (args.kind == "copilot-plans") return open_address(app, std::string(github) + "/features/copilot/plans");
    if (args.kind == "bambu-download") return open_address(app, "https://bambulab.com/en/download/studio");
    return failure("Unknown link.");
}

}  // namespace quillmere::app::handlers
