/*
 * Finds AI model servers running on this computer and lists the models each one offers.
 * detect_local_servers first asks the `foundry` command for its current address and puts that into
 * the matching candidates. It then probes the candidates with a loopback address at the same time
 * and waits until the last probe has ended. The probe tasks share one Gathered block, which holds
 * a slot per candidate and a countdown. A server whose probe fails gets no row, and the caller is
 * not told why.
 */
#include "ai/local_detection.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "ai/local_models.hpp"
#include "records/replies.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "tl-runtime/process.hpp"
#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"
#include "tl-runtime/wait.hpp"
#include "tl-http/web_address.hpp"

namespace quillmere::ai {

namespace asio = boost::asio;
namespace json = tl::json;
namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;

std::vector<LocalCandidate> default_local_candidates() {
    std::vector<LocalCandidate> out;
    for (const auto& preset : records::ai_presets().local) out.push_back({preset.server, preset.label, preset.baseUrl});
    return out;
}

// The result is a JSON array in the order of the input. No servers gives an empty array, and a
// server without models keeps its row with an empty models list.
std::string write_detected_servers(const std::vector<DetectedServer>& servers) {
    json::Value rows = json::Value::array();
    for (const auto& s : servers) {
        json::Value row = json::Value::object();
        row.add("server", std::string(records::word_of(s.server)));
        row.add("label", s.label);
        row.add("baseUrl", s.base_url);
        json::Value models = json::Value::array();
        for (const auto& m : s.models) models.push(m);
        row.add("models", std::move(models));
        rows.push(std::move(row));
    }
    return json::write(rows);
}

namespace {

// The program's path through PATH, as a shell would find it.
std::optional<fs::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = path;
    while (true) {
        // When no colon is left, find gives npos and substr takes the whole remainder, so the last
        // entry is still tested before the loop ends.
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty PATH entry means the current directory: with `:/usr/bin` the first place tried
        // is `.`.
        fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
        std::error_code ec;
        // The error_code form keeps a missing or unreadable directory from throwing, so the search
        // goes on with the next entry. The regular file test is needed because directories can
        // carry the execute permission too.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

using ChildHandle = std::shared_ptr<tl::runtime::ChildProcess>;

// Collects one pipe until a read returns zero bytes, which counts as its end. The shared handle
// keeps the child object alive while the read is suspended.
asio::awaitable<std::string> read_all(ChildHandle child, bool error_pipe) {
    std::string out;
    char buffer[2048];
    for (;;) {
        std::size_t n = 0;
        if (error_pipe)
            n = co_await child->read_error_some(buffer, sizeof buffer);
        else
            n = co_await child->read_some(buffer, sizeof buffer);
        if (n == 0) co_return out;
        out.append(buffer, n);
    }
}

// Kills the child once the limit passes, unless `done` comes first.
asio::awaitable<void> kill_after(ChildHandle child, std::chrono::milliseconds limit,
                                 std::shared_ptr<tl::runtime::Notify> done, std::shared_ptr<std::atomic<bool>> killed) {
    // The index tells which one finished first: 0 is the timer, 1 the notification.
    auto outcome = co_await tl::runtime::first_of(tl::runtime::sleep_for(limit), done->notified());
    if (outcome.index() == 0) {
        // The flag goes up before the kill, so that foundry_status_output, which continues once
        // the child has ended, already sees it and drops the partial output.
        killed->store(true);
        child->kill();
    }
}

// Whether a probe may go to the address: plain http or https to this computer.
bool on_this_computer(std::string_view address) {
    auto parsed = tl::http::parse_web_address(address);
    // An address that cannot be parsed or has no host is refused, as is any other scheme.
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && parsed->host &&
           tl::http::is_this_computer(*parsed->host);
}

// Shared by detect_local_servers and its probe tasks; the mutex guards models and left. An empty
// slot means not probed or failed, which is different from a slot holding an empty list, where the
// server answered but has no models.
struct Gathered {
    std::mutex mutex;
    std::vector<std::optional<std::vector<std::string>>> models;
    std::size_t left = 0;
    tl::runtime::Notify done;
};

}  // namespace

// Runs `foundry service status` and returns stdout and stderr joined by a line break, whatever the
// exit code. Gives nullopt when the program is not on PATH, cannot be started or was killed at the
// limit.
asio::awaitable<std::optional<std::string>> foundry_status_output(std::chrono::milliseconds limit) {
    auto program = find_on_path("foundry");
    if (!program) co_return std::nullopt;
    tl::runtime::ProcessOptions options;
    options.args = {"service", "status"};
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    options.kill_with_parent = true;
    options.own_process_group = true;
    // Each helper task touches its own part of the child (a pipe, the exit), so no strand is
    // needed between them.
    auto executor = co_await asio::this_coro::executor;
    auto started = tl::runtime::ChildProcess::start(executor, *program, std::move(options));
    if (!started) co_return std::nullopt;
    auto child = std::make_shared<tl::runtime::ChildProcess>(std::move(*started));
    auto done = std::make_shared<tl::runtime::Notify>();
    auto killed = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(executor, kill_after(child, limit, done, killed), asio::detached);
    // Both pipes are drained together. Reading one to its end first could leave the child blocked
    // on the other once that is full, and then neither side would go on.
    auto [out, err] = co_await asio::co_spawn(
        executor, [](ChildHandle c) -> asio::awaitable<std::tuple<std::string, std::string>> {
            co_return co_await (read_all(c, false) && read_all(c, true));
        }(child), asio::use_awaitable);
    (void)co_await child->wait();
    // Ends the kill_after task early, so that its timer does not later try to kill a child that
    // has already exited.
    done->notify_one();
    if (killed->load()) co_return std::nullopt;
    co_return tl::text::from_utf8_lossy(out) + "\n" + tl::text::from_utf8_lossy(err);
}

// The address is read out of program output, so it is passed on only when it points to this
// computer.
std::optional<std::string> loopback_foundry_endpoint(std::string_view output) {
    auto address = foundry_endpoint(output);
    if (!address || !on_this_computer(*address)) return std::nullopt;
    return address;
}

asio::awaitable<std::vector<DetectedServer>> detect_local_servers(std::vector<LocalCandidate> candidates,
                                                                 DetectionLimits limits) {
    // The status command gets the longer of the two limits: 2 s for a probe and 5 s for foundry
    // gives it 5 s.
    const auto foundry_limit = std::max(limits.probe, limits.foundry);
    // This has to come before the probes, because it may replace the base_url that the loopback
    // test and the probes read. Without a usable address the candidate keeps the one it came with.
    if (auto output = co_await foundry_status_output(foundry_limit))
        if (auto address = loopback_foundry_endpoint(*output))
            for (auto& c : candidates)
                if (c.server == records::LocalServer::FoundryLocal) c.base_url = *address;

    auto gathered = std::make_shared<Gathered>();
    gathered->models.resize(candidates.size());
    std::vector<std::size_t> probed;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (on_this_computer(tl::text::trim(candidates[i].base_url))) probed.push_back(i);
    // The full count is set before the first probe is spawned. Counting up during the loop could
    // let an early probe reach zero and wake the waiter too soon.
    gathered->left = probed.size();
    auto executor = co_await asio::this_coro::executor;
    for (std::size_t i : probed) {
        asio::co_spawn(executor, list_local_models(candidates[i].base_url, limits.probe),
                       [gathered, i](std::exception_ptr failure,
                                     std::expected<std::vector<std::string>, std::string> models) {
                           std::lock_guard lock(gathered->mutex);
                           // A probe that threw or returned an error leaves its slot empty, but
                           // the countdown below must run in that case too, or the waiter would
                           // never wake.
                           if (!failure && models) gathered->models[i] = std::move(*models);
                           if (--gathered->left == 0) gathered->done.notify_one();
                       });
    }
    // With nothing probed, no handler exists to notify, so waiting here would hang.
    if (!probed.empty()) co_await gathered->done.notified();
    std::vector<DetectedServer> rows;
    std::lock_guard lock(gathered->mutex);
    // Walking the candidates keeps the rows in the candidates' order, whichever server answered
    // first.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (gathered->models[i])
            rows.push_back({candidates[i].server, candidates[i].label, candidates[i].base_url, std::move(*gathered->models[i])});
    co_return rows;
}

}  // namespace quillmere::ai
