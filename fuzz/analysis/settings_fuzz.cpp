// Any JSON text as the settings argument: reading gives settings or the reader's sentence, and
// settings that read are checked without fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tl-analysis/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = tl::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto settings = tl::analysis::parse_analysis_settings(&*value);
    if (!settings) {
        if (!settings.error().starts_with("Invalid analysis settings: ")) std::abort();
        return 0;
    }
    auto checked = settings->check();
    if (!checked && checked.error().empty()) std::abort();
    if (!(*settings == *settings)) std::abort();  // JSON holds no NaN
    return 0;
}
