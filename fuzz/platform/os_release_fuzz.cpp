// os-release text is read from the system's files: any bytes must give a value or none, and a
// value never spans lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/system_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"PRETTY_NAME", "NAME", "ID"}) {
        auto value = tl::platform::os_release_value(text, key);
        if (value && value->find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
