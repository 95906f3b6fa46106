/*
 * Finds a newer release, downloads its package, checks the signature and puts the package in place
 * of the running program. build() validates the configuration and makes the HTTP client; check()
 * asks the endpoints in order and hands the first usable answer to read_manifest(); download()
 * fetches the package that Release names and returns its bytes only once they are verified;
 * install() verifies them again and swaps the file by a rename. While a large package arrives, a
 * second thread hashes it from the client's buffer, and most of the locking here exists for that.
 * Failures travel as UpdaterError, which update_failure_text() turns into a sentence.
 */
#include "updates/updater.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "tl-base/json.hpp"
#include "tl-base/text.hpp"
#include "updates/minisign.hpp"
#include "version.hpp"
#include "tl-http/web_address.hpp"

namespace quillmere::updates {

namespace {

constexpr std::string_view platform_key = "linux-x86_64";

std::unexpected<UpdaterError> fail(UpdaterError::Kind kind, std::string text) {
    return std::unexpected(UpdaterError{kind, std::move(text)});
}

// `from` must not be empty, or the loop would not end. The search resumes after the inserted text,
// so a value that contains its own placeholder isn't expanded again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The endpoint's placeholders, plain or percent-encoded.
std::string fill_placeholders(std::string url, std::string_view version) {
    const std::pair<std::string_view, std::string_view> values[] = {
        {"current_version", version}, {"target", "linux"}, {"arch", "x86_64"},
        {"bundle_type", "appimage"}};
    for (auto [name, value] : values) {
        // Doubled braces are fmt's escape for one brace, so for "arch" this looks for {{arch}}.
        // The two lines below look for the encoded form with upper-case and with lower-case hex
        // digits.
        replace_all(url, fmt::format("{{{{{}}}}}", name), value);
        replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
        replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
    }
    return url;
}

// https anywhere; http only where allowed (the feed under the override, a package on this
// computer).
bool address_allowed(std::string_view url, bool http_anywhere) {
    auto parsed = tl::http::parse_web_address(url);
    // An address that can't be parsed or has no host is refused before its scheme counts.
    if (!parsed || !parsed->host || parsed->host->empty()) return false;
    if (parsed->scheme == "https") return true;
    return parsed->scheme == "http" && (http_anywhere || tl::http::is_this_computer(*parsed->host));
}

std::string status_text(const tl::http::Response& response) {
    // Gives "404 Not Found", or just "404" when the server sent no reason, without a trailing
    // space.
    return response.reason.empty() ? std::to_string(response.status)
                                   : fmt::format("{} {}", response.status, response.reason);
}

// Writes all of `bytes` to `fd`; the system's error number on failure.
int write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from `done`; one call is
        // offered at most 16 MiB.
        ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 24));
        if (n < 0) {
            // Interrupted by a signal before anything was written: the same range is tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// Three outcomes: an error, an empty optional when nothing newer is offered, or a filled Release.
// The texts are stored as the manifest wrote them; the parsed versions serve the comparison alone.
std::expected<std::optional<Release>, UpdaterError> read_manifest(std::string_view text,
                                                                  std::string_view current,
                                                                  bool) {
    const auto not_found = [] { return fail(UpdaterError::Kind::ReleaseNotFound, "the feed answered no valid release manifest"); };
    auto parsed = tl::json::parse(text);
    if (!parsed || !parsed->is_object()) return not_found();
    const tl::json::Value* version = parsed->find("version");
    if (!version || !version->is_string()) return not_found();
    auto offered = Version::parse(version->as_string());
    auto running = Version::parse(current);
    if (!offered || !running) return not_found();
    // Decided before the platforms are looked at, so a manifest for the running version or an
    // older one is "no update" even if it lacks a package for this platform.
    if (!(*offered > *running)) return std::optional<Release>();

    Release release;
    release.version = version->as_string();
    release.current_version = std::string(current);
    release.manifest = std::string(text);
    // Notes and date are optional: a missing value or one of another type leaves the field as it
    // was, without an error.
    if (const auto* notes = parsed->find("notes"); notes && notes->is_string())
        release.notes = notes->as_string();
    if (const auto* date = parsed->find("pub_date"); date && date->is_string())
        release.date = date->as_string();
    const auto* platforms = parsed->find("platforms");
    const auto* platform = platforms ? platforms->find(platform_key) : nullptr;
    if (!platform) return fail(UpdaterError::Kind::Other, fmt::format("the release has no package for {}", platform_key));
    const auto* url = platform->find("url");
    const auto* signature = platform->find("signature");
    if (!url || !url->is_string() || !signature || !signature->is_string()) return not_found();
    release.url = url->as_string();
    release.signature = signature->as_string();
    if (!address_allowed(release.url, false))
        return fail(UpdaterError::Kind::Other,
                    "the package address must use https, or http on this computer");
    return release;
}

std::expected<SelfUpdater, UpdaterError> SelfUpdater::build(UpdaterConfig config) {
    if (config.endpoints.empty())
        return fail(UpdaterError::Kind::Other, "no update feed is configured");
    // One unacceptable endpoint refuses the whole configuration. The address is judged with its
    // placeholders filled in, which is the form check() requests.
    for (const auto& endpoint : config.endpoints)
        if (!address_allowed(fill_placeholders(endpoint, config.current_version),
                             config.insecure_transport))
            return fail(UpdaterError::Kind::Other, "the update feed must use https");
    tl::http::ClientOptions options;
    options.user_agent = config.user_agent;
    options.connect_timeout = config.connect_timeout;
    options.total_timeout = tl::http::Duration{0};
    options.stall_timeout = config.stall_timeout;
    // The same limit bounds the announced size for which FollowingHash starts its thread.
    options.max_body_bytes = max_package_bytes;
    auto client = tl::http::Client::create(std::move(options));
    if (!client) return fail(UpdaterError::Kind::Other, client.error());
    return SelfUpdater(std::move(config), std::move(*client));
}

// Endpoints are fallbacks for each other: a network failure, a status outside 200 to 299 or an
// oversized body moves on to the next. The first answer that passes these tests is final, even
// when its manifest turns out to be invalid.
boost::asio::awaitable<std::expected<std::optional<Release>, UpdaterError>> SelfUpdater::check() const {
    std::optional<UpdaterError> last_failure;
    for (const auto& endpoint : config_.endpoints) {
        tl::http::Request request;
        request.url = fill_placeholders(endpoint, config_.current_version);
        request.headers = {{"Accept", "application/json"}};
        auto sending = client_.send(std::move(request));
        auto answer = co_await std::move(sending);
        if (!answer) {
            last_failure = UpdaterError{UpdaterError::Kind::Network, answer.error().text};
            continue;
        }
        // "No content" means there is no update, and later endpoints aren't asked. It has to be
        // tested before the general success range, which includes 204.
        if (answer->status == 204) co_return std::optional<Release>();
        if (answer->status < 200 || answer->status > 299) continue;
        if (answer->body.size() > (std::size_t{16} << 20)) continue;
        co_return read_manifest(answer->body, config_.current_version, config_.insecure_transport);
    }
    // A network failure at one endpoint outweighs bad statuses at the others: a timeout followed
    // by a 404 reports the timeout, while two 404s report that no release was found.
    if (last_failure) co_return std::unexpected(*last_failure);
    co_return fail(UpdaterError::Kind::ReleaseNotFound, "the feed answered no release manifest");
}

namespace {

// Hashes a download while it arrives, on a thread of its own that follows the transfer through
// the one buffer the HTTP client keeps it in, so that the check after the last byte has almost
// nothing left to read. A small or unannounced answer is hashed on the transfer thread instead.
class FollowingHash {
  public:
    // A joinable std::thread must not be destroyed, as that ends the program.
    ~FollowingHash() { stop(); }

    // On the transfer thread, in order. `expected`: the announced size, for which the client
    // keeps the pieces in place.
    void piece(std::string_view bytes, std::optional<std::uint64_t> expected) {
        if (!started_) {
            started_ = true;
            // For example, an announced 5 MiB gets the thread, while 5000 bytes or an unknown size
            // don't.
            if (expected && *expected >= worth_a_thread && *expected <= max_package_bytes) {
                // Set before the thread starts and not changed afterwards, so the worker reads it
                // without the lock. It also marks which mode is in use: null means hashing on the
                // transfer thread.
                base_ = bytes.data();
                worker_ = std::thread([this] {
                    pthread_setname_np(pthread_self(), "update-hash");
                    follow();
                });
            }
        }
        if (!base_) {
            if (!lost_) hasher_.add(bytes);
            return;
        }
        std::lock_guard lock(mutex_);
        // The worker reads from one base address, so each piece must start exactly where the last
        // one ended. Once that fails, `available_` stops growing and finish() gives no hash.
        if (bytes.data() != base_ + available_) lost_ = true;  // not where it was promised
        if (!lost_) available_ += bytes.size();
        wake_.notify_one();
    }

    // Lets the worker go and waits for it; afterwards it reads nothing more. Any thread, any
    // number of times.
    void stop() {
        // Held across the join, so that two callers can't both join the thread; the second finds
        // it no longer joinable.
        std::lock_guard joining(join_mutex_);
        // Returns without setting `stopping_` when there is no worker, so a call made before the
        // first piece doesn't affect a worker started later.
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }

    // The hash of `bytes`, the whole answer the pieces were shown from, or none when the
    // pieces did not add up to it (the check then reads the bytes itself).
    std::optional<PackageDigest> finish(const std::string& bytes) {
        // After the join the worker's fields can be read without the lock, and the hasher belongs
        // to this thread.
        stop();
        if (lost_) return std::nullopt;
        if (base_) {
            // The hash is usable only if this is the very buffer the worker read, at the length
            // the pieces reached.
            if (bytes.data() != base_ || bytes.size() != available_) return std::nullopt;
            // Adds what the worker had not reached when it was stopped, possibly nothing. Since
            // stopping doesn't wait for a backlog, this can also be a large part of the package.
            hasher_.add(std::string_view(bytes).substr(hashed_));
        } else if (!started_ && !bytes.empty()) {
            // No piece was shown for a body that has content. An empty body without pieces goes on
            // and gets the hash of zero bytes.
            return std::nullopt;
        }
        return hasher_.finish();
    }

  private:
    static constexpr std::size_t worth_a_thread = std::size_t{1} << 20;
    // The worker looks at `stopping_` after each slice, so stop() waits for the hashing of 1 MiB
    // at most.
    static constexpr std::size_t slice = std::size_t{1} << 20;

    // The worker's loop: take the new end under the lock, then hash up to it without the lock, so
    // the transfer thread isn't held up by the hashing.
    void follow() {
        std::size_t done = 0;
        for (;;) {
            std::size_t until;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || available_ > done; });
                // Stopping wins over bytes still waiting; finish() hashes those.
                if (stopping_) break;
                until = available_;
            }
            while (done < until) {
                const std::size_t n = std::min(slice, until - done);
                hasher_.add(std::string_view(base_ + done, n));
                done += n;
                std::lock_guard lock(mutex_);
                // Leaves the inner loop only; the check below it ends the outer one.
                if (stopping_) break;
            }
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        // `done` grows only after a slice has been added, so this is exactly how far the hasher
        // got and where finish() must continue.
        hashed_ = done;
    }

    // Used by one thread at a time: the transfer thread when there is no worker, otherwise the
    // worker until it is joined, then the caller of finish().
    PackageHasher hasher_;
    bool started_ = false;
    const char* base_ = nullptr;
    std::size_t hashed_ = 0;  // written by the worker before it ends
    std::mutex mutex_;
    std::condition_variable wake_;
    // End of the bytes that may be read, counted from `base_`. Shared with the worker under
    // `mutex_`, as are `stopping_` and `lost_`.
    std::size_t available_ = 0;
    bool stopping_ = false;
    bool lost_ = false;
    std::mutex join_mutex_;
    std::thread worker_;
};

