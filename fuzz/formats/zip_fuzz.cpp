// The zip reader on arbitrary bytes: opening, every entry's names and declared size, and each
// entry read under a small budget. Failures are texts; nothing may crash or read out of bounds.
#include <cstdlib>

#include "tl-formats/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = tl::formats::ZipReader::open({data, size});
    if (!reader) return 0;
    for (std::size_t i = 0; i < reader->entry_count() && i < 64; ++i) {
        (void)reader->raw_name(i);
        (void)reader->name(i);
        (void)reader->declared_size(i);
        auto bytes = reader->read_entry(i, 1 << 20);
        if (!bytes && bytes.error().empty()) std::abort();
    }
    return 0;
}
