/*
 * Parses the header's JSON text into a Header. The text first becomes a tree; read_header then
 * gives json::read_record a shape and a callback, and the callback uses the field's index to
 * choose where the value goes. Lists pass through read_records, which appends an element and has a
 * reader for its type fill it in place. Errors return up the same chain, and only read_header,
 * which holds the text, turns their offset into a line and column.
 */
#include <fmt/format.h>

#include "header.hpp"
#include "tl-base/record.hpp"

namespace tl::model::detail {

namespace {

using json::ReadResult;
using json::Value;

// The header is read from the parsed tree; it skips keys it does not know so that older readers
// keep reading headers that later writers extend.
constexpr json::RecordRules rules{json::Source::Tree, json::UnknownKeys::Skip,
                                  json::RepeatedKeys::Refuse, json::NullText::Null};
// Values read outside read_record take their null handling from the same rules, so the two cannot
// drift apart.
constexpr json::NullText null_text = rules.null_text;

// The order of each field table is tied to the switch that serves it: here index 0 is "palette"
// and 3 is "regions". Moving or inserting an entry without changing the switch would store values
// in the wrong member.
constexpr json::Field header_fields[] = {
    {"palette", true}, {"objects", true}, {"features", false}, {"regions", true}};
constexpr json::Field filament_fields[] = {
    {"id", true}, {"name", true}, {"color", true}, {"material", false}};
constexpr json::Field object_fields[] = {{"name", true}};
constexpr json::Field region_fields[] = {{"object", true},
                                         {"filament", true},
                                         {"vertices", true},
                                         {"triangles", true},
                                         {"paint", false}};

constexpr json::RecordShape header_shape{"struct Header", header_fields, rules};
constexpr json::RecordShape filament_shape{"struct Filament", filament_fields, rules};
constexpr json::RecordShape object_shape{"struct ObjectInfo", object_fields, rules};
constexpr json::RecordShape region_shape{"struct RegionHeader", region_fields, rules};

// Passes an error on and leaves `into` untouched, or stores the value. The cast can narrow without
// notice, so a caller must give the reader a limit that fits the type of `into`.
template <class T, class U>
[[nodiscard]] ReadResult<void> store(T& into, ReadResult<U> read) {
    if (!read) return std::unexpected(std::move(read.error()));
    into = static_cast<T>(*read);
    return {};
}

[[nodiscard]] ReadResult<void> read_text(std::string& into, const Value& v) {
    return store(into, json::read_string(v, null_text));
}

template <class T, class ReadOne>
[[nodiscard]] ReadResult<void> read_records(std::vector<T>& into, const Value& v,
                                            ReadOne&& read_one) {
    into.clear();
    // The reservation is made only for an array, since a value of another kind has no element
    // count to take; read_list still receives that value and decides what to do with it.
    if (v.is_array()) into.reserve(v.as_array().size());
    return json::read_list(v, rules.source, null_text, [&](std::size_t, const Value& element) {
        // The element is appended before it is read, so a failure leaves a partly filled one at
        // the end of the list. That does no harm because read_header returns the error and drops
        // the whole Header.
        return read_one(into.emplace_back(), element);
    });
}

[[nodiscard]] ReadResult<void> read_filament(Filament& f, const Value& v) {
    return json::read_record(v, filament_shape, [&](std::size_t field, const Value& x) {
        switch (field) {
            case 0:
                return read_text(f.id, x);
            case 1:
                return read_text(f.name, x);
            case 2:
                return read_text(f.color, x);
            default:
                // A null material must be caught before emplace(), which would make the optional
                // present whatever the value turned out to be.
                if (x.is_null()) {
                    f.material.reset();
                    return ReadResult<void>{};
                }
                return read_text(f.material.emplace(), x);
        }
    });
}

[[nodiscard]] ReadResult<void> read_object(ObjectInfo& o, const Value& v) {
    // The shape has a single field, so the index is not needed to choose a target.
    return json::read_record(v, object_shape,
                             [&](std::size_t, const Value& x) { return read_text(o.name, x); });
}

[[nodiscard]] ReadResult<void> read_region(RegionHeader& r, const Value& v) {
    return json::read_record(v, region_shape, [&](std::size_t field, const Value& x) {
        switch (field) {
            case 0:
                // The limits follow the member types in RegionHeader: 0xFFFF for the 16-bit
                // indices and 0xFFFFFFFF for the 32-bit counts.
                return store(r.object, json::read_unsigned(x, 0xFFFF, "u16", null_text));
            case 1:
                return store(r.filament, json::read_unsigned(x, 0xFFFF, "u16", null_text));
            case 2:
                return store(r.vertices, json::read_unsigned(x, 0xFFFFFFFF, "u32", null_text));
            case 3:
                return store(r.triangles, json::read_unsigned(x, 0xFFFFFFFF, "u32", null_text));
            default:
                return store(r.paint, json::read_bool(x, null_text));
        }
    });
}

}  // namespace

std::expected<Header, std::string> read_header(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error().with_position());
    Header h;
    auto read = json::read_record(*parsed, header_shape, [&](std::size_t field, const Value& x) {
        switch (field) {
            case 0:
                return read_records(h.palette, x, read_filament);
            case 1:
                return read_records(h.objects, x, read_object);
            case 2:
                return read_records(h.features, x, read_text);
            default:
                return read_records(h.regions, x, read_region);
        }
    });
    if (!read) {
        // The offset is only meaningful within the text that was parsed, so the same `text` has to
        // be used here.
        const auto [line, column] = json::line_column(text, read.error().offset);
        return std::unexpected(
            fmt::format("{} at line {} column {}", read.error().message, line, column));
    }
    return h;
}

}  // namespace tl::model::detail
