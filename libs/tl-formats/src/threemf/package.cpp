// The zip package of a 3MF file: its safety checks, the index of normalised part names, the one
// byte budget every read draws on, parts read whole, and the lookup of the main model part.
#include <algorithm>
#include <fmt/format.h>

#include "threemf/internal.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/xml_reader.hpp"

namespace tl::formats::threemf {
namespace {

// The relationship type of a package's 3D model, as the 3MF core names it.
constexpr std::string_view model_relationship = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

// The size test comes first because the three-iterator std::equal reads as many bytes from b as a
// holds. Folding touches A to Z alone, so the bytes of a non-ASCII character must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Without the size test the subtraction would wrap for a text shorter than the suffix, and substr
// would throw.
bool ends_with_ascii_i(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && ascii_iequal(text.substr(text.size() - suffix.size()), suffix);
}

// Returns true for a name open_package must refuse. The NUL and drive-letter tests look at the raw
// bytes from the zip, while the slash and ".." tests look at the name as ZipReader gives it.
bool unsafe_name(std::string_view raw, std::string_view text) {
    if (raw.find('\0') != std::string_view::npos) return true;
    if (raw.size() >= 2 && raw[1] == ':') return true;
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) return true;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final component is tested too. A
    // component must equal ".." in full: "3D/../x" and "3D/.." are refused, while "3D/a..b"
    // passes. Both slash kinds separate components.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (text.substr(start, i - start) == "..") return true;
            start = i + 1;
        }
    }
    return false;
}

// The target of the first 3D-model relationship in "_rels/.rels", when it names a part.
std::optional<std::string> relationship_target(const Package& package, std::string_view rels) {
    auto xml = XmlReader::over(rels);
    for (;;) {
        auto event = xml.next();
        // Broken XML is treated like the end of the document, so a damaged relationships part
        // leads to the fallbacks in find_main_part and not to an error.
        if (!event || *event == XmlEvent::end_document) return std::nullopt;
        if ((*event != XmlEvent::start && *event != XmlEvent::empty) || xml.local_name() != "Relationship") {
            continue;
        }
        std::optional<std::string> target, type;
        for (const auto& a : xml.attributes()) {
            if (a.local_name() == "Target") target = attribute_text(a.value);
            if (a.local_name() == "Type") type = attribute_text(a.value);
        }
        if (!type || !ascii_iequal(tl::text::trim(*type), model_relationship)) continue;
        // The first relationship of the model type settles the answer. If it has no target, or
        // names a part the index lacks, the search ends here without trying later ones.
        if (!target) return std::nullopt;
        std::string name = normalize_part_name(*target);
        if (!package.index.contains(name)) return std::nullopt;
        return name;
    }
}

}  // namespace

std::string too_many_triangles() {
    return fmt::format("This 3MF has more than {} triangles; Quillmere accepts up to {}.", max_3mf_triangles,
                       max_3mf_triangles);
}

std::string too_many_vertices() {
    return fmt::format("This 3MF has more than {} vertices; Quillmere accepts up to {}.", max_3mf_vertices,
                       max_3mf_vertices);
}

