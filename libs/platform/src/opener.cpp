// Links, folders and the file manager through GIO and D-Bus.
#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "platform/desktop.hpp"

namespace tl::platform {

namespace {

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct CharFree {
    void operator()(char* s) const { g_free(s); }
};

// Takes ownership of the error and frees it on return, so the caller must not touch the pointer
// again. A null error, or one without a message, yields the fixed sentence.
std::string take_message(GError* error) {
    std::unique_ptr<GError, ErrorFree> owned(error);
    return owned && owned->message ? owned->message : "the desktop refused the request";
}

std::string file_uri(const std::filesystem::path& path) {
    std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
    std::unique_ptr<char, CharFree> uri(g_file_get_uri(file.get()));
    return uri.get();
}

// Upper bound on how long reveal blocks in the ShowItems call before it falls back to opening the
// folder.
constexpr int show_items_timeout_ms = 3000;
constexpr std::string_view file_manager_unavailable = "The file manager is unavailable.";

}  // namespace

std::expected<void, std::string> GioOpener::open_uri(std::string_view uri) {
    GError* error = nullptr;
    // A string_view need not end in NUL, and GIO reads a C string, hence the copy.
    std::string text(uri);
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error))
        return std::unexpected(take_message(error));
    return {};
}

std::expected<void, std::string> GioOpener::open_path(const std::filesystem::path& path) {
    return open_uri(file_uri(path));
}

std::expected<void, std::string> GioOpener::reveal(const std::filesystem::path& path) {
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    // Without a session bus the pointer is null and the error is set; that case and a failed call
    // both continue at the fallback below.
    if (bus) {
        std::string uri = file_uri(path);
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", uri.c_str());
        // The call consumes the floating parameter tuple, and g_variant_new consumes the builder,
        // so neither is freed here.
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, show_items_timeout_ms, nullptr, &error);
        // A reply of any content counts as success; only its reference has to be released.
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    // GLib expects a null error on entry, and the launch below reuses this variable.
    g_clear_error(&error);
    // No file manager answered: the folder goes to the program that opens folders, when the
    // desktop has one; a program that fails to start answers the system's text.
    std::unique_ptr<GFile, ObjectUnref> folder(g_file_new_for_path(path.parent_path().c_str()));
    std::unique_ptr<GAppInfo, ObjectUnref> opener(g_file_query_default_handler(folder.get(), nullptr, nullptr));
    if (!opener) return std::unexpected(std::string(file_manager_unavailable));
    // A one-node list on the stack that borrows the folder; it must not be passed to g_list_free,
    // and the folder must outlive the launch.
    GList folders{folder.get(), nullptr, nullptr};
    if (!g_app_info_launch(opener.get(), &folders, nullptr, &error)) return std::unexpected(take_message(error));
    return {};
}

// ---- RecordingOpener -----------------------------------------------------------------------

std::expected<void, std::string> RecordingOpener::record(std::string kind, std::string target) {
    // Callers may record from several threads; the lock covers both the call list and the failure
    // text.
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(kind), std::move(target)});
    // The call is already in the list at this point, so failed attempts show up in calls() too.
    // The failure repeats until fail_with is given an empty message.
    if (!failure_.empty()) return std::unexpected(failure_);
    return {};
}

std::expected<void, std::string> RecordingOpener::open_uri(std::string_view uri) {
    return record("uri", std::string(uri));
}

std::expected<void, std::string> RecordingOpener::open_path(const std::filesystem::path& path) {
    return record("path", path.string());
}

std::expected<void, std::string> RecordingOpener::reveal(const std::filesystem::path& path) {
    return record("reveal", path.string());
}

void RecordingOpener::fail_with(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<RecordingOpener::Call> RecordingOpener::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace tl::platform
