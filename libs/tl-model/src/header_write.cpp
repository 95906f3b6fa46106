/*
 * Builds the header as compact JSON by appending directly to the output string, with no tree in
 * between. The order of the calls in write_header fixes the order of the keys, and the lambdas
 * append to the same string as the helpers that call them. Region counts come from the arrays
 * themselves, so they agree with what encode writes after the header.
 */
#include <fmt/format.h>

#include "header.hpp"
#include "tl-base/json.hpp"

namespace tl::model::detail {

namespace {

// `"name":` and the text as a JSON string, after a comma unless it opens its object.
void text_member(std::string& out, std::string_view name, std::string_view text,
                 bool first = false) {
    if (!first) out += ',';
    out += '"';
    // The name goes out unescaped and so must be a plain literal; only the text passes through
    // write_string.
    out += name;
    out += "\":";
    json::write_string(out, text);
}

// `"name":[` and each item, comma-separated, then `]`; after a comma unless it opens the object.
template <class List, class WriteOne>
void list_member(std::string& out, std::string_view name, const List& list, WriteOne&& write_one,
                 bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":[";
    // The flag puts commas between items only, so an empty list gives "features":[] with nothing
    // inside.
    bool first_item = true;
    for (const auto& item : list) {
        if (!first_item) out += ',';
        first_item = false;
        write_one(item);
    }
    out += ']';
}

}  // namespace

void write_header(std::string& out, const ModelDoc& doc) {
    out += '{';
    list_member(
        out, "palette", doc.palette,
        [&](const Filament& f) {
            out += '{';
            text_member(out, "id", f.id, true);
            text_member(out, "name", f.name);
            text_member(out, "color", f.color);
            if (f.material) text_member(out, "material", *f.material);
            out += '}';
        },
        true);
    list_member(out, "objects", doc.objects, [&](const ObjectInfo& o) {
        out += '{';
        text_member(out, "name", o.name, true);
        out += '}';
    });
    list_member(out, "features", doc.features,
                [&](const std::string& id) { json::write_string(out, id); });
    list_member(out, "regions", doc.regions, [&](const ModelRegion& r) {
        // Doubled braces print as single ones, and a bool prints as true or false, which is valid
        // JSON: {"object":0,"filament":1,"vertices":8,"triangles":12,"paint":false}.
        fmt::format_to(std::back_inserter(out),
                       "{{\"object\":{},\"filament\":{},\"vertices\":{},\"triangles\":{},"
                       "\"paint\":{}}}",
                       r.object, r.filament, r.mesh.vertices.size(), r.mesh.triangles.size(),
                       r.paint.has_value());
    });
    out += '}';
}

}  // namespace tl::model::detail
