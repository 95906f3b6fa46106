// Data-parallel loops on the process's oneTBB pool, shaped so results never depend on the
// number of threads.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tl::solid::detail {

// A cancellation check shared by the loops of one evaluation.
class Cancel {
  public:
    Cancel() = default;
    explicit Cancel(const std::atomic<bool>* flag) : flag_(flag) {}
    bool operator()() const { return flag_ && flag_->load(std::memory_order_relaxed); }

  private:
    const std::atomic<bool>* flag_ = nullptr;
};

// Below this many elements a loop runs inline: the pool's overhead would dominate.
inline constexpr std::size_t kParallelThreshold = 1u << 14;

// Runs body(begin, end) over [0, n) in blocks of `grain`, on the shared pool when n is large.
// Blocks are fixed by n and grain alone, so per-block results are the same on any number of
// threads. Returns false when `cancel` fired (checked before every block).
template <class Body>
bool parallel_blocks(std::size_t n, std::size_t grain, const Cancel& cancel, Body&& body,
                     std::size_t threshold = kParallelThreshold) {
    if (n == 0) return !cancel();
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = (n + grain - 1) / grain;
    if (n < threshold || blocks == 1) {
        for (std::size_t b = 0; b < blocks; ++b) {
            if (cancel()) return false;
            body(b * grain, std::min(n, (b + 1) * grain));
        }
        return true;
    }
    std::atomic<bool> stopped{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t b = r.begin(); b != r.end(); ++b) {
                              if (stopped.load(std::memory_order_relaxed)) return;
                              if (cancel()) {
                                  stopped.store(true, std::memory_order_relaxed);
                                  return;
                              }
                              body(b * grain, std::min(n, (b + 1) * grain));
                          }
                      });
    return !stopped.load();
}

// Elements of T per step of a fill on one thread. The first touch of fresh memory is most of a
// large fill's cost (about 1 ms per MB, three times that on a loaded virtual machine), so one
// fill of a vector of a million corners would be tens of milliseconds without a look.
template <class T>
inline constexpr std::size_t kFillStep = std::max<std::size_t>(1,
                                                               (std::size_t{1} << 18) / sizeof(T));

// Grows `v` to `n` elements by `grow(v, size)` calls, 256 KiB at a time with a look at the
// context before each step. False when cancelled (`v` then holds only some of them).
template <class T, class Grow>
bool grow_in_steps(std::vector<T>& v, std::size_t n, const Cancel& cancel, Grow&& grow) {
    if (n <= v.size()) {
        v.resize(n);
        return true;
    }
    v.reserve(n);
    while (v.size() < n) {
        if (cancel()) return false;
        grow(v, std::min(n, v.size() + kFillStep<T>));
    }
    return true;
}

// Grows `v` to `n` elements, the new ones copies of `value`, in looked-at steps.
template <class T>
bool cancellable_resize(std::vector<T>& v, std::size_t n, const Cancel& cancel,
                        const std::type_identity_t<T>& value) {
    return grow_in_steps(v, n, cancel,
                         [&](std::vector<T>& w, std::size_t k) { w.resize(k, value); });
}

// The same with value-initialised elements, which the library clears as one block of bytes
// (filling with a copy of a record such as an array of two integers goes element by element,
// some three times slower).
template <class T>
bool cancellable_resize(std::vector<T>& v, std::size_t n, const Cancel& cancel) {
    return grow_in_steps(v, n, cancel, [](std::vector<T>& w, std::size_t k) { w.resize(k); });
}

// Appends [first, last) to `v` in steps like cancellable_resize. False when cancelled (`v` then
// holds only some of them).
template <class T, class It>
bool cancellable_append(std::vector<T>& v, It first, It last, const Cancel& cancel) {
    v.reserve(v.size() + static_cast<std::size_t>(last - first));
    while (first != last) {
        if (cancel()) return false;
        const auto step = std::min<std::ptrdiff_t>(last - first, kFillStep<T>);
        v.insert(v.end(), first, first + step);
        first += step;
    }
    return true;
}

