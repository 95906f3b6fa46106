#include "platform/shell/loopback.hpp"

#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/shell/bridge_script.hpp"
#include "http_answer.hpp"
#include "post.hpp"
#include "tl-base/json.hpp"

namespace tl::platform::shell {

namespace {

constexpr std::string_view ipc_prefix = "/.quillmere/ipc/";
constexpr std::string_view events_path = "/.quillmere/events";
constexpr std::string_view bridge_path = "/.quillmere/bridge.js";

// One request the host holds on to past its handler: an answer still to come, or an event
// stream. Made, used and freed on the host's thread only. `gone` is set once the client went
// away or the exchange finished, after which the message must not be touched.
struct Exchange {
    SoupServerMessage* message;
    bool gone = false;
    gulong finished = 0, disconnected = 0;

    explicit Exchange(SoupServerMessage* m) : message(SOUP_SERVER_MESSAGE(g_object_ref(m))) {
        const auto mark =
            +[](SoupServerMessage*, gpointer self) { static_cast<Exchange*>(self)->gone = true; };
        finished = g_signal_connect(message, "finished", G_CALLBACK(mark), this);
        disconnected = g_signal_connect(message, "disconnected", G_CALLBACK(mark), this);
    }
    ~Exchange() {
        g_signal_handler_disconnect(message, finished);
        g_signal_handler_disconnect(message, disconnected);
        g_object_unref(message);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
};

void set_answer(SoupServerMessage* message, guint status, const char* type, GBytes* body) {
    soup_server_message_set_status(message, status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", type);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    if (g_bytes_get_size(body) > 0)
        soup_message_body_append_bytes(soup_server_message_get_response_body(message), body);
}

// Answers one command request on the host's thread; the exchange is freed there too.
class ExchangeChannel final : public HttpChannel {
  public:
    ExchangeChannel(GMainContext* context, Exchange* exchange)
        : context_(g_main_context_ref(context)), exchange_(exchange) {}
    ~ExchangeChannel() override {
        Exchange* exchange = exchange_;
        post(context_, [exchange] { delete exchange; });
        g_main_context_unref(context_);
    }

  private:
    void send(guint status, const char* type, GBytes* body) override {
        Exchange* exchange = exchange_;
        // The exchange is freed by a later post than this one (the channel's destructor).
        post(context_, [exchange, status, type, body] {
            if (!exchange->gone) {
                set_answer(exchange->message, status, type, body);
                soup_server_message_unpause(exchange->message);
            }
            g_bytes_unref(body);
        });
    }

    GMainContext* context_;
    Exchange* exchange_;
};

std::string unescaped(std::string_view text) {
    gchar* plain = g_uri_unescape_string(std::string(text).c_str(), nullptr);
    std::string out = plain ? plain : "";
    g_free(plain);
    return out;
}

// The SSE block of one event: its name, and each line of the payload as a data line.
std::string event_block(std::string_view name, std::string_view payload) {
    std::string block = "event: ";
    block += name;
    block += '\n';
    if (payload.empty()) payload = "null";
    std::size_t start = 0;
    while (start <= payload.size()) {
        std::size_t end = payload.find('\n', start);
        if (end == std::string_view::npos) end = payload.size();
        block += "data: ";
        block += payload.substr(start, end - start);
        block += '\n';
        start = end + 1;
    }
    block += '\n';
    return block;
}

// The test flows open many connections at once; the system's default backlog (10) made them
// wait for retries.
constexpr int listen_backlog = 1024;

// The listening socket, served by `server`; the caller owns the reference.
[[nodiscard]] std::expected<GSocket*, std::string> listen_on_loopback(SoupServer* server) {
    GError* error = nullptr;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM,
                                   G_SOCKET_PROTOCOL_TCP, &error);
    if (socket) {
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        g_socket_set_listen_backlog(socket, listen_backlog);
        const bool ok = g_socket_bind(socket, address, TRUE, &error) &&
                        g_socket_listen(socket, &error) &&
                        soup_server_listen_socket(server, socket, SoupServerListenOptions(0), &error);
        g_object_unref(address);
        g_object_unref(loopback);
        if (ok) return socket;
        g_object_unref(socket);
    }
    std::string sentence = "The loopback host could not listen: ";
    sentence += error ? error->message : "no socket";
    if (error) g_error_free(error);
    return std::unexpected(sentence);
}

// How long the host waits before it looks again for a free descriptor to accept with.
constexpr guint descriptor_retry_ms = 100;

}  // namespace

struct LoopbackHost::Impl {
    LoopbackOptions options;
    std::string key = new_launch_key();
    std::string url, host, origin;  // "http://127.0.0.1:P/", "127.0.0.1:P", "http://127.0.0.1:P"
    GMainContext* context = nullptr;
    SoupServer* server = nullptr;
    GSocket* listening = nullptr;
    // libsoup stops accepting for good once an accept fails (the process is out of
    // descriptors): this watch, below libsoup's own in priority, runs only while a connection
    // waits that libsoup's watch did not take, and then serves the socket again once a
    // descriptor is free.
    GSource* pending_watch = nullptr;
    GSource* retry = nullptr;
    // Request body bytes reserved by the requests being read or answered, at most
    // `options.max_held_bytes`.
    std::size_t held = 0;
    bool dark = false;  // the theme the window operations report and set

