// Downloads and checks a 150 MB package from a loopback server (Python's http.server in a
// process of its own) with the self-updater, beside `curl -o /dev/null` of the same file as
// the anchor, and reports the time ratio, the progress events a second (the page's rule: one
// per 100 ms plus the first and the last) and the peak memory the download added. The
// download's time includes its signature check, whose hash follows the transfer.
//
//   updates-bench [megabytes]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "signing.hpp"
#include "tl-runtime/runtime.hpp"
#include "updates/updater.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 150;
    const fs::path folder = fs::temp_directory_path() / fmt::format("qm-updates-bench-{}", ::getpid());
    fs::create_directories(folder);

    // The package is made in a child process, so that this process's peak memory is the
    // download's alone.
    quillmere::updates::testing::SigningKey key;
    pid_t maker = fork();
    if (maker == 0) {
        std::string package(megabytes << 20, '\0');
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
            std::uint64_t v = random();
            std::memcpy(package.data() + i, &v, 8);
        }
        quillmere::updates::testing::write_file(folder / "q.AppImage", package);
        quillmere::updates::testing::write_file(folder / "signature", key.sign(package, "version:1.2.1"));
        _exit(0);
    }
    waitpid(maker, nullptr, 0);
    quillmere::updates::Release release;
    release.version = "1.2.1";
    release.current_version = "1.2.0";
    release.signature = quillmere::updates::testing::read_file(folder / "signature");

    const int port = 20000 + static_cast<int>(::getpid() % 20000);
    pid_t server = fork();
    if (server == 0) {
        std::freopen("/dev/null", "w", stderr);
        execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
               folder.c_str(), std::to_string(port).c_str(), nullptr);
        _exit(127);
    }
    const std::string url = fmt::format("http://127.0.0.1:{}/q.AppImage", port);
    // Wait for the server to listen.
    for (int i = 0; i < 100; ++i) {
        if (std::system(fmt::format("curl -s -o /dev/null -r 0-0 {}", url).c_str()) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    release.url = url;

    tl::runtime::Runtime runtime;
    quillmere::updates::UpdaterConfig config;
    config.endpoints = {"https://example.com/latest.json"};
    config.pubkey = key.pubkey();
    config.current_version = "1.2.0";
    auto updater = quillmere::updates::SelfUpdater::build(config);
    if (!updater) return 1;

    double ours = 1e9, anchor = 1e9, check_alone = 1e9;
    std::size_t events = 0;
    double events_per_second = 0;
    long added_kib = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        if (std::system(fmt::format("curl -s -o /dev/null {}", url).c_str()) != 0) return 1;
        anchor = std::min(anchor, seconds_since(start));

        const long before = peak_kib();
        std::optional<Clock::time_point> last;
        std::size_t sent = 0;
        start = Clock::now();
        auto result = runtime.block_on(updater->download(
            release,
            [&](std::size_t, std::optional<std::uint64_t>) {
                auto now = Clock::now();
                if (!last || now - *last >= std::chrono::milliseconds(100)) {
                    last = now;
                    ++sent;
                }
            },
            [&] { ++sent; }));
        const double took = seconds_since(start);
        if (!result) {
            std::fprintf(stderr, "download failed: %s\n", result.error().text.c_str());
            return 1;
        }
        start = Clock::now();
        if (!updater->verify(release, *result)) return 1;
        check_alone = std::min(check_alone, seconds_since(start));
        if (took < ours) {
            ours = took;
            events = sent;
            // The first and the last event come whatever the length; the rule is about the ones
            // between, which a download of a fraction of a second would otherwise overstate.
            events_per_second = static_cast<double>(sent > 2 ? sent - 2 : 0) / took;
        }
        added_kib = std::max(added_kib, peak_kib() - before);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(folder);

    const double package_mib = static_cast<double>(megabytes);
    std::printf("package %zu MiB\n", megabytes);
    std::printf("curl -o /dev/null (anchor)   %.3f s\n", anchor);
    std::printf("download and check (ours)    %.3f s   ratio %.2fx (goal <= 1.3x)\n", ours, ours / anchor);
    std::printf("  of which the signature check %.3f s\n", check_alone);
    std::printf("progress events              %zu, besides the first and the last %.1f a second (goal <= 10)\n",
                events, events_per_second);
    std::printf("peak memory added            %.1f MiB (goal <= %.0f MiB)\n", added_kib / 1024.0,
                package_mib + 32);
    return 0;
}
