// A zip archive held in memory, read through libzip: its entries' names and declared sizes, and
// each entry as a stream. libzip brings Zip64, data descriptors and CRC checks; the archive's
// bytes are not copied and must outlive the reader.
//
// Failures are libzip's texts ("Not a zip archive", "CRC error") for a caller's own sentence; opening the archive,
// opening an entry and reading it fail separately, so callers can tell a file that is no zip at
// all from a damaged entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl::formats {

class ZipEntryStream;

class ZipReader {
public:
    // Reads the central directory. Fails when the bytes are not a zip archive; no bytes at all
    // are none either.
    [[nodiscard]] static std::expected<ZipReader, std::string> open(std::span<const std::uint8_t> bytes);
    ~ZipReader();
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;

    std::size_t entry_count() const;
    // The name's bytes exactly as stored, a NUL byte included (read from the central directory
    // itself, since libzip's names end at one).
    std::string_view raw_name(std::size_t index) const;
    // The name as UTF-8 text: as stored when flagged or valid UTF-8, else decoded from CP437.
    // Fails with libzip's text when libzip has no name for the entry.
    [[nodiscard]] std::expected<std::string, std::string> name(std::size_t index) const;
    // The uncompressed size the directory declares; the data may disagree, which reading finds.
    std::uint64_t declared_size(std::size_t index) const;

    // Opens entry `index` for reading from its start.
    [[nodiscard]] std::expected<ZipEntryStream, std::string> open_entry(std::size_t index) const;
    // The whole entry, read in 64 KiB chunks; fails as soon as it passes `budget` bytes, before
    // anything beyond the budget is kept. The CRC is checked at the end.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_entry(std::size_t index, std::size_t budget) const;

private:
    struct State;
    explicit ZipReader(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

class ZipEntryStream {
public:
    ~ZipEntryStream();
    ZipEntryStream(ZipEntryStream&&) noexcept;
    ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
    // Fills `buffer` from the entry; 0 at its end. A damaged entry (bad data, bad CRC, a size
    // that disagrees) fails instead.
    [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buffer);

private:
    friend class ZipReader;
    explicit ZipEntryStream(void* file) : file_(file) {}
    void* file_;
};

}  // namespace tl::formats