// parallel_blocks for loops whose elements each cost far more than the pool's overhead (a
// collider query, a face's retriangulation): on the pool whenever there are two blocks.
template <class Body>
bool parallel_costly_blocks(std::size_t n, std::size_t grain, const Cancel& cancel, Body&& body) {
    return parallel_blocks(n, grain, cancel, std::forward<Body>(body), 0);
}

// A pass over n elements in a few fixed runs on the pool (up to 8, of at least 16,384 each,
// fixed by n alone), for passes whose runs each keep a count per vertex and so list what they
// find in element order on any number of threads.
struct FixedRuns {
    std::size_t n, count, per_run;
    explicit FixedRuns(std::size_t size)
        : n(size),
          count(std::clamp<std::size_t>(size / 16384, 1, 8)),
          per_run((size + count - 1) / count) {}

    // Calls body(run, element) for every element, each run in order on one thread, with a look
    // at the context every 64k elements. False when cancelled.
    template <class Body>
    bool each(const Cancel& cancel, Body&& body) const {
        std::atomic<bool> stopped{false};
        return parallel_costly_blocks(count, 1, cancel,
                                      [&](std::size_t r, std::size_t) {
                                          const std::size_t b = r * per_run,
                                                            e = std::min(n, b + per_run);
                                          for (std::size_t k = b; k < e; ++k) {
                                              if (((k - b) & 0xFFFF) == 0xFFFF && cancel()) {
                                                  stopped.store(true, std::memory_order_relaxed);
                                                  return;
                                              }
                                              body(r, k);
                                          }
                                      }) &&
               !stopped.load();
    }
};

// Where each block of a pass over [0, n) in blocks of `grain` starts in an output the blocks
// fill in order, when count(b, e) is how many elements block [b, e) puts out: the counts are
// taken on the pool, and the last entry is the total. Nothing when cancelled.
template <class Count>
std::optional<std::vector<std::size_t>> block_starts(std::size_t n, std::size_t grain,
                                                     const Cancel& cancel, Count&& count) {
    grain = std::max<std::size_t>(grain, 1);
    std::vector<std::size_t> start((n + grain - 1) / grain + 1, 0);
    if (!parallel_blocks(n, grain, cancel,
                         [&](std::size_t b, std::size_t e) { start[b / grain + 1] = count(b, e); }))
        return std::nullopt;
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    return start;
}

// Turns counts per run and key (counts[r * keys + k]) into where each run's first element of
// each key goes, keys in order and runs in order within a key; `start` gets the keys' first
// places (keys + 1 of them). False when cancelled.
inline bool place_run_counts(std::vector<std::int32_t>& counts, std::size_t runs, std::size_t keys,
                             std::vector<std::int32_t>& start, const Cancel& cancel) {
    if (!cancellable_resize(start, keys + 1, cancel, 0)) return false;
    constexpr std::size_t kGrain = 1u << 14;
    if (!parallel_blocks(keys, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                for (std::size_t r = 0; r < runs; ++r) start[k + 1] += counts[r * keys + k];
        }))
        return false;
    for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
    return parallel_blocks(keys, kGrain, cancel, [&](std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            std::int32_t at = start[k];
            for (std::size_t r = 0; r < runs; ++r) at += std::exchange(counts[r * keys + k], at);
        }
    });
}

