/*
 * Cuts the input into lines under a byte cap and turns each line into a request or a refusal.
 * `LineReader::next` reads in chunks and, past the cap, keeps only a short prefix; `read_request`
 * parses the kept text. When there is no parsed value to take the id from, `leading_id` looks for
 * it at the start of the raw text, so the refusal can still name its command.
 */
#include "app/line_reader.hpp"

#include <fmt/format.h>

#include <array>

namespace quillmere::app {

namespace json = tl::json;

std::optional<InputLine> LineReader::next() {
    InputLine line;
    std::size_t length = 0;  // bytes of the line so far, kept or not
    bool any = false;
    std::array<char, 65536> chunk;
    while (true) {
        // Takes the line feed too; a full chunk without one sets failbit, the end eofbit.
        input_.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()), '\n');
        const bool ended = input_.eof();
        // A full chunk holds 65535 characters, as getline needs one place for the closing zero.
        // The end of the input can set failbit too, so eofbit is looked at first.
        const bool full = input_.fail() && !ended;
        const bool line_end = !ended && !full;
        auto n = static_cast<std::size_t>(input_.gcount());
        if (line_end) --n;
        // A line feed alone counts as a line, so an empty line is returned as an empty text; only
        // an end with nothing before it gives none.
        any = any || n > 0 || line_end;
        length += n;
        // A line of exactly the cap still passes. Beyond it the rest is read and counted but not
        // stored, so the next call starts at a new line.
        if (!line.too_long && length > cap_) {
            line.too_long = true;
            line.text.resize(std::min(line.text.size(), kept_prefix));
            line.text.shrink_to_fit();
        }
        if (!line.too_long)
            line.text.append(chunk.data(), n);
        else if (line.text.size() < kept_prefix)
            line.text.append(chunk.data(), std::min(n, kept_prefix - line.text.size()));
        if (line_end) return line;
        if (ended) {
            if (!any) return std::nullopt;
            return line;
        }
        // Without clearing failbit the next getline would take nothing and the loop would not
        // advance.
        input_.clear();
    }
}

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
}

LineRefusal refusal(std::string_view text, std::string sentence) {
    return {leading_id(text).value_or("null"), std::move(sentence)};
}

}  // namespace

// Works on cut or broken JSON, so it accepts the id only as the first key: `{"id": 12, "cmd"`
// gives "12".
std::optional<std::string> leading_id(std::string_view text) {
    if (text.starts_with(bom)) text.remove_prefix(bom.size());
    skip_blanks(text);
    if (!text.starts_with('{')) return std::nullopt;
    text.remove_prefix(1);
    skip_blanks(text);
    if (!text.starts_with("\"id\"")) return std::nullopt;
    text.remove_prefix(4);
    skip_blanks(text);
    if (!text.starts_with(':')) return std::nullopt;
    text.remove_prefix(1);
    skip_blanks(text);
    std::size_t end = 0;
    while (end < text.size() && (text[end] == '-' || (text[end] >= '0' && text[end] <= '9')))
        ++end;
    const std::string_view token = text.substr(0, end);
    std::string_view rest = text.substr(end);
    skip_blanks(rest);
    // The number must be seen to end. In `{"id":1.5,` the token is "1" and ".5" follows, so there
    // is no id; digits that stop where the text was cut are refused too.
    if (token.empty() || !(rest.starts_with(',') || rest.starts_with('}'))) return std::nullopt;
    // The parser decides what an integer is (no leading zero, within 64 bits).
    auto number = json::parse(token);
    if (!number || !number->is_integer()) return std::nullopt;
    return json::write(*number);
}

std::expected<LineRequest, LineRefusal> read_request(const InputLine& line, std::size_t cap) {
    if (line.too_long)
        return std::unexpected(refusal(
            line.text, fmt::format("The line is longer than the limit of {} bytes.", cap)));
    auto parsed = json::parse(line.text);
    if (!parsed)
        return std::unexpected(refusal(
            line.text, "The line is not valid JSON: " + parsed.error().with_position() + "."));
    if (!parsed->is_object())
        return std::unexpected(LineRefusal{"null", "The line is not a JSON object."});
    const json::Value* id = parsed->find("id");
    if (!id || !id->is_integer())
        return std::unexpected(LineRefusal{"null", "The line has no integer id (`id`)."});
    // `id` points into the parsed value. Braces evaluate from left to right, so the id is written
    // out before the value is moved away.
    return LineRequest{json::write(*id), std::move(*parsed)};
}

// With a limit of 5, "abcdé" (6 bytes) would be cut inside the "é", so the cut moves back to 4 and
// gives "abcd…". The ellipsis comes on top of the limit.
std::string echoed_name(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    std::size_t end = limit;
    // Back up to the start of a character so that the cut text stays UTF-8.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    std::string out(name.substr(0, end));
    out += "…";
    return out;
}

}  // namespace quillmere::app
