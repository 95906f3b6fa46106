// Little-endian words between the binary form and memory. On a little-endian machine every
// array is one memcpy; elsewhere each word is byte-swapped.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

namespace tl::model::detail {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian machines are not supported");

inline std::uint32_t load_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline constexpr std::uint64_t align4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

// Copies `count` words of `Word` bytes each from little-endian `src` into `dst`.
template <std::size_t Word>
void load_words(void* dst, const std::uint8_t* src, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        if (count != 0) std::memcpy(dst, src, count * Word);
    } else {
        auto* out = static_cast<std::uint8_t*>(dst);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t b = 0; b < Word; ++b) out[i * Word + b] = src[i * Word + Word - 1 - b];
        }
    }
}

// Reads elements of type T, each made of little-endian words of `Word` bytes, from a byte
// array. Building a vector from a pair of these allocates once and fills each element straight
// from the bytes, where resizing and copying would write every byte twice.
template <class T, std::size_t Word>
class ElementReader {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    ElementReader() = default;
    explicit ElementReader(const std::uint8_t* at) : at_(at) {}

    T operator*() const {
        T value;
        load_words<Word>(&value, at_, sizeof(T) / Word);
        return value;
    }
    T operator[](difference_type i) const { return *(*this + i); }
    ElementReader& operator++() {
        at_ += sizeof(T);
        return *this;
    }
    ElementReader operator++(int) {
        ElementReader old = *this;
        ++*this;
        return old;
    }
    ElementReader& operator--() {
        at_ -= sizeof(T);
        return *this;
    }
    ElementReader operator--(int) {
        ElementReader old = *this;
        --*this;
        return old;
    }
    ElementReader& operator+=(difference_type n) {
        at_ += n * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    ElementReader& operator-=(difference_type n) { return *this += -n; }
    friend ElementReader operator+(ElementReader r, difference_type n) { return r += n; }
    friend ElementReader operator+(difference_type n, ElementReader r) { return r += n; }
    friend ElementReader operator-(ElementReader r, difference_type n) { return r -= n; }
    friend difference_type operator-(ElementReader a, ElementReader b) {
        return (a.at_ - b.at_) / static_cast<difference_type>(sizeof(T));
    }
    friend bool operator==(ElementReader a, ElementReader b) { return a.at_ == b.at_; }
    friend auto operator<=>(ElementReader a, ElementReader b) { return a.at_ <=> b.at_; }

  private:
    const std::uint8_t* at_ = nullptr;
};

// `count` elements of T at `at`, read into a new vector that is allocated once and written once.
// Where the words are already in the machine's order and `at` is aligned for T, the vector is
// built from the range as T pointers, which the standard library copies with one memmove (no
// element is read through the pointer); elsewhere each element is assembled from its words.
template <class T, std::size_t Word>
std::vector<T> read_elements(const std::uint8_t* at, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % Word == 0);
    if constexpr (std::endian::native == std::endian::little) {
        if (reinterpret_cast<std::uintptr_t>(at) % alignof(T) == 0) {
            const T* first = reinterpret_cast<const T*>(at);
            return std::vector<T>(first, first + count);
        }
    }
    const ElementReader<T, Word> first(at);
    return std::vector<T>(first, first + static_cast<std::ptrdiff_t>(count));
}

// Appends `count` words of `Word` bytes each from `src` to `out`, little-endian.
template <std::size_t Word>
void append_words(std::vector<std::uint8_t>& out, const void* src, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(src);
    if constexpr (std::endian::native == std::endian::little) {
        out.insert(out.end(), in, in + count * Word);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t b = 0; b < Word; ++b) out.push_back(in[i * Word + Word - 1 - b]);
        }
    }
}

inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

// Zero bytes up to the next multiple of 4.
inline void pad4(std::vector<std::uint8_t>& out) {
    out.resize(align4(out.size()), 0);
}

}  // namespace tl::model::detail