// Sorts [first, last) of 32-bit integers in increasing order, by their bytes from the lowest
// (four counting passes through `scratch`, which must hold as many): some five times faster
// than a comparison sort for the lists of vertex indices a Boolean sorts.
template <class T>
void radix_sort(T* first, T* last, T* scratch) {
    static_assert(std::is_integral_v<T> && sizeof(T) == 4);
    const std::size_t n = static_cast<std::size_t>(last - first);
    // Signed values are ordered as unsigned ones once their sign bit is flipped.
    constexpr std::uint32_t flip = std::is_signed_v<T> ? 0x80000000u : 0u;
    auto bits = [&](T x) { return static_cast<std::uint32_t>(x) ^ flip; };
    T* from = first;
    T* to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t count[257] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[((bits(from[i]) >> shift) & 0xFF) + 1];
        // A pass whose byte is the same everywhere would move nothing.
        if (count[((bits(from[0]) >> shift) & 0xFF) + 1] == n) continue;
        for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (std::size_t i = 0; i < n; ++i) to[count[(bits(from[i]) >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

// Sorts `v` by `less` (a strict weak order) as a merge sort in pieces of fixed size: blocks
// sorted in parallel, then merged level by level, each merge cut into pieces of the same size
// at their co-ranks. The context is looked at before every piece, so a cancel is seen within
// one piece's work (some 2 ms), where one call of a library sort cannot be stopped. Stable, so
// the order does not depend on the number of threads. False when cancelled (`v` is then in
// some order of its elements).
template <class T, class Less>
bool cancellable_sort(std::vector<T>& v, Less less, const Cancel& cancel) {
    // At most a megabyte a piece: the first level merges into fresh memory, whose first touch
    // costs as much as the merge.
    constexpr std::size_t kPiece =
        std::clamp<std::size_t>((std::size_t{1} << 20) / sizeof(T), 1u << 12, 1u << 15);
    const std::size_t n = v.size();
    // Elements that compare equal only when they are the same value (integers, and types that
    // say so by `OrderIsTotal`) come out of a plain sort as of a stable one, and faster.
    constexpr bool plain = std::is_same_v<Less, std::less<>> &&
                           (std::is_integral_v<T> || requires { typename T::OrderIsTotal; });
    constexpr bool radix = plain && std::is_integral_v<T> && sizeof(T) == 4;
    auto sort_piece = [&](auto first, auto last) {
        if constexpr (radix) {
            if (last - first > 64) {
                std::vector<T> scratch(static_cast<std::size_t>(last - first));
                radix_sort(&*first, &*first + (last - first), scratch.data());
                return;
            }
        }
        if constexpr (plain)
            std::sort(first, last, less);
        else
            std::stable_sort(first, last, less);
    };
    if (n <= kPiece) {
        sort_piece(v.begin(), v.end());
        return !cancel();
    }
    const std::size_t pieces = (n + kPiece - 1) / kPiece;
    std::atomic<bool> stopped{false};
    auto each_piece = [&](auto&& body) {
        tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t c) {
            if (stopped.load(std::memory_order_relaxed)) return;
            if (cancel()) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            body(c * kPiece, std::min(n, (c + 1) * kPiece));
        });
        return !stopped.load();
    };
    if (!each_piece(
            [&](std::size_t b, std::size_t e) { sort_piece(v.begin() + b, v.begin() + e); }))
        return false;
    // Levels merge back and forth between `v` and a buffer that is left uninitialised (every
    // level writes all of it): filling it first would be a pass on one thread, and so would
    // `new T[n]` for a record with default member values. Its elements begin as the first
    // level constructs them, piece by piece on the pool.
    static_assert(std::is_trivially_destructible_v<T>);
    std::allocator<T> raw;
    const auto release = [&](T* p) { raw.deallocate(p, n); };
    std::unique_ptr<T, decltype(release)> buffer(raw.allocate(n), release);
    T* src = v.data();
    T* dst = buffer.get();
    for (std::size_t width = kPiece; width < n; width *= 2) {
        // Output pieces never straddle two merges: 2·width is a multiple of the piece size.
        const bool ok = each_piece([&](std::size_t b, std::size_t e) {
            const std::size_t s = b / (2 * width) * (2 * width);
            const T* a = src + s;
            const std::size_t na = std::min(width, n - s);
            const T* c = a + na;
            const std::size_t nc = std::min(2 * width, n - s) - na;
            // How many of the first k outputs come from a (ties go to a).
            auto corank = [&](std::size_t k) {
                std::size_t lo = k > nc ? k - nc : 0, hi = std::min(k, na);
                while (lo < hi) {
                    const std::size_t i = (lo + hi) / 2, j = k - i;
                    // Too few from a when a[i] would go out before c[j - 1].
                    if (j > 0 && !less(c[j - 1], a[i]))
                        lo = i + 1;
                    else
                        hi = i;
                }
                return lo;
            };
            std::size_t i = corank(b - s), j = b - s - i;
            const std::size_t i_end = corank(e - s), j_end = e - s - i_end;
            T* o = dst + b;
            while (i < i_end && j < j_end)
                std::construct_at(o++, less(c[j], a[i]) ? c[j++] : a[i++]);
            while (i < i_end) std::construct_at(o++, a[i++]);
            while (j < j_end) std::construct_at(o++, c[j++]);
        });
        if (!ok) {
            // What the last whole level left, so that `v` holds every element once.
            if (src != v.data()) std::copy(src, src + n, v.data());
            return false;
        }
        std::swap(src, dst);
    }
    if (src != v.data())
        tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t c) {
            const std::size_t b = c * kPiece, e = std::min(n, b + kPiece);
            std::copy(src + b, src + e, v.data() + b);
        });
    return !cancel();
}

