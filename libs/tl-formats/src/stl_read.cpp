/*
 * Reads STL bytes, binary or ASCII, into an indexed mesh. `read_stl` picks the form from the size,
 * the stored triangle count and the leading word. Both readers then hand corner triples to one
 * `Builder`, which checks the coordinates, drops triangles with coinciding corners and shares
 * vertices through the welder. A refusal comes back as a message, without a partial mesh.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "number.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/stl.hpp"
#include "unicode_words.hpp"
#include "weld.hpp"

namespace tl::formats {
namespace {

using tl::model::Mesh;
using tl::model::Vertex;

constexpr float max_magnitude = 1'000'000.0f;
// A closed solid needs at least four triangles, a tetrahedron. Only the count is tested, not
// whether the surface closes.
constexpr std::size_t min_triangles = 4;

std::string too_large() { return fmt::format("This STL is larger than {} MB.", max_stl_bytes / 1'000'000); }
std::string too_many() {
    return fmt::format("This STL has more than {} triangles; Quillmere accepts up to {}.",
                       max_stl_triangles, max_stl_triangles);
}
const char* const not_stl = "This isn't a readable STL file (neither binary nor ASCII STL).";
const char* const bad_coordinates = "The STL contains coordinates that aren't valid numbers.";
const char* const no_solid = "The STL has no solid to work with.";

// Builds the mesh triangle by triangle, as both forms deliver them.
class Builder {
public:
    // A closed triangle mesh has about half as many vertices as triangles. A cube has 12 triangles
    // and 8 vertices, and the guess for it is 12 / 2 + 8 = 14.
    explicit Builder(std::size_t expected_triangles)
        : welder_(mesh_.vertices, expected_triangles / 2 + 8) {
        mesh_.vertices.reserve(expected_triangles / 2 + 8);
        mesh_.triangles.reserve(expected_triangles);
    }

    // False when a coordinate is refused.
    bool add(const std::array<Vertex, 3>& corners) {
        // Written as a negated `<=` so that NaN, which fails every comparison, is refused along
        // with infinities and large values. Exactly 1,000,000 passes. This comes before the
        // degenerate test, so a bad number is refused even in a triangle that would be dropped.
        for (const Vertex& v : corners)
            for (float c : v)
                if (!(std::fabs(c) <= max_magnitude)) return false;
        // A triangle with two equal corners has no area. It is skipped without an error and does
        // not count towards `min_triangles`.
        if (detail::same_position(corners[0], corners[1]) || detail::same_position(corners[1], corners[2]) ||
            detail::same_position(corners[0], corners[2]))
            return true;
        tl::model::Triangle t;
        for (int i = 0; i < 3; ++i) t[i] = welder_.index(corners[i]);
        mesh_.triangles.push_back(t);
        return true;
    }

    // Callable only on an rvalue, because it moves the mesh out and leaves the builder spent.
    std::expected<Mesh, std::string> finish() && {
        if (mesh_.triangles.size() < min_triangles) return std::unexpected(no_solid);
        return std::move(mesh_);
    }

private:
    // Declared ahead of `welder_`, whose constructor is given `mesh_.vertices`: members are built
    // in the order of declaration.
    Mesh mesh_;
    detail::Welder welder_;
};

// Assembles little-endian bytes one at a time, so neither the host's byte order nor the alignment
// of `p` matters. The casts come before the shifts because a promoted `int` could overflow at 24
// bits.
std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float read_f32(const std::uint8_t* p) { return std::bit_cast<float>(read_u32(p)); }

// Does no bounds check of its own: the caller must have made sure that `bytes` holds at least 84 +
// 50 * n bytes.
std::expected<Mesh, std::string> read_binary(std::span<const std::uint8_t> bytes, std::uint32_t n) {
    if (n > max_stl_triangles) return std::unexpected(too_many());
    Builder builder(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // A record is a 12-byte normal, 36 bytes of corners and a 2-byte attribute. The stored
        // normal is skipped, so the corners of triangle 1 start at 84 + 50 + 12 = 146.
        const std::uint8_t* record = bytes.data() + 84 + std::size_t{50} * i + 12;
        std::array<Vertex, 3> corners;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) corners[c][k] = read_f32(record + 12 * c + 4 * k);
        if (!builder.add(corners)) return std::unexpected(bad_coordinates);
    }
    return std::move(builder).finish();
}

// Only `word` is folded; `lower_word` must already be in lower case.
bool equals_ascii_ignoring_case(std::string_view word, std::string_view lower_word) {
    if (word.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

std::expected<Mesh, std::string> read_ascii(std::string_view text) {
    // About 250 bytes per facet in the usual layout; only a first reservation.
    Builder builder(std::min<std::size_t>(text.size() / 250, max_stl_triangles));
    // Three `vertex` lines in a row make a triangle, whatever facet or loop lines stand between
    // them; lines with another keyword are passed over.
    std::array<Vertex, 3> corners;
    int corner = 0;
    std::size_t completed = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        detail::WordCursor words(line);
        const std::string_view keyword = words.next();
        if (!equals_ascii_ignoring_case(keyword, "vertex")) {
            if (end == text.size()) break;
            continue;
        }
        Vertex v;
        for (int k = 0; k < 3; ++k) {
            const auto value = detail::parse_f32(words.next());
            if (!value) return std::unexpected(fmt::format("Unreadable STL vertex: `{}`", tl::text::trim(line)));
            v[k] = *value;
        }
        corners[corner++] = v;
        if (corner == 3) {
            corner = 0;
            // Counts every completed triangle, including those the builder drops, so the limit
            // bounds the work and not just the result.
            if (completed == max_stl_triangles) return std::unexpected(too_many());
            ++completed;
            if (!builder.add(corners)) return std::unexpected(bad_coordinates);
        }
        if (end == text.size()) break;
    }
    return std::move(builder).finish();
}

bool starts_with_solid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r'))
        ++i;
    // `i` cannot exceed the size here, so the subtraction does not wrap. Only the five letters are
    // compared; what follows them is not looked at.
    return text.size() - i >= 5 && equals_ascii_ignoring_case(text.substr(i, 5), "solid");
}

}  // namespace

std::expected<Mesh, std::string> read_stl(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_stl_bytes) return std::unexpected(too_large());
    std::optional<std::uint32_t> count;
    if (bytes.size() >= 84) {
        count = read_u32(bytes.data() + 80);
        // An exact size match is tested first because a binary header may itself begin with
        // "solid". With a count of 12 the file must be 84 + 600 = 684 bytes. The 64-bit product
        // cannot overflow for any 32-bit count.
        if (bytes.size() == 84 + std::uint64_t{50} * *count) return read_binary(bytes, *count);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (starts_with_solid(text) && tl::text::is_utf8(text)) return read_ascii(text);
    // Last resort: a binary file with extra bytes after its records. One shorter than its count
    // promises is refused, which keeps `read_binary` inside the buffer.
    if (count && *count >= 1 && bytes.size() > 84 + std::uint64_t{50} * *count) return read_binary(bytes, *count);
    return std::unexpected(not_stl);
}

}  // namespace tl::formats
