/*
 * Splits a URL into parts with libcurl's URL parser and tells whether parsed parts name this
 * machine. The CURLU handle lives only inside parse_url, which copies the parts out before it is
 * freed. A missing scheme or host becomes an empty string, while zone and port stay unset.
 */
#include "tl-http/url.hpp"

#include <memory>

#include <curl/curl.h>

namespace tl::http {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

std::expected<UrlParts, std::string> parse_url(std::string_view text) {
    // c_str() ends at the first NUL, so libcurl would judge only the text before it; such input is
    // refused first.
    if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("Malformed input to a URL function"));
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return std::unexpected(std::string("Out of memory"));
    const std::string copy(text);
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    UrlParts out;
    out.scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
    for (char& c : out.scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.host = part(url.get(), CURLUPART_HOST).value_or("");
    // Records only that credentials or login options are present, not their text.
    out.userinfo = part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
                   part(url.get(), CURLUPART_OPTIONS);
    out.zone = part(url.get(), CURLUPART_ZONEID);
    out.port = part(url.get(), CURLUPART_PORT);
    return out;
}

bool is_this_computer(const UrlParts& url) {
    if (url.zone) return false;
    std::string host = url.host;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace tl::http