// Held by the transfer's piece callback alone: the client releases that callback before the
// body the worker reads, so the worker is stopped first.
struct StopsTheHash {
    std::shared_ptr<FollowingHash> hash;
    ~StopsTheHash() { hash->stop(); }
};

}  // namespace

// `release` is a reference used again after the wait, so the caller must keep it, and this
// updater, alive until the download ends. `on_finish` runs once the body is complete with a good
// status, before the signature is checked.
boost::asio::awaitable<std::expected<std::string, UpdaterError>> SelfUpdater::download(
    const Release& release, OnPiece on_piece, std::function<void()> on_finish) const {
    auto hash = std::make_shared<FollowingHash>();
    // The temporary copied from here is destroyed at once and calls stop(); with no worker yet,
    // that does nothing.
    auto stops = std::make_shared<StopsTheHash>(StopsTheHash{hash});
    tl::http::Request request;
    request.url = release.url;
    request.headers = {{"Accept", "application/octet-stream"}};
    // `stops` is moved in so that the callback holds the last reference. A copy left in this
    // coroutine would delay the stop until after the client had released the body.
    request.on_piece = [stops = std::move(stops), on_piece = std::move(on_piece)](
                           std::string_view piece, std::optional<std::uint64_t> expected) {
        stops->hash->piece(piece, expected);
        if (on_piece) on_piece(piece.size(), expected);
    };
    auto sending = client_.send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return fail(UpdaterError::Kind::Network, answer.error().text);
    if (answer->status < 200 || answer->status > 299)
        co_return fail(UpdaterError::Kind::Network,
                       fmt::format("Download request failed with status: {}", status_text(*answer)));
    if (on_finish) on_finish();
    // Moved, not copied, because finish() compares buffer addresses. A copy would still be checked
    // correctly, but its hash would have to be computed from the start.
    std::string bytes = std::move(answer->body);
    const std::optional<PackageDigest> digest = hash->finish(bytes);
    // Without a digest verify() works from the bytes themselves, so a lost hash costs time and not
    // the check.
    if (auto checked = verify(release, bytes, digest ? &*digest : nullptr); !checked)
        co_return std::unexpected(checked.error());
    co_return bytes;
}

