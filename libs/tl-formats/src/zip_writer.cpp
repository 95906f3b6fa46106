/*
 * Builds a zip archive in one growing memory buffer, with entries stored or deflated one after
 * another. Starting an entry closes the one before it and writes a local header with zeros for the
 * checksum and sizes, which are patched in once the data is complete. Finishing closes the last
 * entry, appends the central directory from the remembered entries and moves the buffer out. A
 * failure recorded on the way is returned by later calls, so a broken archive is not carried on.
 * No Zip64 records are written, which sets the limits on sizes and entry count.
 */
#include "tl-formats/zip_writer.hpp"

#include <zlib.h>

#include <limits>
#include <optional>

namespace tl::formats {
namespace {

// The largest value, 4294967295, that the 32-bit size and offset fields can hold.
constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t chunk = 65536;
// The high byte 3 marks Unix as the maker, so that readers take the upper half of the external
// attributes as a Unix mode. The low byte 20 stands for version 2.0.
constexpr std::uint16_t unix_version_made_by = (3 << 8) | 20;
constexpr std::uint16_t utf8_flag = 1 << 11;
// The Unix file type bits for a regular file, in octal, combined with the permissions in finish.
constexpr std::uint32_t regular_file = 0100000;

// Zip fields are little-endian, so the low byte goes first: 0x1234 is written as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
// Overwrites four bytes already in the buffer, low byte first, so at + 3 must be within it.
void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Keeps what the central directory repeats about an entry. The offset is where its local header
// starts in the buffer.
struct Entry {
    std::string name;
    ZipEntryOptions options;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

}  // namespace

struct ZipWriter::State {
    std::vector<std::uint8_t> out;
    std::vector<Entry> entries;
    bool open = false;
    std::optional<std::string> failed;
    // zlib's internal state points back to this object, so it must not move while a stream is
    // live. Moving a ZipWriter is fine, because State stays in place on the heap.
    z_stream z{};
    // True from a successful deflateInit2 until deflateEnd, so the destructor ends a stream that
    // an error left open.
    bool z_ready = false;

    ~State() {
        if (z_ready) deflateEnd(&z);
    }

    [[nodiscard]] std::expected<void, std::string> fail(std::string text) {
        failed = text;
        return std::unexpected(std::move(text));
    }

    // Appends compressed output by growing the buffer one chunk at a time and trimming what zlib
    // left unused: with 55536 of 65536 bytes free, 10000 are kept. A full chunk means more output
    // may be waiting, so the loop goes round again. Only Z_STREAM_ERROR counts as failure, as
    // Z_BUF_ERROR merely says that no progress was possible.
    [[nodiscard]] std::expected<void, std::string> deflate_into(const std::uint8_t* data,
                                                                std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            const std::size_t before = out.size();
            out.resize(before + chunk);
            // Taken after the resize, which may have moved the buffer.
            z.next_out = out.data() + before;
            z.avail_out = chunk;
            const int rc = deflate(&z, flush);
            out.resize(before + (chunk - z.avail_out));
            if (rc == Z_STREAM_ERROR) return fail("the compressor failed");
            if (flush == Z_FINISH && rc == Z_STREAM_END) break;
        } while (z.avail_out == 0 || z.avail_in > 0);
        return {};
    }

