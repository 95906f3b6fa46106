// The line-based host's reader refusing a 100 MB line, against the unbounded reading it
// replaced (std::getline and a parse of the whole line) in the same run. Memory is the peak of
// heap bytes in use during one pass, counted by this program's operator new; the input is
// generated as it is read, so that only the reader's own holding is counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <istream>
#include <new>
#include <streambuf>
#include <string>

#include "app/line_reader.hpp"
#include "tl-base/json.hpp"

namespace {

// Both are constant-initialised, so they are ready for allocations made before main. They are
// atomic because operator new can be called from different threads.
std::atomic<std::size_t> in_use{0}, peak{0};

void count(std::size_t size) {
    const std::size_t now = in_use.fetch_add(size) + size;
    std::size_t seen = peak.load();
    // A failed exchange loads the current peak into seen, so the loop either tries again or stops
    // because another thread has already recorded a higher value.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
}

}  // namespace

// The 16 bytes in front of each block hold its size, so that delete can subtract the same amount,
// and they preserve malloc's usual 16-byte alignment. Only the requested size is counted. The
// default array forms end up here too.
void* operator new(std::size_t size) {
    void* p = std::malloc(size + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    count(size);
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    in_use.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}
// The size in the block's header is used rather than the one passed in, so both forms subtract
// what was added.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr std::size_t line_bytes = 100'000'000;

// One command line whose command name is `line_bytes` long, made 64 KiB at a time.
class HugeLine : public std::streambuf {
  public:
    HugeLine() : buffer_(65536, 'A') {}

  protected:
    // The stream calls this when its buffer is used up. The count of bytes made so far selects the
    // phase: the 19-byte head, then the filler, then the 3-byte tail, then end of file. The filler
    // comes as 1,525 full blocks and a last one of 57,600 bytes.
    int_type underflow() override {
        static constexpr std::string_view head = R"({"id": 18, "cmd": ")";
        static constexpr std::string_view tail = "\"}\n";
        if (made_ >= line_bytes + head.size() + tail.size()) return traits_type::eof();
        std::size_t n = 0;
        if (made_ == 0) {
            buffer_.replace(0, head.size(), head);
            n = head.size();
        } else if (made_ >= head.size() + line_bytes) {
            buffer_.replace(0, tail.size(), tail);
            n = tail.size();
        } else {
            n = std::min(buffer_.size(), head.size() + line_bytes - made_);
            // The head was written over the start of this buffer, so the filler has to be
            // restored.
            std::fill_n(buffer_.data(), n, 'A');
        }
        made_ += n;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(buffer_[0]);
    }

  private:
    std::string buffer_;
    std::size_t made_ = 0;
};

double anchor_seconds = 0, anchor_peak = 0;

void report(benchmark::State& state, double seconds, std::size_t peak_bytes) {
    state.counters["peak_MiB"] = static_cast<double>(peak_bytes) / (1 << 20);
    state.counters["peak_per_cap"] =
        static_cast<double>(peak_bytes) / static_cast<double>(quillmere::app::line_cap);
    // The ratios appear only once the anchor has run, so it must be registered before the
    // benchmark that is compared with it.
    if (anchor_seconds > 0) {
        state.counters["time_vs_anchor"] = seconds / anchor_seconds;
        state.counters["peak_vs_anchor"] = static_cast<double>(peak_bytes) / anchor_peak;
    }
}

// The anchor: the whole line held, then parsed.
void BM_WholeLineThenParse(benchmark::State& state) {
    std::size_t worst = 0;
    double seconds = 0;
    for (auto _ : state) {
        HugeLine source;
        std::istream input(&source);
        // The peak is pulled down to the present use, so earlier passes do not count, and the
        // starting level is subtracted later. The source is already built here, which leaves its
        // buffer out of the figure.
        peak = in_use.load();
        const std::size_t before = in_use.load();
        const auto start = std::chrono::steady_clock::now();
        std::string text;
        std::getline(input, text);
        auto parsed = tl::json::parse(text);
        benchmark::DoNotOptimize(parsed);
        // The time is that of the last pass, while the memory figure is the worst of all passes.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, peak.load() - before);
    }
    anchor_seconds = seconds;
    anchor_peak = static_cast<double>(worst);
    report(state, seconds, worst);
}

void BM_CappedLineRefused(benchmark::State& state) {
    std::size_t worst = 0;
    double seconds = 0;
    for (auto _ : state) {
        HugeLine source;
        std::istream input(&source);
        peak = in_use.load();
        const std::size_t before = in_use.load();
        const auto start = std::chrono::steady_clock::now();
        quillmere::app::LineReader reader(input);
        auto line = reader.next();
        auto request = quillmere::app::read_request(*line);
        // A pass counts only if the request is refused and the error still carries the id 18 from
        // the start of the line.
        if (request || request.error().id != "18") state.SkipWithError("not refused with its id");
        benchmark::DoNotOptimize(request);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, peak.load() - before);
    }
    report(state, seconds, worst);
}

}  // namespace

BENCHMARK(BM_WholeLineThenParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CappedLineRefused)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