std::expected<void, UpdaterError> SelfUpdater::verify(const Release& release,
                                                      const std::string& bytes,
                                                      const PackageDigest* digest) const {
    SignatureCheck check{config_.pubkey, release.signature, std::nullopt};
    // With this setting a valid signature made for another version is refused too, such as one for
    // 1.2.0 offered as 1.2.1.
    if (config_.require_signed_version) check.signed_version = release.version;
    auto verified = verify_package(check, bytes, digest);
    if (!verified) return fail(UpdaterError::Kind::Signature, verified.error().text);
    return {};
}

std::expected<void, UpdaterError> SelfUpdater::install(const Release& release,
                                                       const std::string& bytes) const {
    // Nothing downloaded is written over the program before it passes the check again.
    if (auto checked = verify(release, bytes); !checked) return checked;
    if (!config_.install_target)
        return fail(UpdaterError::Kind::Other,
                    "this copy of Quillmere isn't running from an AppImage, so it can't replace itself");
    namespace fs = std::filesystem;
    const fs::path target = *config_.install_target;
    // A bare file name has no parent path, and the current folder stands in for it.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // In the target's own folder, because rename() can't move a file across file systems. For a
    // target q.AppImage and process 42 the name is .q.AppImage.update-42.
    const fs::path temporary = folder / fmt::format(".{}.update-{}", target.filename().string(), ::getpid());
    // Takes the error number by value, so that the unlink can't overwrite errno before the message
    // is made.
    const auto system_failure = [&](int error) {
        ::unlink(temporary.c_str());
        return fail(UpdaterError::Kind::Other, fmt::format("couldn't replace {}: {}", target.filename().string(), std::strerror(error)));
    };
    // O_EXCL refuses a name that already exists, and mode 0600 keeps the file private and not
    // executable while it is incomplete.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return system_failure(errno);
    int error = write_all(fd, bytes);
    // Set on the open file once the content is complete; unlike the mode given to open(), it isn't
    // narrowed by the umask.
    if (!error && ::fchmod(fd, 0755) != 0) error = errno;
    // The data must reach the disk before the rename, or a crash could leave the program's name on
    // an incomplete file.
    if (!error && ::fsync(fd) != 0) error = errno;
    // Closed whatever happened before, but the first error is the one reported.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) return system_failure(error);
    // Replaces the target in one step: the name refers to the old file or to the new one, never to
    // a partial one. A program already running keeps its old file open.
    if (::rename(temporary.c_str(), target.c_str()) != 0) return system_failure(errno);
    // Syncs the folder so that the rename itself survives a crash. The new file is already in
    // place by now, so a failure here isn't reported.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

namespace {

// Fits a detail into the middle of a sentence: surrounding space and trailing dots go, and a
// capital that merely starts the text is lowered. "  Broken pipe...  " becomes "broken pipe".
std::string shaped(std::string_view detail) {
    std::string text(tl::text::trim(detail));
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    // Text that isn't valid UTF-8 gives no scalars and so keeps its first letter as it is.
    std::u32string scalars = tl::text::is_utf8(text) ? tl::text::scalars(text) : std::u32string();
    const auto is_upper = [](char32_t c) {
        // A letter counts as upper case when lowering changes it, so digits and signs don't.
        std::u32string lowered = tl::text::lower_case(c);
        return !(lowered.size() == 1 && lowered[0] == c);
    };
    // A second capital suggests an abbreviation, so "HTTP error" stays. A single letter such as
    // "X" stays as well.
    if (scalars.size() >= 2 && is_upper(scalars[0]) && !is_upper(scalars[1])) {
        std::string out;
        for (char32_t c : tl::text::lower_case(scalars[0])) tl::text::append_utf8(out, c);
        std::string first;
        tl::text::append_utf8(first, scalars[0]);
        // Cuts by the byte length of the original first letter, which can be more than one: two
        // for the "É" of "Ébauche".
        return out + text.substr(first.size());
    }
    return text;
}

}  // namespace

std::string update_failure_text(std::string_view context, std::string_view detail) {
    // Adds the one closing dot, which is why shaped() strips those of the detail. An empty detail
    // gives "context: .".
    return fmt::format("{}: {}.", context, shaped(detail));
}

std::string update_failure_text(std::string_view context, const UpdaterError& error) {
    switch (error.kind) {
        // The caller's context is dropped here: whatever was being attempted, the sentence says
        // that the download wasn't installed.
        case UpdaterError::Kind::Signature:
            return update_failure_text(
                "The download didn't pass Quillmere's signature check, so it wasn't installed",
                std::string_view(error.text));
        // The error's own text is left out in favour of a fixed sentence.
        case UpdaterError::Kind::ReleaseNotFound:
            return fmt::format("{}: the update feed has no release.", context);
        default:
            return update_failure_text(context, std::string_view(error.text));
    }
}

}  // namespace quillmere::updates
