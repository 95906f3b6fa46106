// Untrusted model bytes: decoding must never crash, hang or allocate beyond the limits, and any
// document it accepts must be valid and survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tl-model/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tl::model::ModelDoc;
    const auto doc = ModelDoc::decode(std::span(data, size));
    if (!doc) {
        if (doc.error().empty()) __builtin_trap();
        return 0;
    }
    if (!doc->validate()) __builtin_trap();
    // A header read in its short array form can grow past the limit when written out in full.
    const auto bytes = doc->encode();
    if (!bytes) return 0;
    const auto again = ModelDoc::decode(*bytes);
    if (!again) __builtin_trap();
    const auto bytes_again = again->encode();
    if (!bytes_again || *bytes_again != *bytes) __builtin_trap();
    return 0;
}
