#include "tl-http/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tl::http {

namespace asio = boost::asio;

using Result = std::expected<Response, Failure>;
using Handler = asio::any_completion_handler<void(Result)>;

namespace {

std::atomic<std::size_t> in_flight{0};

// Token answers are a few kilobytes; a secret answer is kept in one buffer of this size.
constexpr std::size_t sensitive_body_bytes = std::size_t{1} << 16;

void zero(std::string& s) {
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
}

// Everything one transfer owns. Touched only by the transfer thread once handed over, except
// for `finished`, which the cancel path reads.
struct Transfer {
    Request request;
    std::shared_ptr<const ClientOptions> options;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    Response response;
    std::size_t limit = 0;  // the longest answer kept
    bool too_large = false;
    bool beyond_announced = false;  // more bytes than the reserved, announced size
    bool reserved = false;
    bool stalled = false;
    bool body_started = false;
    bool pieces_wanted = false;  // the answer's status is 2xx and the request wants its pieces
    std::optional<std::uint64_t> expected_size;
    // Optional because this Boost's move assignment of the handler type recurses forever.
    std::optional<Handler> handler;
    boost::asio::any_io_executor executor;  // where the waiting task resumes
    std::atomic<bool> finished{false};
    char error[CURL_ERROR_SIZE] = {};
    // The stall rule: bytes moved so far and when that count last changed.
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point moved_at;

    ~Transfer() {
        // Whoever watches the pieces lets go of them before the body they lie in goes.
        request.on_piece = nullptr;
        if (header_list) {
            if (request.sensitive)
                for (curl_slist* item = header_list; item; item = item->next)
                    ::explicit_bzero(item->data, std::strlen(item->data));
            curl_slist_free_all(header_list);
        }
        if (easy) curl_easy_cleanup(easy);
        if (request.sensitive) {
            zero(request.body);
            for (auto& h : request.headers) zero(h.value);
            zero(response.body);
        }
    }
};

// A large download is written once, front to back: in huge pages its buffer costs a few
// hundred page faults instead of tens of thousands.
void advise_huge_pages(std::string& body) {
    constexpr std::size_t worth = std::size_t{8} << 20;
    if (body.capacity() < worth) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(body.data());
    const auto end = begin + body.capacity();
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    auto& body = t->response.body;
    if (!t->body_started) {
        t->body_started = true;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->pieces_wanted = t->request.on_piece && status >= 200 && status <= 299;
        // A length beside a transfer coding means nothing (the coding decides where the body ends).
        const std::string* length = t->response.header("transfer-encoding")
                                        ? nullptr
                                        : t->response.header("content-length");
        if (length) {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
            if (ec == std::errc() && end == length->data() + length->size() && !length->empty())
                t->expected_size = value;
        }
        if (t->pieces_wanted && t->expected_size && *t->expected_size <= t->limit &&
            !t->request.sensitive) {
            body.reserve(static_cast<std::size_t>(*t->expected_size));
            t->reserved = true;
            advise_huge_pages(body);
        }
    }
    if (body.size() + n > t->limit) {
        t->too_large = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    // The reserved body never moves, so the pieces shown stay where they are.
    if (t->reserved && body.size() + n > *t->expected_size) {
        t->beyond_announced = true;
        return 0;
    }
    // A secret answer lives in the buffer reserved before the transfer: it never moves, so no
    // released copy of it is left behind.
    body.append(data, n);
    if (t->pieces_wanted)
        t->request.on_piece(std::string_view(body).substr(body.size() - n), t->expected_size);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line (after an interim answer such as 100 Continue) starts over.
        t->response.headers.clear();
        t->response.reason.clear();
        // "HTTP/1.1 404 Not Found": the reason phrase follows the second space.
        if (auto code = line.find(' '); code != std::string_view::npos) {
            if (auto phrase = line.find(' ', code + 1); phrase != std::string_view::npos)
                t->response.reason = std::string(line.substr(phrase + 1));
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down + up != t->moved) {
        t->moved = down + up;
        t->moved_at = now;
        return 0;
    }
    if (now - t->moved_at >= t->options->stall_timeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

Failure::Kind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Failure::Kind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return Failure::Kind::Timeout;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return Failure::Kind::Transfer;
        default:
            return Failure::Kind::Other;
    }
}

// libcurl's description without the request's address, whose query may hold a key.
std::string failure_text(const Transfer& t, CURLcode code) {
    std::string text = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::string& url = t.request.url;
    if (!url.empty())
        for (auto at = text.find(url); at != std::string::npos; at = text.find(url))
            text.replace(at, url.size(), "the service");
    return text;
}

}  // namespace

// ---- the transfer thread ---------------------------------------------------------------------

class Engine {
  public:
    static std::expected<std::shared_ptr<Engine>, std::string> instance() {
        static std::mutex mutex;
        static std::shared_ptr<Engine> engine;
        static std::string failure;
        std::lock_guard lock(mutex);
        if (!engine && failure.empty()) {
            if (CURLcode c = curl_global_init(CURL_GLOBAL_DEFAULT); c != CURLE_OK) {
                failure = curl_easy_strerror(c);
            } else if (CURLM* multi = curl_multi_init(); !multi) {
                failure = "libcurl could not create its transfer set";
            } else {
                engine = std::shared_ptr<Engine>(new Engine(multi));
            }
        }
        if (!engine) return std::unexpected(failure);
        return engine;
    }

    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
        for (auto& [easy, t] : active_) curl_multi_remove_handle(multi_, easy);
        active_.clear();
        curl_multi_cleanup(multi_);
    }