// The index is keyed by normalised names, so the query goes through the same normalisation and
// callers can pass a part name as it is usually written.
std::optional<std::size_t> Package::find(std::string_view name) const {
    const auto it = index.find(normalize_part_name(name));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// Serves a read from the budget shared by the whole package. The request is cut to what is left
// and the budget falls by what actually arrived: with 10 bytes left and a 64-byte buffer, at most
// 10 are asked for.
std::expected<std::size_t, std::string> BudgetStream::read(std::span<std::uint8_t> buffer) {
    if (package_.budget > 0) {
        const auto n = std::min<std::uint64_t>(buffer.size(), package_.budget);
        auto got = stream_.read(buffer.first(static_cast<std::size_t>(n)));
        if (got) package_.budget -= *got;
        return got;
    }
    // With the budget at zero, one byte is probed to tell a stream that ends exactly on the limit
    // from one that has more. The first is a normal end and returns 0; the second sets budget_out
    // and fails.
    std::uint8_t one;
    auto got = stream_.read(std::span(&one, 1));
    if (!got) return got;
    if (*got == 0) return 0;
    package_.budget_out = true;
    return std::unexpected(std::string("budget"));
}

// Gives three outcomes: an empty optional when the package has no such part, the full contents, or
// an error message for the user. Callers must test the error before the optional.
std::expected<std::optional<std::string>, std::string> read_package_part(Package& package, std::string_view name) {
    const auto entry = package.find(name);
    if (!entry) return std::optional<std::string>();
    const auto cant_read = [&] { return fmt::format("This 3MF is damaged: {} can't be read.", name); };
    auto opened = package.zip.open_entry(*entry);
    if (!opened) return std::unexpected(cant_read());
    BudgetStream stream(std::move(*opened), package);
    // One byte above the limit, so a part of exactly max_3mf_part_bytes is accepted while a longer
    // one fills the extra byte and is caught by the size test after the loop.
    constexpr std::size_t cap = max_3mf_part_bytes + 1;
    std::string out;
    bool failed = false;
    std::uint8_t chunk[65536];
    while (out.size() < cap) {
        const std::size_t want = std::min(sizeof chunk, cap - out.size());
        auto got = stream.read(std::span(chunk, want));
        if (!got) {
            failed = true;
            break;
        }
        if (*got == 0) break;
        out.append(reinterpret_cast<const char*>(chunk), *got);
    }
    // Tested before the general failure because running out of budget also sets failed, and the
    // user would otherwise be told that the file is damaged. The flag stays set on the package.
    if (package.budget_out) return std::unexpected(too_large);
    if (failed) return std::unexpected(cant_read());
    if (out.size() > max_3mf_part_bytes) return std::unexpected(fmt::format("This 3MF's {} is too large.", name));
    return std::optional<std::string>(std::move(out));
}

// Checks the outer limits before doing work that grows with the file: total size, then zip
// structure, then entry count, then each name. When two entries normalise to the same name, the
// later one replaces the earlier in the index.
std::expected<Package, std::string> open_package(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_3mf_bytes) {
        return std::unexpected(fmt::format("This 3MF is larger than {} MB.", max_3mf_bytes / 1'000'000));
    }
    auto zip = ZipReader::open(bytes);
    if (!zip) return std::unexpected(std::string("This isn't a readable 3MF file (it isn't a zip package)."));
    if (zip->entry_count() > max_3mf_entries) return std::unexpected(std::string("This 3MF contains too many files."));
    Package package{std::move(*zip), {}, max_3mf_unpacked, false};
    std::uint64_t declared = 0;
    for (std::size_t i = 0; i < package.zip.entry_count(); ++i) {
        const auto read_name = package.zip.name(i);
        if (!read_name) return std::unexpected(std::string("This 3MF is damaged."));
        const std::string& name = *read_name;
        if (unsafe_name(package.zip.raw_name(i), name)) {
            return std::unexpected(std::string("This 3MF contains an unsafe file path."));
        }
        // Sizes are added up just for these four extensions, so a large picture in the package
        // doesn't count towards the early refusal. What is really unpacked is still metered by
        // BudgetStream, whatever the entries declare.
        if (ends_with_ascii_i(name, ".model") || ends_with_ascii_i(name, ".rels") ||
            ends_with_ascii_i(name, ".config") || ends_with_ascii_i(name, ".json")) {
            const std::uint64_t size = package.zip.declared_size(i);
            // The sum sticks at UINT64_MAX instead of wrapping. With declared at UINT64_MAX - 5
            // and a size of 10, plain addition would give 4 and pass the limit test below.
            declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
        }
        package.index.insert_or_assign(normalize_part_name(name), i);
    }
    if (declared > max_3mf_unpacked) return std::unexpected(too_large);
    return package;
}

// Tries three sources in turn: the package relationship, the customary part name, then a scan of
// the index. The result is a normalised name in each case. A missing relationships part is fine,
// but one that can't be read ends the import.
std::expected<std::string, std::string> find_main_part(Package& package) {
    auto rels = read_package_part(package, "_rels/.rels");
    if (!rels) return std::unexpected(rels.error());
    if (*rels) {
        if (auto target = relationship_target(package, **rels)) return *target;
    }
    if (std::string name = normalize_part_name("3D/3dmodel.model"); package.index.contains(name)) return name;
    // Picks the smallest matching name, so the choice doesn't depend on the order in which the
    // index is walked. The pointer refers to a key in the index, which must not change until the
    // name is copied out.
    const std::string* best = nullptr;
    for (const auto& [name, entry] : package.index) {
        if (name.starts_with("3d/") && name.ends_with(".model") && (!best || name < *best)) best = &name;
    }
    if (best) return *best;
    return std::unexpected(std::string("This 3MF has no 3D model inside."));
}

// Turns a raw attribute value into text. A value without references, tabs or line breaks is
// returned as it is; otherwise the whole value is unescaped at once, and the loop below runs just
// when that fails.
std::string attribute_text(std::string_view raw) {
    if (raw.find_first_of("&\t\n\r") == std::string_view::npos) return std::string(raw);
    if (auto text = XmlReader::unescape(raw)) return std::move(*text);
    // An unknown or malformed reference loses only itself.
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            const auto semicolon = raw.find(';', i);
            if (semicolon == std::string_view::npos) break;
            // A reference that can't be resolved adds nothing, and the scan resumes after its
            // semicolon: if "bogus" is unknown, "A&bogus;B" becomes "AB".
            if (auto text = XmlReader::resolve_reference(raw.substr(i + 1, semicolon - i - 1))) out += *text;
            i = semicolon;
        } else if (c == '\r') {
            out += ' ';
            // A carriage return followed by a line feed counts as one line break and gives one
            // space, not two.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            out += (c == '\t' || c == '\n') ? ' ' : c;
        }
    }
    return out;
}

}  // namespace tl::formats::threemf