    // Open event streams, and the events sent from any thread that are not written yet.
    std::vector<std::unique_ptr<Exchange>> streams;
    std::mutex queue_mutex;
    std::deque<std::pair<std::string, std::string>> queue;
    bool drain_posted = false;
    // Cleared when the host goes, so that a drain posted before then does nothing.
    std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);

    void watch_pending() {
        pending_watch = g_socket_create_source(listening, G_IO_IN, nullptr);
        g_source_set_priority(pending_watch, G_PRIORITY_LOW);
        g_source_set_callback(pending_watch, reinterpret_cast<GSourceFunc>(+[](GSocket*, GIOCondition, gpointer p) {
                                  return static_cast<Impl*>(p)->on_pending();
                              }),
                              this, nullptr);
        g_source_attach(pending_watch, context);
    }

    gboolean on_pending() {
        const int probe = ::dup(g_socket_get_fd(listening));
        if (probe < 0) {
            // Still out of descriptors: look again shortly rather than spin on the socket.
            g_source_unref(pending_watch);
            pending_watch = nullptr;
            retry = g_timeout_source_new(descriptor_retry_ms);
            g_source_set_callback(retry, +[](gpointer p) -> gboolean {
                auto* self = static_cast<Impl*>(p);
                g_source_unref(self->retry);
                self->retry = nullptr;
                self->watch_pending();
                return G_SOURCE_REMOVE;
            }, this, nullptr);
            g_source_attach(retry, context);
            return G_SOURCE_REMOVE;
        }
        ::close(probe);
        note("Quillmere: the loopback host accepts connections again after running out of descriptors\n");
        if (!soup_server_listen_socket(server, listening, SoupServerListenOptions(0), nullptr))
            note("Quillmere: the loopback host could not listen again\n");
        return G_SOURCE_CONTINUE;
    }

    void note(const char* line) const {
        std::fputs(line, options.notes);
        std::fflush(options.notes);
    }

    static void refuse(SoupServerMessage* message, guint status) {
        set_answer(message, status, "text/plain; charset=utf-8", text_bytes(""));
    }

    void emit(std::string name, std::string payload) {
        std::lock_guard lock(queue_mutex);
        queue.emplace_back(std::move(name), std::move(payload));
        if (drain_posted) return;
        drain_posted = true;
        post(context, [weak = std::weak_ptr<Impl*>(self)] {
            if (auto alive = weak.lock()) (*alive)->drain();
        });
    }

    // Writes every queued event to every open stream, in order, in one turn of the loop.
    void drain() {
        std::deque<std::pair<std::string, std::string>> batch;
        {
            std::lock_guard lock(queue_mutex);
            batch.swap(queue);
            drain_posted = false;
        }
        std::erase_if(streams, [](const auto& s) { return s->gone; });
        if (streams.empty()) return;
        std::string text;
        for (const auto& [name, payload] : batch) text += event_block(name, payload);
        for (const auto& stream : streams) {
            soup_message_body_append(soup_server_message_get_response_body(stream->message),
                                     SOUP_MEMORY_COPY, text.data(), text.size());
            soup_server_message_unpause(stream->message);
        }
    }