    // Where answers go when the waiting task named no executor of its own.
    asio::any_io_executor fallback_executor() { return asio::system_executor(); }

    void start(std::shared_ptr<Transfer> t) { push({Command::Add, std::move(t)}); }
    void cancel(std::shared_ptr<Transfer> t) { push({Command::Cancel, std::move(t)}); }

  private:
    struct Command {
        enum Kind { Add, Cancel } kind;
        std::shared_ptr<Transfer> transfer;
    };

    explicit Engine(CURLM* multi) : multi_(multi) {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "tl-http");
            run();
        });
    }

    void push(Command command) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(command));
        }
        curl_multi_wakeup(multi_);
    }

    static void finish(Transfer& t, Result result) {
        if (t.finished.exchange(true)) return;
        {
            Handler handler(std::move(*t.handler));
            t.handler.reset();
            // The executor leaves the transfer here: it may belong to a context that ends as
            // soon as its waiter has resumed, so nothing of it outlives this hand-over.
            asio::any_io_executor executor = std::move(t.executor);
            t.executor = asio::any_io_executor();
            // Handed to the waiter's context, which runs it through the handler's own executor
            // (a strand, for instance), whose state this thread never touches.
            asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                auto own = asio::get_associated_executor(handler);  // before the handler moves
                asio::dispatch(asio::bind_executor(std::move(own), [h = std::move(handler), r = std::move(result)]() mutable {
                    std::move(h)(std::move(r));
                }));
            });
        }
        // Counted down only once the post is done with the waiter's executor, so that
        // `transfers_in_flight` reaching 0 means this thread no longer touches it.
        --in_flight;
    }

    void add(const std::shared_ptr<Transfer>& t) {
        if (t->finished) return;
        const ClientOptions& o = *t->options;
        const Request& r = t->request;
        CURL* easy = curl_easy_init();
        if (!easy) {
            finish(*t, std::unexpected(Failure{Failure::Kind::Other, "libcurl could not start a transfer"}));
            return;
        }
        t->easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        if (!o.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, o.user_agent.c_str());
        if (o.connect_timeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
        if (o.total_timeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
        if (o.stall_timeout.count() > 0) {
            t->moved_at = std::chrono::steady_clock::now();
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
        }
        if (o.no_proxy) {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        }
        // Large downloads (those that want their pieces) read in bigger pieces: with the default
        // 16 KiB each piece costs a turn of the transfer loop.
        if (r.on_piece) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1L << 20);
        t->limit = o.max_body_bytes;
        if (r.sensitive) {
            t->limit = std::min(t->limit, sensitive_body_bytes);
            t->response.body.reserve(t->limit);
        }

        const bool has_body = !r.body.empty() || r.method == "POST" || r.method == "PUT" ||
                              r.method == "PATCH";
        if (r.method == "GET" && !has_body) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (has_body) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            }
            if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        // No "Expect: 100-continue" round trip, and no content type that the caller did not set.
        t->header_list = curl_slist_append(t->header_list, "Expect:");
        bool typed = false;
        for (const auto& h : r.headers) {
            if (strcasecmp(h.name.c_str(), "content-type") == 0) typed = true;
            std::string line = h.name + ": " + h.value;
            t->header_list = curl_slist_append(t->header_list, line.c_str());
            if (r.sensitive) zero(line);
        }
        if (has_body && !typed) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->header_list);

        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            finish(*t, std::unexpected(Failure{Failure::Kind::Other, "libcurl could not start a transfer"}));
            return;
        }
        active_.emplace(easy, t);
    }

    void remove(CURL* easy) {
        curl_multi_remove_handle(multi_, easy);
        active_.erase(easy);
    }

    void done(CURL* easy, CURLcode code) {
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        std::shared_ptr<Transfer> t = it->second;
        remove(easy);
        t->request.on_piece = nullptr;  // before the body leaves this thread
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            t->response.status = static_cast<int>(status);
            Response response = std::move(t->response);
            t->response = Response{};
            finish(*t, std::move(response));
            return;
        }
        Failure failure{kind_of(code), failure_text(*t, code)};
        if (t->too_large) {
            failure = {Failure::Kind::TooLarge,
                       fmt::format("the answer was longer than {} bytes", t->limit)};
        } else if (t->beyond_announced) {
            failure = {Failure::Kind::Transfer, "the answer was longer than its announced size"};
        } else if (t->stalled) {
            failure = {Failure::Kind::Timeout,
                       fmt::format("no data arrived for {} ms", t->options->stall_timeout.count())};
        }
        finish(*t, std::unexpected(std::move(failure)));
    }

    void run() {
        for (;;) {
            std::vector<Command> commands;
            bool stopping;
            {
                std::lock_guard lock(mutex_);
                commands.swap(queue_);
                stopping = stopping_;
            }
            for (auto& c : commands) {
                if (c.kind == Command::Add) {
                    add(c.transfer);
                } else if (c.transfer->easy && active_.contains(c.transfer->easy)) {
                    remove(c.transfer->easy);
                    c.transfer->request.on_piece = nullptr;
                    finish(*c.transfer, std::unexpected(Failure{Failure::Kind::Cancelled, "the request was cancelled"}));
                } else {
                    // Cancelled before the transfer thread took it up.
                    finish(*c.transfer, std::unexpected(Failure{Failure::Kind::Cancelled, "the request was cancelled"}));
                }
            }
            if (stopping) return;
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) done(message->easy_handle, message->data.result);
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* multi_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Command> queue_;
    bool stopping_ = false;
    std::map<CURL*, std::shared_ptr<Transfer>> active_;
};

