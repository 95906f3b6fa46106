// The XML tokenizer on arbitrary bytes through a small buffer, fed in two pieces: it ends with
// an event sequence or an error, never reads outside its buffer, and gives the same events
// however the input is split.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tl-formats/xml_reader.hpp"

namespace {

std::vector<std::string> run(std::string_view text, std::size_t split) {
    auto parts = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{std::string(text.substr(0, split)), std::string(text.substr(split))});
    auto at = std::make_shared<std::size_t>(0);
    tl::formats::XmlReader reader(
        [parts, at](std::span<char> out) -> std::size_t {
            while (*at < parts->size() && (*parts)[*at].empty()) ++*at;
            if (*at == parts->size()) return 0;
            std::string& part = (*parts)[*at];
            const std::size_t n = std::min(out.size(), part.size());
            std::memcpy(out.data(), part.data(), n);
            part.erase(0, n);
            return n;
        },
        32, 1 << 16);
    std::vector<std::string> events;
    for (;;) {
        auto e = reader.next();
        if (!e) {
            events.push_back("!" + e.error());
            return events;
        }
        if (*e == tl::formats::XmlEvent::end_document) return events;
        std::string line(1, static_cast<char>('0' + static_cast<int>(*e)));
        line += reader.name();
        line += '|';
        line += reader.text();
        for (const auto& a : reader.attributes()) {
            line += '|';
            line += a.name;
            line += '=';
            if (auto v = tl::formats::XmlReader::unescape(a.value)) line += *v;
        }
        events.push_back(std::move(line));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = run(text, size);
    if (run(text, size / 2) != whole) std::abort();
    return 0;
}
