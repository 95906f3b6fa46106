// The AI connection records and the provider: reading from parsed values and writing.
#include "table.hpp"
#include "writing.hpp"
#include "tl-base/text.hpp"

namespace quillmere::records {

std::expected<ByokConnection, std::string> byok_connection_from_value(
    const tl::json::Value& value) {
    return read::read_tree<ByokConnection>(value);
}

std::expected<LocalConnection, std::string> local_connection_from_value(
    const tl::json::Value& value) {
    return read::read_tree<LocalConnection>(value);
}

// Only text that isn't JSON is an error. The outcome of the record reader is dropped on purpose,
// so a document that parses but doesn't fit still returns success; callers must test the inner
// optional too.
std::expected<std::optional<LocalConnection>, std::string> lenient_local_connection(
    std::string_view text) {
    auto value = tl::json::parse(text);
    if (!value) return std::unexpected(value.error().with_position());
    std::optional<LocalConnection> out;
    (void)read::FormReader<LenientLocal>::read(*value, out, read::Mode::Tree);
    return out;
}

// Length and characters are judged after trimming, so ` home ` passes although it has spaces
// around it, while `my home` fails on the inner one. The caller's text is not trimmed by this.
bool is_valid_connection_name(std::string_view name) {
    const std::string_view trimmed = tl::text::trim(name);
    if (trimmed.empty() || trimmed.size() > 64) return false;
    for (const char c : trimmed) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::expected<AiProvider, std::string> AiProvider::deserialize(const tl::json::Value& value) {
    AiProvider out;
    // On failure the provider, perhaps partly filled, is discarded and only the error's message is
    // handed on.
    if (auto done = read::read_provider(value, out); !done) {
        return std::unexpected(std::move(done.error().message));
    }
    return out;
}

void AiProvider::write(std::string& out) const {
    write::tagged(out, *this);
}

}  // namespace quillmere::records