    void open_stream(SoupServerMessage* message) {
        soup_server_message_set_status(message, 200, nullptr);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
        soup_message_headers_replace(headers, "Cache-Control", "no-store");
        SoupMessageBody* body = soup_server_message_get_response_body(message);
        soup_message_body_set_accumulate(body, FALSE);
        static constexpr std::string_view ready = ": ready\n\n";
        soup_message_body_append(body, SOUP_MEMORY_STATIC, ready.data(), ready.size());
        streams.push_back(std::make_unique<Exchange>(message));
    }

    void serve_asset(SoupServerMessage* message, std::string_view path) {
        const EmbeddedAsset* asset = find_asset(options.assets, path);
        if (asset == nullptr) return refuse(message, 404);
        auto bytes = asset_bytes(*asset);
        if (!bytes) {
            set_answer(message, 500, "text/plain; charset=utf-8", text_bytes(bytes.error()));
            return;
        }
        auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
        GBytes* body = g_bytes_new_with_free_func(
            heap->data(), heap->size(),
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
        const std::string type(asset->content_type);
        set_answer(message, 200, type.c_str(), body);
        g_bytes_unref(body);
        if (is_html(*asset)) {
            const std::string policy = page_policy(options.assets, options.base_policy, asset->key);
            soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                         "Content-Security-Policy", policy.c_str());
        }
    }

    void shell_operation(const PageRequest& request, const Responder& responder) {
        if (request.name == "plugin:event|listen" || request.name == "plugin:event|unlisten") {
            responder.json("null");
        } else if (request.name == "plugin:window|theme") {
            responder.json(dark ? "\"dark\"" : "\"light\"");
        } else if (request.name == "plugin:window|set_theme") {
            // null follows the system, which a host without a window takes to be light.
            auto args = tl::json::parse(request.json_args);
            const tl::json::Value* theme =
                args && args->is_object() ? args->find("theme") : nullptr;
            const bool now = theme && theme->is_string() && theme->as_string() == "dark";
            if (now != dark) {
                dark = now;
                emit("theme-changed", now ? "\"dark\"" : "\"light\"");
            }
            responder.json("null");
        } else {
            responder.fail(command_not_found(request.name));
        }
    }

    void serve_command(SoupServerMessage* message, SoupMessageHeaders* in, std::string name,
                       std::string_view key) {
        const char* origin_header = soup_message_headers_get_one(in, "Origin");
        const bool ours = !origin_header || std::string_view(origin_header) == origin;
        const auto decision =
            gate(options.grants, this->key,
                 {key, name, ours, options.window_label, options.window_label}, options.notes);
        if (decision.route == Route::dropped) return refuse(message, 403);

        auto* exchange = new Exchange(message);
        Responder responder(std::make_unique<ExchangeChannel>(context, exchange));
        soup_server_message_pause(message);
        if (decision.route == Route::refused) return responder.fail(decision.refusal);

        PageRequest request;
        request.name = std::move(name);
        GBytes* flat = soup_message_body_flatten(soup_server_message_get_request_body(message));
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(flat, &size));
        std::vector<std::uint8_t> body(data, data + size);
        g_bytes_unref(flat);
        read_arguments(request, std::move(body), in, "authorization");
        if (decision.route == Route::shell)
            shell_operation(request, responder);
        else if (options.on_command)
            options.on_command(std::move(request), responder);
        else
            responder.fail(command_not_found(request.name));
    }

