/*
 * Opens a zip archive that lies in the caller's memory and hands out its names, sizes and contents
 * through libzip. Names take a second path: the raw central directory is walked here, and the
 * result is kept when it lists as many entries as libzip does, so one index means the same entry
 * in both. Neither the archive nor those names are copied, so the bytes must outlive the reader
 * and the views it returns. Contents come out as a stream, or whole within a budget that the
 * caller sets.
 */
#include "tl-formats/zip_reader.hpp"

#include <zip.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "tl-base/text.hpp"

namespace tl::formats {
namespace {

constexpr std::size_t chunk = 65536;

// Copies the message into a string, since its text belongs to the error object and is gone after
// zip_error_fini.
std::string error_text(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string archive_error(zip_t* archive) { return error_text(zip_get_error(archive)); }

// Reads a little-endian number by starting at its highest byte: 34 12 with width 2 gives 0x12,
// then 0x1234. There is no range check here, so callers must first make sure that at + width lies
// within the bytes.
std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The names of the central directory as stored, with their full length: libzip hands names out
// as C strings, which end at a NUL byte that a hostile name may hold. Empty when the directory
// cannot be walked here; the caller then keeps libzip's names.
std::vector<std::string_view> stored_names(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    // The end record takes 22 bytes without its comment, so anything shorter has none, and n - 22
    // below cannot wrap.
    if (n < 22) return {};
    std::size_t eocd = std::string_view::npos;
    // A comment of up to 65535 bytes may follow the end record, which bounds the search: with n =
    // 100000 the lowest start is 34443.
    const std::size_t lowest = n >= 22 + 65535 ? n - 22 - 65535 : 0;
    // Searches from the back, first at n - 22 and last at lowest itself. The decrement sits in the
    // test so that the unsigned index can reach 0 without wrapping.
    for (std::size_t at = n - 22 + 1; at-- > lowest;)
        if (le(b, at, 4) == 0x06054b50) {
            eocd = at;
            break;
        }
    if (eocd == std::string_view::npos) return {};
    std::uint64_t count = le(b, eocd + 10, 2);
    std::uint64_t size = le(b, eocd + 12, 4);
    std::uint64_t offset = le(b, eocd + 16, 4);
    // A Zip64 locator sits in the 20 bytes before the end record. It gives the position of a
    // larger record, whose 64-bit count, size and offset replace the short ones.
    if (eocd >= 20 && le(b, eocd - 20, 4) == 0x07064b50) {
        const std::uint64_t record = le(b, eocd - 20 + 8, 8);
        if (record + 56 > n || le(b, record, 4) != 0x06064b50) return {};
        count = le(b, record + 32, 8);
        size = le(b, record + 40, 8);
        offset = le(b, record + 48, 8);
    }
    // Testing size first keeps n - size from wrapping.
    if (size > n || offset > n - size) return {};
    std::vector<std::string_view> names;
    std::size_t at = offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A count larger than the directory really holds ends here with an empty result, because
        // each round needs 46 bytes of its own.
        if (at + 46 > n || le(b, at, 4) != 0x02014b50) return {};
        const std::size_t name = le(b, at + 28, 2), extra = le(b, at + 30, 2), comment = le(b, at + 32, 2);
        if (at + 46 + name > n) return {};
        names.emplace_back(reinterpret_cast<const char*>(b.data() + at + 46), name);
        // Steps over the fixed 46 bytes and three variable parts: a 5-byte name with no extra data
        // or comment moves on by 51. The next round checks the new position before reading there.
        at += 46 + name + extra + comment;
    }
    return names;
}

}  // namespace

struct ZipReader::State {
    zip_t* archive = nullptr;
    std::vector<std::string_view> names;  // as stored, when the directory could be walked
    ~State() {
        // Discarding releases the archive and the source it owns without writing anything back.
        if (archive) zip_discard(archive);
    }
};

ZipReader::ZipReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
// The destructor and moves are defined below State because destroying one needs its full
// definition.
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

std::expected<ZipReader, std::string> ZipReader::open(std::span<const std::uint8_t> bytes) {
    // libzip takes no bytes at all for a new, empty archive; read from outside they are none.
    if (bytes.empty()) return std::unexpected("Not a zip archive");
    zip_error_t error;
    zip_error_init(&error);
    // No copy of the bytes, and libzip must not free them.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // libzip takes over the source only when opening succeeds, so on failure it must be freed
        // here.
        zip_source_free(source);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    auto state = std::make_unique<State>();
    state->archive = archive;
    state->names = stored_names(bytes);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    // With differing counts an index could name another entry, so the list is dropped and raw_name
    // falls back to libzip.
    if (entries < 0 || state->names.size() != static_cast<std::uint64_t>(entries)) state->names.clear();
    return ZipReader(std::move(state));
}

std::size_t ZipReader::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(s_->archive, 0);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

// Gives the name's bytes unconverted. The fallback ends at the first NUL, and an index that libzip
// rejects gives an empty view.
std::string_view ZipReader::raw_name(std::size_t index) const {
    if (index < s_->names.size()) return s_->names[index];
    const char* name = zip_get_name(s_->archive, index, ZIP_FL_ENC_RAW);
    return name ? std::string_view(name) : std::string_view();
}

// Unlike raw_name, lets libzip guess the stored encoding and convert the name to UTF-8.
std::expected<std::string, std::string> ZipReader::name(std::size_t index) const {
    const char* name = zip_get_name(s_->archive, index, ZIP_FL_ENC_GUESS);
    if (!name) return std::unexpected(archive_error(s_->archive));
    return std::string(name);
}

// Returns 0 for an unknown size as well as for an empty entry, so 0 does not prove that there is
// nothing to read.
std::uint64_t ZipReader::declared_size(std::size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(s_->archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
    return st.size;
}

std::expected<ZipEntryStream, std::string> ZipReader::open_entry(std::size_t index) const {
    zip_file_t* file = zip_fopen_index(s_->archive, index, 0);
    if (!file) return std::unexpected(archive_error(s_->archive));
    return ZipEntryStream(file);
}

std::expected<std::vector<std::uint8_t>, std::string> ZipReader::read_entry(std::size_t index, std::size_t budget) const {
    auto stream = open_entry(index);
    if (!stream) return std::unexpected(stream.error());
    std::vector<std::uint8_t> out;
    // Trust the declared size only as far as the budget allows.
    out.reserve(std::min<std::uint64_t>(declared_size(index), budget));
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        auto n = stream->read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // Checked before appending, so the output stays within the budget even if the declared
        // size was too small. An entry of exactly the budget passes.
        if (out.size() + *n > budget) return std::unexpected("the entry is larger than allowed");
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return out;
}

ZipEntryStream::~ZipEntryStream() {
    if (file_) zip_fclose(static_cast<zip_file_t*>(file_));
}
// The source gives up its handle, so that one stream alone closes it.
ZipEntryStream::ZipEntryStream(ZipEntryStream&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&& other) noexcept {
    // Swapping leaves the old handle with the other stream, whose destructor closes it. Assigning
    // a stream to itself changes nothing.
    std::swap(file_, other.file_);
    return *this;
}

// May fill less than the buffer. A result of 0 marks the end of the entry, so pass a buffer that
// is not empty.
std::expected<std::size_t, std::string> ZipEntryStream::read(std::span<std::uint8_t> buffer) {
    auto* file = static_cast<zip_file_t*>(file_);
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(error_text(zip_file_get_error(file)));
    return static_cast<std::size_t>(n);
}

}  // namespace tl::formats
