/*
 * Supplies what long work is handed: cancel checks to ask between its steps, progress callbacks,
 * and functions that turn progress into events for the page. The event functions build their JSON
 * in a string, each text escaped by the JSON writer, and pass it to the app's `emit`. Status, turn
 * and draft progress share the "model-progress" event and differ by its kind.
 */
#include "jobs.hpp"

#include "turns.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app {

CancelCheck cancel_on(projects::CancelToken token) {
    return [token = std::move(token)] { return token.is_cancelled(); };
}

CancelCheck never_cancel() {
    return [] { return false; };
}

// The steady clock does not follow changes of the system time. The deadline itself counts as
// passed: one 30 s ahead gives false at 29.9 s and true at 30 s.
CancelCheck cancel_on_or_after(projects::CancelToken token,
                               std::chrono::steady_clock::time_point deadline) {
    return [token = std::move(token), deadline] {
        return token.is_cancelled() || std::chrono::steady_clock::now() >= deadline;
    };
}

namespace {

void add_text(std::string& out, std::string_view key, std::string_view value) {
    tl::json::write_string(out, key);
    out += ':';
    tl::json::write_string(out, value);
}

}  // namespace

void emit_model_progress(const App& app, const ProgressSource& source, std::string_view kind,
                         std::string_view text) {
    std::string payload = "{";
    add_text(payload, "projectId", source.project_id);
    payload += ',';
    add_text(payload, "turnId", source.turn_id);
    payload += ',';
    add_text(payload, "kind", kind);
    payload += ',';
    add_text(payload, "text", text);
    payload += '}';
    app.emit("model-progress", std::move(payload));
}

void emit_import_progress(const App& app, const ProgressSource& source, const ProgressItem& item) {
    emit_model_progress(app, source, "status", item.text);
    std::string payload = "{";
    add_text(payload, "projectId", source.project_id);
    payload +=
        ",\"done\":" + std::to_string(item.done) + ",\"total\":" + std::to_string(item.total) + ',';
    add_text(payload, "text", item.text);
    payload += '}';
    app.emit("import-progress", std::move(payload));
}

ProgressCallback import_progress_callback(AppHandle app, ProgressSource source) {
    // The callback owns the app handle and the source, so it may outlive the caller and keeps the
    // app alive meanwhile.
    return [app = std::move(app), source = std::move(source)](const ProgressItem& item) {
        emit_import_progress(*app, source, item);
    };
}

ProgressCallback silent_progress() {
    return [](const ProgressItem&) {};
}

void emit_turn_progress(const App& app, const TurnIdentity& turn, std::string_view kind,
                        std::string_view text) {
    emit_model_progress(app, turn, kind, text);
}

// The bytes are kept before the event goes out. The event carries only the build number as text
// ("3"), not the model; an encoding error returns before either step.
std::expected<void, std::string> publish_draft(const App& app, const TurnIdentity& turn,
                                               const tl::model::ModelDoc& model,
                                               std::uint64_t build_number,
                                               const TurnDraftSlot* slot) {
    auto encoded = model.encode();
    if (!encoded) return std::unexpected(encoded.error());
    auto bytes = std::make_shared<const std::string>(encoded->begin(), encoded->end());
    // A draft that `keep` turns down is not announced, but the caller still gets success.
    if (!app.desktop->drafts.keep(turn.project_id, turn.turn_id, std::move(bytes), slot)) return {};
    emit_model_progress(app, turn, "draft", std::to_string(build_number));
    return {};
}

}  // namespace quillmere::app