// Sorts the items item(0) .. item(n - 1) into `out` in increasing order (by `<`, a total order
// whose first key is the vertex bucket(item), below nv): counted into one list per vertex in
// item order, in a few fixed runs on the pool, and each list then sorted. For the edge and
// face keys of a mesh, whose lists are short, that is a few passes instead of a comparison
// sort of them all. A list longer than 16k (an apex's) is sorted in pieces that look at the
// context. False when cancelled.
template <class T, class Item, class Bucket>
bool sort_by_vertex(std::size_t n, std::size_t nv, Item&& item, Bucket&& bucket,
                    std::vector<T>& out, const Cancel& cancel) {
    const FixedRuns runs(n);
    // at[r * nv + v]: how many items of run r go to v's list, then where its first goes.
    std::vector<std::int32_t> at, start;
    if (!cancellable_resize(at, runs.count * nv, cancel, 0)) return false;
    if (!runs.each(cancel, [&](std::size_t r, std::size_t k) { ++at[r * nv + bucket(item(k))]; }))
        return false;
    if (!place_run_counts(at, runs.count, nv, start, cancel)) return false;
    // Every entry is written below: cleared, not filled with a value.
    if (!cancellable_resize(out, n, cancel)) return false;
    if (!runs.each(cancel, [&](std::size_t r, std::size_t k) {
            const T x = item(k);
            out[at[r * nv + bucket(x)]++] = x;
        }))
        return false;
    constexpr std::int32_t kLong = 1 << 14;
    if (!parallel_blocks(nv, 4096, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v) {
                const std::int32_t size = start[v + 1] - start[v];
                if (size > 1 && size <= kLong) std::sort(&out[start[v]], &out[start[v + 1]]);
            }
        }))
        return false;
    std::vector<T> list;
    for (std::size_t v = 0; v < nv; ++v) {
        if ((v & 0xFFFF) == 0 && cancel()) return false;
        if (start[v + 1] - start[v] <= kLong) continue;
        list.assign(out.begin() + start[v], out.begin() + start[v + 1]);
        if (!cancellable_sort(list, std::less<>(), cancel)) return false;
        std::copy(list.begin(), list.end(), out.begin() + start[v]);
    }
    return true;
}

// Sum of f(i) over [0, n), added in fixed blocks and then in block order: the same bits on any
// number of threads.
template <class F>
double deterministic_sum(std::size_t n, F&& f) {
    constexpr std::size_t kBlock = 4096;
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    std::vector<double> partial(blocks, 0.0);
    parallel_blocks(n, kBlock, Cancel(), [&](std::size_t begin, std::size_t end) {
        double s = 0;
        for (std::size_t i = begin; i < end; ++i) s += f(i);
        partial[begin / kBlock] = s;
    });
    double total = 0;
    for (double s : partial) total += s;
    return total;
}

}  // namespace tl::solid::detail
