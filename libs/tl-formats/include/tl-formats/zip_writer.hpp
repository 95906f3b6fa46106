// A zip archive assembled in memory, entry by entry, with every header byte fixed so that equal
// inputs give equal archives. Entries stream: their bytes go through the compressor as they
// are handed in, and each local header is patched once its entry is finished, so the archive
// has no data descriptors and no entry is ever held twice.
//
// Fixed bytes: DOS time 1980-01-01 00:00:00 unless an entry says otherwise, version made by
// Unix 2.0, external attributes of a regular file with the entry's mode, no extra fields, no
// comments, the UTF-8 flag (bit 11) exactly for names that are not ASCII. No Zip64: an archive
// or entry beyond its 32-bit sizes, or more than 65,535 entries, is refused with an error text.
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

enum class ZipMethod : std::uint8_t { stored, deflate };

struct ZipEntryOptions {
    ZipMethod method = ZipMethod::deflate;
    // zlib's levels 1 to 9, or -1 for its default.
    int level = -1;
    // Unix permission bits of a regular file.
    std::uint16_t mode = 0644;
    // MS-DOS time and date words; the default is 1980-01-01 00:00:00.
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = (1 << 5) | 1;
};

class ZipWriter {
public:
    // `reserve`: bytes to reserve for the archive up front.
    explicit ZipWriter(std::size_t reserve = 0);
    ~ZipWriter();
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;

    // Finishes the open entry, if any, and starts a new one. Errors are lower-case texts for a
    // caller's sentence ("Could not write the 3MF: {}"); after one, the writer refuses
    // everything.
    [[nodiscard]] std::expected<void, std::string> start_entry(std::string_view name, const ZipEntryOptions& options = {});
    // Appends bytes to the open entry, compressing as they come.
    [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::expected<void, std::string> write(std::string_view text);
    // Finishes the open entry, writes the central directory and hands over the archive.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> finish() &&;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tl::formats
