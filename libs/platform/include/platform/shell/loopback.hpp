// The loopback HTTP host, for test builds only: the page and its command protocol over HTTP on
// 127.0.0.1, so that a browser driven from a test (Chromium through Playwright) runs the real
// page against the real back end.
//
// What it serves, every request carrying `Authorization: Bearer <key>` and `Host:
// 127.0.0.1:<port>`:
//   GET  /…                       the embedded page, as the window serves it (lookup fallback,
//                                 content types, the policy header on HTML)
//   POST /.quillmere/ipc/<name>   a page command: JSON arguments (Content-Type
//                                 application/json) or a raw body with its headers; answered
//                                 with JSON, raw bytes (application/octet-stream) or the
//                                 failure sentence (400; 500 when nobody answered)
//   GET  /.quillmere/events       the events, as a server-sent event stream in the order they
//                                 were sent; its first block is a comment once it is registered
//   GET  /.quillmere/bridge.js    the bridge script a driver injects before the page's scripts
//                                 (it sets `window.__quillmereShell` as the window's does)
// A request with a wrong or missing key, or a command from a page of another origin, is refused
// with 403 and an empty body, and one line naming no key goes to the notes; a request for
// another Host (a rebinding page) is refused with 421. Both are decided on the headers, before
// any of the body is read; so are a chunked body (411) and one longer than `max_body_bytes`
// (413), and one whose body the host cannot hold beside those it holds already (503), each
// noted in one line, and the connection is closed after such an answer. (The window holds such a request
// unanswered; over HTTP a closed connection makes browsers send the request again, so the
// host answers it instead, with nothing in the answer.)
//
// A host that ran out of file descriptors accepts connections again once some are free.
//
// GLib's main context of the thread that starts the host serves it: run that context's loop.
// Nothing here names a GTK, WebKit or libsoup type.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/gate.hpp"
#include "platform/shell/page_request.hpp"

namespace tl::platform::shell {

struct LoopbackOptions {
    std::string base_policy;  // the configured policy; script-src is added per page
    EmbeddedAssets assets;
    std::vector<Grant> grants;
    std::string window_label = "main";  // the label the grants are matched against
    CommandHandler on_command;          // unset: every page command is "Command {} not found"
    std::FILE* notes = stderr;          // where dropped and refused requests are noted
    // The longest request body read, the window's cap (the largest raw upload a command
    // takes); a longer one is refused on its headers.
    std::size_t max_body_bytes = std::size_t{512} << 20;
    // The most body bytes held at once over all requests being read or answered; a request
    // whose body would pass it is refused on its headers with 503 (noted in one line).
    std::size_t max_held_bytes = std::size_t{512} << 20;
    // A connection is closed when its next request's headers have not come within
    // `idle_limit`, or its body not within `idle_limit` plus its length at `slowest_rate`
    // bytes a second; an answer being worked on or an event stream is never timed.
    std::chrono::milliseconds idle_limit{30'000};
    std::size_t slowest_rate = 256 * 1024;
};

class LoopbackHost {
  public:
    ~LoopbackHost();
    LoopbackHost(const LoopbackHost&) = delete;
    LoopbackHost& operator=(const LoopbackHost&) = delete;

    // "http://127.0.0.1:<port>/".
    const std::string& url() const;
    // The per-launch key (32 hex digits) that every request carries as a bearer key.
    const std::string& key() const;
    // The bridge script for this host, as GET /.quillmere/bridge.js serves it.
    std::string bridge() const;

    // Sends an event to every open event stream. Callable from any thread; events are written
    // in the order they were sent. The payload is JSON text (empty: null).
    void emit(std::string name, std::string json_payload);

    struct Impl;

  private:
    friend std::expected<std::unique_ptr<LoopbackHost>, std::string> start_loopback_host(
        LoopbackOptions options);
    LoopbackHost() = default;
    std::unique_ptr<Impl> impl_;
};

// Listens on 127.0.0.1 on a port the system chooses, served by the calling thread's default
// main context. Fails with a sentence when no socket can be had.
[[nodiscard]] std::expected<std::unique_ptr<LoopbackHost>, std::string> start_loopback_host(
    LoopbackOptions options);

}  // namespace tl::platform::shell
