// The line-based host's reader over arbitrary input, with a small cap so that over-long lines
// are common: every line is either a request with an integer id or a refusal whose id is an
// integer or null and whose sentence is text, and nothing held outgrows the cap.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/line_reader.hpp"
#include "tl-base/json.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The text as a JSON string literal reads back as the same text only when it is UTF-8.
bool is_text(const std::string& text) {
    std::string literal;
    tl::json::write_string(literal, text);
    auto back = tl::json::parse(literal);
    return back && back->is_string() && back->as_string() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t cap = 300;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    quillmere::app::LineReader reader(input, cap);
    std::size_t lines = 0;
    while (auto line = reader.next()) {
        check(++lines <= size + 1);
        check(line->text.size() <= (line->too_long ? quillmere::app::kept_prefix : cap));
        check(line->text.find('\n') == std::string::npos);
        auto request = quillmere::app::read_request(*line, cap);
        if (request) {
            check(!line->too_long);
            auto id = tl::json::parse(request->id);
            check(id && id->is_integer());
            if (const auto* cmd = request->line.find("cmd"); cmd && cmd->is_string()) {
                const std::string echoed = quillmere::app::echoed_name(cmd->as_string());
                check(is_text(echoed));
                check(echoed.size() <= quillmere::app::echoed_name_limit + 3);
            }
        } else {
            auto id = tl::json::parse(request.error().id);
            check(id && (id->is_null() || id->is_integer()));
            check(is_text(request.error().sentence));
        }
    }
    return 0;
}