// ---- the client ------------------------------------------------------------------------------

ClientOptions local_options(std::string user_agent, Duration timeout) {
    ClientOptions o;
    o.user_agent = std::move(user_agent);
    o.connect_timeout = timeout;
    o.total_timeout = timeout;
    o.no_proxy = true;
    return o;
}

const std::string* Response::header(std::string_view name) const {
    for (const auto& h : headers)
        if (h.name.size() == name.size() &&
            strncasecmp(h.name.data(), name.data(), name.size()) == 0)
            return &h.value;
    return nullptr;
}

std::expected<Client, std::string> Client::create(ClientOptions options) {
    auto engine = Engine::instance();
    if (!engine) return std::unexpected(engine.error());
    return Client(std::move(*engine), std::make_shared<const ClientOptions>(std::move(options)));
}

namespace {

template <class Token>
auto async_send(std::shared_ptr<Engine> engine, std::shared_ptr<Transfer> transfer, Token&& token) {
    return asio::async_initiate<Token, void(Result)>(
        [engine, transfer](auto handler) mutable {
            // The context behind the waiter's executor: this thread posts there and lets the
            // context apply the executor itself.
            asio::any_io_executor executor = asio::get_associated_executor(handler, engine->fallback_executor());
            while (auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
                asio::any_io_executor inner = strand->get_inner_executor();
                executor = std::move(inner);
            }
            transfer->executor = std::move(executor);
            transfer->handler.emplace(std::move(handler));
            // The type-erased handler forwards the waiter's cancellation to a slot of its own.
            auto slot = asio::get_associated_cancellation_slot(*transfer->handler);
            if (slot.is_connected()) {
                std::weak_ptr<Transfer> weak = transfer;
                slot.assign([engine, weak](asio::cancellation_type) {
                    if (auto t = weak.lock(); t && !t->finished) engine->cancel(t);
                });
            }
            ++in_flight;
            engine->start(std::move(transfer));
        },
        token);
}

}  // namespace

asio::awaitable<std::expected<Response, Failure>> Client::send(Request request) const {
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->options = options_;
    co_return co_await async_send(engine_, std::move(transfer), asio::use_awaitable);
}

std::size_t transfers_in_flight() {
    return in_flight.load();
}

bool wait_for_no_transfers(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (in_flight.load() != 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tl::http