    // Does nothing when no entry is open, so it can be called before the first entry and for an
    // archive without entries.
    [[nodiscard]] std::expected<void, std::string> close_entry() {
        if (!open) return {};
        open = false;
        Entry& e = entries.back();
        if (e.options.method == ZipMethod::deflate) {
            // zlib holds back data until it is told to finish, so this must come before the
            // compressed size is measured.
            if (auto r = deflate_into(nullptr, 0, Z_FINISH); !r) return r;
            deflateEnd(&z);
            z_ready = false;
        }
        const std::size_t header_size = 30 + e.name.size();
        // What follows the header is the data: an entry at offset 100 with a 5-byte name, in a
        // buffer of 235 bytes, has 235 - 100 - 35 = 100.
        e.compressed = out.size() - e.offset - header_size;
        // Must precede the casts below, which would silently cut larger values to 32 bits.
        if (e.compressed > max_u32 || e.size > max_u32 || out.size() > max_u32) return fail("the archive is too large");
        // The checksum and the two sizes sit 14, 18 and 22 bytes into the local header.
        patch32(out, e.offset + 14, e.crc);
        patch32(out, e.offset + 18, static_cast<std::uint32_t>(e.compressed));
        patch32(out, e.offset + 22, static_cast<std::uint32_t>(e.size));
        return {};
    }
};

ZipWriter::ZipWriter(std::size_t reserve) : s_(std::make_unique<State>()) { s_->out.reserve(reserve); }
ZipWriter::~ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

std::expected<void, std::string> ZipWriter::start_entry(std::string_view name, const ZipEntryOptions& options) {
    State& s = *s_;
    if (s.failed) return std::unexpected(*s.failed);
    if (auto r = s.close_entry(); !r) return r;
    // The name length is a 16-bit field, as is the entry count checked next, so the 65536th entry
    // is refused.
    if (name.size() > 0xFFFF) return s.fail("an entry name is too long");
    if (s.entries.size() == 0xFFFF) return s.fail("the archive has too many entries");
    if (s.out.size() > max_u32) return s.fail("the archive is too large");

    Entry e;
    e.name = std::string(name);
    e.options = options;
    // One byte outside ASCII is enough to mark the name as UTF-8. The bytes themselves are not
    // checked or converted.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) e.flags = utf8_flag;
    e.offset = s.out.size();
    e.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    const bool deflated = options.method == ZipMethod::deflate;
    if (deflated) {
        s.z = z_stream{};
        // Negative window bits ask for raw deflate data, without the zlib header and trailer, as
        // zip entries require.
        if (deflateInit2(&s.z, options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return s.fail("the compressor could not start");
        s.z_ready = true;
    }
    put32(s.out, 0x04034b50);
    put16(s.out, deflated ? 20 : 10);
    put16(s.out, e.flags);
    put16(s.out, deflated ? 8 : 0);
    put16(s.out, options.dos_time);
    put16(s.out, options.dos_date);
    put32(s.out, 0);  // CRC, patched
    put32(s.out, 0);  // compressed size, patched
    put32(s.out, 0);  // size, patched
    put16(s.out, static_cast<std::uint16_t>(name.size()));
    // No extra field, which close_entry relies on when it takes the header as 30 bytes plus the
    // name.
    put16(s.out, 0);
    s.out.insert(s.out.end(), name.begin(), name.end());
    s.entries.push_back(std::move(e));
    s.open = true;
    return {};
}

std::expected<void, std::string> ZipWriter::write(std::span<const std::uint8_t> bytes) {
    State& s = *s_;
    if (s.failed) return std::unexpected(*s.failed);
    if (!s.open) return s.fail("no entry is open");
    Entry& e = s.entries.back();
    e.size += bytes.size();
    if (e.size > max_u32) return s.fail("an entry is too large");
    // zlib takes sizes as uInt: hand large spans over in pieces.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, std::size_t{1} << 30);
        // The checksum covers the uncompressed bytes and carries on over pieces and over calls.
        e.crc = static_cast<std::uint32_t>(crc32(e.crc, bytes.data() + at, static_cast<uInt>(n)));
        if (e.options.method == ZipMethod::deflate) {
            if (auto r = s.deflate_into(bytes.data() + at, n, Z_NO_FLUSH); !r) return r;
        } else {
            s.out.insert(s.out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        at += n;
    }
    return {};
}

std::expected<void, std::string> ZipWriter::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Callable on an rvalue only, since it moves the buffer out and leaves the writer spent. With no
// entries the result is just the 22-byte end record.
std::expected<std::vector<std::uint8_t>, std::string> ZipWriter::finish() && {
    State& s = *s_;
    if (s.failed) return std::unexpected(*s.failed);
    if (auto r = s.close_entry(); !r) return std::unexpected(r.error());
    const std::uint64_t directory = s.out.size();
    for (const Entry& e : s.entries) {
        const bool deflated = e.options.method == ZipMethod::deflate;
        put32(s.out, 0x02014b50);
        put16(s.out, unix_version_made_by);
        put16(s.out, deflated ? 20 : 10);
        put16(s.out, e.flags);
        put16(s.out, deflated ? 8 : 0);
        put16(s.out, e.options.dos_time);
        put16(s.out, e.options.dos_date);
        put32(s.out, e.crc);
        put32(s.out, static_cast<std::uint32_t>(e.compressed));
        put32(s.out, static_cast<std::uint32_t>(e.size));
        put16(s.out, static_cast<std::uint16_t>(e.name.size()));
        put16(s.out, 0);  // extra
        put16(s.out, 0);  // comment
        put16(s.out, 0);  // disk
        put16(s.out, 0);  // internal attributes
        // The mode goes in the upper 16 bits: 0644 becomes 0100644, or 0x81A4, and is stored as
        // 0x81A40000.
        put32(s.out, (regular_file | (e.options.mode & 07777)) << 16);
        put32(s.out, static_cast<std::uint32_t>(e.offset));
        s.out.insert(s.out.end(), e.name.begin(), e.name.end());
    }
    const std::uint64_t directory_size = s.out.size() - directory;
    // Bounding the total also bounds the directory's offset and size, so their casts below lose
    // nothing.
    if (s.out.size() > max_u32) return std::unexpected("the archive is too large");
    put32(s.out, 0x06054b50);
    put16(s.out, 0);
    put16(s.out, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same with a
    // single disk.
    put16(s.out, static_cast<std::uint16_t>(s.entries.size()));
    put16(s.out, static_cast<std::uint16_t>(s.entries.size()));
    put32(s.out, static_cast<std::uint32_t>(directory_size));
    put32(s.out, static_cast<std::uint32_t>(directory));
    put16(s.out, 0);
    return std::move(s.out);
}

}  // namespace tl::formats