    // Decides on the headers alone, before any of the body is read: a status set here makes
    // libsoup skip the body and answer at once.
    static void screen(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<Impl*>(data);
        SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
        const char* host_header = soup_message_headers_get_one(in, "Host");
        if (!host_header || std::string_view(host_header) != self->host) {
            self->note("Quillmere: refused a loopback request addressed to another host\n");
            return refuse_unread(message, 421);
        }
        if (!keys_match(self->key, given_key(in))) {
            self->note("Quillmere: refused a loopback request that carried a wrong or no key\n");
            return refuse_unread(message, 403);
        }
        if (soup_message_headers_get_encoding(in) == SOUP_ENCODING_CHUNKED) {
            self->note("Quillmere: refused a loopback request with a chunked body\n");
            return refuse_unread(message, 411);
        }
        const goffset length = soup_message_headers_get_content_length(in);
        if (length < 0 || static_cast<std::uint64_t>(length) > self->options.max_body_bytes) {
            self->note("Quillmere: refused a loopback request whose body exceeds the limit\n");
            return refuse_unread(message, 413);
        }
        if (!self->reserve(message, static_cast<std::size_t>(length))) {
            self->note("Quillmere: refused a loopback request while others hold as many body bytes as allowed\n");
            return refuse_unread(message, 503);
        }
        const auto body_time = std::chrono::milliseconds(
            static_cast<std::uint64_t>(length) * 1000 / std::max<std::size_t>(self->options.slowest_rate, 1));
        self->arm(message, self->options.idle_limit + body_time,
                  "Quillmere: closed a loopback connection that sent its request too slowly\n");
    }

    // A refusal answered before the body is read. libsoup would still read (and hold) the
    // whole body before it answers, so the answer is written on the socket here and the
    // connection ended; libsoup then drops the message as cut off.
    static void refuse_unread(SoupServerMessage* message, guint status) {
        soup_server_message_set_status(message, status, nullptr);  // the handler leaves it be
        disarm(message);
        GSocket* socket = soup_server_message_get_socket(message);
        if (!socket) return;
        std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
        head += soup_status_get_phrase(status);
        head +=
            "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
        // A fresh connection's send buffer takes these few bytes at once.
        g_socket_send(socket, head.data(), head.size(), nullptr, nullptr);
        g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    }

    // Counts the body against the bytes held at once until the message is freed; false when
    // it would pass them.
    bool reserve(SoupServerMessage* message, std::size_t length) {
        if (length == 0) return true;
        if (length > options.max_held_bytes || held > options.max_held_bytes - length) return false;
        held += length;
        struct Reservation {
            std::weak_ptr<Impl*> host;
            std::size_t length;
        };
        g_object_set_data_full(G_OBJECT(message), "quillmere-held", new Reservation{self, length}, +[](gpointer p) {
            auto* r = static_cast<Reservation*>(p);
            if (auto alive = r->host.lock()) (*alive)->held -= r->length;
            delete r;
        });
        return true;
    }

    static std::string_view given_key(SoupMessageHeaders* in) {
        const char* authorization = soup_message_headers_get_one(in, "Authorization");
        std::string_view given = authorization ? authorization : "";
        constexpr std::string_view bearer = "Bearer ";
        return given.starts_with(bearer) ? given.substr(bearer.size()) : std::string_view{};
    }

    // The one deadline of a message still being read; it goes with the message.
    struct Deadline {
        Impl* impl;
        SoupServerMessage* message;
        const char* note;
        GSource* source = nullptr;
    };
    static constexpr const char* deadline_key = "quillmere-deadline";

    void arm(SoupServerMessage* message, std::chrono::milliseconds after, const char* why) {
        auto* deadline = new Deadline{this, message, why};
        deadline->source = g_timeout_source_new(static_cast<guint>(
            std::min<std::chrono::milliseconds::rep>(after.count(), G_MAXUINT)));
        g_source_set_callback(
            deadline->source,
            +[](gpointer p) -> gboolean {
                auto* d = static_cast<Deadline*>(p);
                d->impl->note(d->note);
                // libsoup sees the end of the stream and drops the connection and message.
                if (GSocket* socket = soup_server_message_get_socket(d->message))
                    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
                return G_SOURCE_REMOVE;
            },
            deadline, nullptr);
        g_source_attach(deadline->source, context);
        g_object_set_data_full(G_OBJECT(message), deadline_key, deadline, +[](gpointer p) {
            auto* d = static_cast<Deadline*>(p);
            g_source_destroy(d->source);
            g_source_unref(d->source);
            delete d;
        });
    }
    static void disarm(SoupServerMessage* message) {
        g_object_set_data(G_OBJECT(message), deadline_key, nullptr);
    }

