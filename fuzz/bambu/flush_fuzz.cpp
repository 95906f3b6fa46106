// The flush table reader on arbitrary bytes: no table, or one whose every lookup answers
// without fault; the pair reader alike.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "tl-formats/bambu/flush.hpp"

using namespace tl::formats::bambu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto table = parse_flush_table(text);
    if (table) {
        // A listed colour always matches (itself at the latest); only a few, to stay fast.
        std::size_t n = std::min<std::size_t>(table->colors.size(), 8);
        for (std::size_t i = 0; i < n; ++i) {
            if (!match_flush_color(table->colors, table->colors[i])) std::abort();
            (void)table->lookup(table->colors[i], table->colors[n - 1 - i]);
        }
    }
    (void)parse_material_pairs(text);
    return 0;
}
