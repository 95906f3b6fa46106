// What the page's two hosts (the window's ipc scheme and the loopback HTTP host) share about a
// command request: how its arguments are read from the body, and how each kind of answer maps
// onto a status, a content type and a body. Only the delivery differs between them.
#pragma once

#include <libsoup/soup.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/page_request.hpp"

namespace tl::platform::shell {

// The text as bytes, without a copy.
inline GBytes* text_bytes(std::string text) {
    auto* heap = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
}

// A JSON body is the command's arguments (an empty one is no arguments); any other body goes
// to the command as it is, with the request's headers in lower case, less the one that carries
// the launch key (a command must never see it).
inline void read_arguments(PageRequest& request, std::vector<std::uint8_t> body,
                           SoupMessageHeaders* headers, const char* key_header) {
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    if (type && std::string_view(type) == "application/json") {
        request.json_args.assign(body.begin(), body.end());
        if (request.json_args.empty()) request.json_args = "{}";
        return;
    }
    request.raw = true;
    request.body = std::move(body);
    if (!headers) return;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
        if (g_ascii_strcasecmp(name, key_header) == 0) continue;
        gchar* lower = g_ascii_strdown(name, -1);
        request.headers[lower] = value;
        g_free(lower);
    }
}

// JSON and bytes answer 200, a command's failure 400 and a request nobody answered 500; the
// host says how the status, type and body reach the client.
class HttpChannel : public Responder::Channel {
  public:
    void json(std::string json_text) final {
        send(200, "application/json", text_bytes(std::move(json_text)));
    }
    void bytes(std::vector<std::uint8_t> data) final {
        auto* heap = new std::vector<std::uint8_t>(std::move(data));
        // The buffer goes out as it is: no copy here.
        send(200, "application/octet-stream",
             g_bytes_new_with_free_func(
                 heap->data(), heap->size(),
                 [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap));
    }
    void fail(std::string sentence, bool unanswered) final {
        send(unanswered ? 500 : 400, "text/plain; charset=utf-8", text_bytes(std::move(sentence)));
    }

  protected:
    // Delivers the answer from any thread; takes over the body's reference.
    virtual void send(guint status, const char* type, GBytes* body) = 0;
};

}  // namespace tl::platform::shell
