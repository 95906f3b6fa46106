// The reply bodies of the page commands and the event payloads.
#include <algorithm>

#include "table.hpp"
#include "writing.hpp"

namespace quillmere::records {

namespace {

// Fallback of an overload set: list_body and the macro-made reply_body functions call write_one
// for whatever type they hold. For Attachment, std::string and tl::json::Value the plain overloads
// below win, because an exact non-template match is preferred to the template. Without them those
// types would go to write::record.
template <class R>
void write_one(std::string& out, const R& record) {
    write::record(out, record);
}
void write_one(std::string& out, const Attachment& attachment) {
    attachment.write(out);
}
void write_one(std::string& out, const std::string& text) {
    tl::json::write_string(out, text);
}
void write_one(std::string& out, const tl::json::Value& row) {
    tl::json::write(out, row);
}

// The write_one overloads must stay declared above this template. The namespaces of std::string
// and tl::json::Value don't hold them, so an overload declared later would not be found and the
// fallback would be chosen instead.
template <class R>
std::string list_body(std::span<const R> records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The comma goes before each element except the first, so three records give [a,b,c] and
        // an empty span gives [].
        if (i) out += ',';
        write_one(out, records[i]);
    }
    out += ']';
    return out;
}

// A copy of an object without the keys a description leaves out.
tl::json::Value without_hash_and_kind(const tl::json::Value& value) {
    // Anything but an object passes through unchanged. For an object only the top-level keys are
    // filtered: a "hash" inside a nested object stays, and the remaining members keep their order.
    if (!value.is_object()) return value;
    tl::json::Object kept;
    for (const tl::json::Member& m : value.as_object()) {
        if (m.key != "hash" && m.key != "kind") kept.push_back(m);
    }
    return tl::json::Value(std::move(kept));
}

}  // namespace

void Attachment::write(std::string& out) const {
    write::tagged(out, *this);
}

// Expanded once for each record named in QM_REPLY_RECORDS, giving one overload for a single record
// and one for a span of them. A record added to that list gets both bodies without further code
// here.
#define QM_REPLY_BODY(Record)                                 \
    std::string reply_body(const Record& record) {            \
        std::string out;                                      \
        write_one(out, record);                               \
        return out;                                           \
    }                                                         \
    std::string reply_body(std::span<const Record> records) { \
        return list_body(records);                            \
    }
QM_REPLY_RECORDS(QM_REPLY_BODY)
#undef QM_REPLY_BODY

std::string reply_body(const std::optional<ExportResult>& result) {
    // The dereference picks the overload for a plain ExportResult. Passing the optional itself
    // would call this function again without end.
    return result ? reply_body(*result) : std::string("null");
}

std::string reply_body(std::span<const std::string> texts) {
    return list_body(texts);
}

std::string reply_body(std::span<const tl::json::Value> rows) {
    return list_body(rows);
}

// ---- the design view -----------------------------------------------------------------------

void set_position(ProjectView& view, std::span<const std::string> revisions, std::uint64_t cursor) {
    const std::uint64_t count = revisions.size();
    // The clamp must come before the indexing below. The cursor counts applied revisions, so the
    // current one sits at cursor - 1: with 3 revisions, cursor 2 shows revisions[1] and allows
    // both undo and redo, while cursor 9 becomes 3 and allows only undo. Cursor 0 means no current
    // revision.
    cursor = std::min(cursor, count);
    view.revision = cursor == 0 ? std::nullopt : std::optional(revisions[cursor - 1]);
    view.revisionNumber = cursor;
    view.revisionCount = count;
    view.canUndo = cursor != 0;
    view.canRedo = cursor < count;
}

std::vector<Filament> effective_palette(std::span<const Filament> recipe_palette) {
    // The result always has at least one filament, even for an empty recipe palette.
    if (recipe_palette.empty()) return {Filament::main()};
    return {recipe_palette.begin(), recipe_palette.end()};
}

std::optional<Report> view_report(const std::optional<std::string>& build_json) {
    // The size is tested before parsing, so an oversized report costs no parse; exactly
    // max_report_bytes is still accepted. Absent, oversized and unreadable reports all look the
    // same to the caller.
    if (!build_json || build_json->size() > max_report_bytes) return std::nullopt;
    auto report = read_report_json(*build_json);
    if (!report) return std::nullopt;
    return std::move(*report);
}

// ---- edit replies --------------------------------------------------------------------------

std::string PreviewResult::to_json(const PreviewResult& result) {
    return write::record(result);
}

std::string ProfileAdded::to_json(const ProfileAdded& result) {
    // An asset that is not an object has nothing to strip, so the copy is skipped. Otherwise a
    // copy is trimmed, and the caller's asset keeps its hash and kind.
    if (!result.asset.is_object()) return write::record(result);
    ProfileAdded copy = result;
    copy.asset = without_hash_and_kind(result.asset);
    return write::record(copy);
}

tl::json::Value profile_description(const ProfileAsset& asset) {
    // The asset is turned to JSON text and parsed back to get a tree whose keys can be filtered.
    // If the parse fails, the result is a default Value.
    auto value = tl::json::parse(write_profile_asset_json(asset));
    return value ? without_hash_and_kind(*value) : tl::json::Value();
}

// ---- events --------------------------------------------------------------------------------

std::array<Event, 2> import_step_events(std::string_view project_id, std::string_view turn_id,
                                        std::uint64_t done, std::uint64_t total,
                                        std::string_view text) {
    // Both events carry the same text, but only the first has the turn id and only the second has
    // the counts. The array order is fixed: model progress, then import progress.
    const ModelProgress status{std::string(project_id), std::string(turn_id), ProgressKind::Status,
                               std::string(text)};
    const ImportProgress counts{std::string(project_id), done, total, std::string(text)};
    return {Event{model_progress_event, reply_body(status)},
            Event{import_progress_event, reply_body(counts)}};
}

}  // namespace quillmere::records