    static void serve(SoupServer*, SoupServerMessage* message, const char* path_text, GHashTable*,
                      gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (soup_server_message_get_status(message) != 0) return;  // refused unread
        SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
        const std::string_view given = given_key(in);

        const std::string_view method = soup_server_message_get_method(message);
        const std::string_view path = path_text ? path_text : "/";
        if (path.starts_with(ipc_prefix)) {
            if (method != "POST") return refuse(message, 405);
            return self->serve_command(message, in, unescaped(path.substr(ipc_prefix.size())),
                                       given);
        }
        if (method != "GET" && method != "HEAD") return refuse(message, 405);
        if (path == events_path) return self->open_stream(message);
        if (path == bridge_path)
            return set_answer(message, 200, "text/javascript", text_bytes(self->bridge()));
        self->serve_asset(message, unescaped(path));
    }

    std::string bridge() const {
        const std::string value = "Bearer " + key;
        const std::string endpoint = url + std::string(ipc_prefix.substr(1));
        const std::string events = url + std::string(events_path.substr(1));
        return bridge_script({.endpoint = endpoint,
                              .key_header = "Authorization",
                              .key_value = value,
                              .events_url = events});
    }
};

LoopbackHost::~LoopbackHost() {
    if (!impl_) return;
    impl_->self.reset();
    impl_->streams.clear();
    for (GSource* source : {impl_->pending_watch, impl_->retry})
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    if (impl_->server) {
        soup_server_disconnect(impl_->server);
        g_object_unref(impl_->server);
    }
    if (impl_->listening) g_object_unref(impl_->listening);
    if (impl_->context) g_main_context_unref(impl_->context);
}

const std::string& LoopbackHost::url() const {
    return impl_->url;
}

const std::string& LoopbackHost::key() const {
    return impl_->key;
}

std::string LoopbackHost::bridge() const {
    return impl_->bridge();
}

void LoopbackHost::emit(std::string name, std::string json_payload) {
    impl_->emit(std::move(name), std::move(json_payload));
}

std::expected<std::unique_ptr<LoopbackHost>, std::string> start_loopback_host(
    LoopbackOptions options) {
    std::unique_ptr<LoopbackHost> host(new LoopbackHost());
    host->impl_ = std::make_unique<LoopbackHost::Impl>();
    auto* impl = host->impl_.get();
    impl->options = std::move(options);
    impl->context = g_main_context_ref_thread_default();
    impl->server = soup_server_new("server-header", "Quillmere", nullptr);
    soup_server_add_early_handler(impl->server, nullptr, &LoopbackHost::Impl::screen, impl,
                                  nullptr);
    soup_server_add_handler(impl->server, nullptr, &LoopbackHost::Impl::serve, impl, nullptr);
    // Every request is timed from its start (the connection's, or the end of the last answer)
    // until it is read whole.
    g_signal_connect(impl->server, "request-started",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer data) {
                         static_cast<LoopbackHost::Impl*>(data)->arm(
                             message, static_cast<LoopbackHost::Impl*>(data)->options.idle_limit,
                             "Quillmere: closed an idle loopback connection\n");
                     }),
                     impl);
    g_signal_connect(impl->server, "request-read",
                     G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer) {
                         LoopbackHost::Impl::disarm(message);
                     }),
                     nullptr);
    auto listening = listen_on_loopback(impl->server);
    if (!listening) return std::unexpected(listening.error());
    impl->listening = *listening;
    impl->watch_pending();
    GSList* uris = soup_server_get_uris(impl->server);
    const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port <= 0) return std::unexpected(std::string("The loopback host has no port."));
    impl->host = "127.0.0.1:" + std::to_string(port);
    impl->origin = "http://" + impl->host;
    impl->url = impl->origin + "/";
    return host;
}

}  // namespace tl::platform::shell
