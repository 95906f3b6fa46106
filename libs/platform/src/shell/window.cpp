/*
 * Opens a GTK window around a WebKit view, serves the page from embedded assets over one custom
 * scheme and takes its commands over another. A command passes the gate, has its body read and is
 * answered here or by `on_command`, through a Responder whose answer is posted to the main loop.
 * Events go the other way: `emit` posts a script call to the page. The GTK, WebKit and D-Bus
 * callbacks share one `Impl` by raw pointer. `open_page_window` comes first, then `load`; calls
 * that wait turn the main loop themselves, so they belong on its thread.
 */
#include "platform/shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu.hpp"
#include "platform/shell/bridge_script.hpp"
#include "http_answer.hpp"
#include "post.hpp"
#include "tl-base/json.hpp"

namespace tl::platform::shell {

namespace {

// The scheme and the origin must agree, and the bridge script's allow list in `open_page_window`
// spells the origin out again. A change here has to be made there too, or the page loads without
// its bridge.
constexpr const char* page_scheme = "quillmere";
constexpr const char* page_origin = "quillmere://localhost";
constexpr const char* ipc_scheme = "ipc";
constexpr const char* key_header = "Quillmere-Key";
// The query mark of a page loaded again after its web process ended.
constexpr const char* reloaded_mark = "reloaded=1";
// A page whose process ends within this time of its reload, after this many reloads in a row,
// is not loaded again.
constexpr gint64 quick_end_window_us = 60 * G_USEC_PER_SEC;
// With 3, the ends counted 1, 2 and 3 still lead to a reload and the fourth brings the notice,
// provided the second to the fourth each came within 60 seconds of the reload before it.
constexpr int max_quick_reloads = 3;
constexpr const char* stopped_text =
    "Quillmere’s page stopped each time it was loaded, so it is not loaded again. Your designs are "
    "safe: they are kept apart from the page. Load it once more, or close Quillmere and start it "
    "again.";

// Whether the GTK theme in use is a dark variant: "Adwaita:dark" in GTK_THEME, or a theme
// named as dark ("Adwaita-dark"). The answer when the desktop's portal says nothing.
bool gtk_theme_is_dark(GtkSettings* settings) {
    // GTK lets this variable override the theme setting, so when it is present it decides alone:
    // `Adwaita` gives false here even if the configured theme's name ends in `-dark`.
    if (const char* forced = g_getenv("GTK_THEME")) {
        const std::string_view theme = forced;
        return theme.ends_with(":dark") || theme.ends_with("-dark");
    }
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    // A missing name counts as light. The string view points into `name`, so the answer is worked
    // out before the string is freed.
    const bool dark = name != nullptr && std::string_view(name).ends_with("-dark");
    g_free(name);
    return dark;
}

bool on_page_origin(std::string_view uri) {
    const std::string_view origin = page_origin;
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                       uri[origin.size()] == '?' || uri[origin.size()] == '#');
}

// Runs `fn` on the main loop's thread, after what was posted before it.
void on_main_thread(std::function<void()> fn) {
    // nullptr names the default context, the one that `spin` and `run_until_closed` turn. Posted
    // work waits until something runs that context.
    post(nullptr, std::move(fn));
}

// Answers an ipc request; to be called on the main thread. The page's origin differs from the ipc
// scheme, so the cross-origin headers are needed: without them WebKit would keep the answer from
// the page's fetch.
void finish(WebKitURISchemeRequest* request, guint status, const char* type, GBytes* body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", page_origin);
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    // The response takes the headers over, so they are not released below with the response and
    // the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

namespace {

// Answers one ipc request on the main thread, holding the request until then.
class SchemeChannel final : public HttpChannel {
  public:
    // The reference keeps the request alive after the scheme callback returns, since a command may
    // be answered much later.
    explicit SchemeChannel(WebKitURISchemeRequest* r)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    // May run on whichever thread lets go of the last Responder, so the release is posted too.
    // Posts keep their order, hence it comes after an answer that `send` posted. The pointer is
    // copied out because the channel is gone when the function runs.
    ~SchemeChannel() override {
        WebKitURISchemeRequest* r = request_;
        on_main_thread([r] { g_object_unref(r); });
    }

  private:
    void send(guint status, const char* type, GBytes* body) override {
        // Takes a second reference for the trip, so the answer does not depend on the channel
        // still being there. `type` travels as a bare pointer and must point to text that lasts,
        // such as a literal; `body` is handed over and released after the answer.
        auto* r = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
        on_main_thread([r, status, type, body] {
            finish(r, status, type, body);
            g_bytes_unref(body);
            g_object_unref(r);
        });
    }

    WebKitURISchemeRequest* request_;  // a reference of our own
};

}  // namespace

// The state of one window, used by the callbacks on the main thread. Its address must stay fixed
// while the window lives, because GTK, WebKit and D-Bus hold it as their user data.
struct PageWindow::Impl {
    PageWindowOptions options;
    WebKitWebContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
    bool failed = false;
    // Made once per window: the bridge script carries it to the page, and `serve_ipc` gives it to
    // the gate beside the key that came with the request.
    std::string key = new_launch_key();
    // Requests dropped by the gate: held unanswered until the page that sent them goes away.
    std::vector<WebKitURISchemeRequest*> dropped;
    // The window's theme as last told to the page, and the watch on GTK's setting.
    PageWindow* owner = nullptr;
    bool dark = false;
    gulong theme_watch = 0;
    // The page last loaded, and the answer to its web process ending: loaded again with a mark
    // the page reads to tell the user, unless it ended soon after each of the last reloads.
    std::string entry_path = "/";
    gint64 last_reload = 0;  // monotonic µs, 0 before any reload
    int quick_ends = 0;      // ends in a row that came soon after a reload
    GtkWidget* stopped_notice = nullptr;  // shown in the view's place once reloading stopped
    // The page's "system" appearance: the window follows the desktop's preference, the portal's
    // org.freedesktop.appearance color-scheme (1 dark, 2 light, 0 none; -1 until it answers)
    // and, when it has none, the GTK theme's variant.
    bool follows_desktop = true;
    int portal_scheme = -1;
    GDBusConnection* session_bus = nullptr;
    GCancellable* portal_read = nullptr;  // cancelled when the window goes before the answer
    guint portal_watch = 0;

    // A clear preference from the portal wins; 0, -1 and unknown values fall through to the theme.
    // With a scheme of 0 and the theme `Adwaita-dark`, the answer is dark.
    bool desktop_dark() const {
        if (portal_scheme == 1) return true;
        if (portal_scheme == 2) return false;
        return gtk_theme_is_dark(gtk_settings_get_default());
    }

    // Does nothing while the page has chosen a theme of its own. Writing the setting fires its
    // notify signal, and `on_theme_setting` then tells the page, so no event is sent from here.
    void follow_desktop() {
        if (!follows_desktop) return;
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     static_cast<gboolean>(desktop_dark()), nullptr);
    }

    void take_portal_scheme(GVariant* value) {
        // The value may come wrapped in one or two variants, as portals differ here.
        GVariant* inner = g_variant_ref(value);
        // Each turn swaps a wrapper for its content and drops the wrapper, so one reference is
        // held between turns and the single unref at the end matches it.
        while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
            GVariant* next = g_variant_get_variant(inner);
            g_variant_unref(inner);
            inner = next;
        }
        // A value of another type is ignored, and the last known scheme stays in force.
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
            portal_scheme = static_cast<int>(g_variant_get_uint32(inner));
            follow_desktop();
        }
        g_variant_unref(inner);
    }

    // `data` may point to a freed `Impl` when the window closed before the answer. The destructor
    // cancels the call, which makes the finish return null, so the early return has to stay ahead
    // of the first use of `data`.
    static void on_portal_read(GObject* bus, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (reply == nullptr) return;  // no portal, or the window is gone: nothing to follow
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        static_cast<Impl*>(data)->take_portal_scheme(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    static void on_portal_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer data) {
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The two `&s` strings are borrowed from `parameters`, while `v` gives a new reference
        // that must be released whether or not the setting is the one wanted.
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        // The subscription does not filter by argument, so changes of other settings arrive here
        // as well.
        if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
            static_cast<Impl*>(data)->take_portal_scheme(value);
        g_variant_unref(value);
    }

    // Asks the portal without waiting on it and listens for its changes.
    void watch_desktop() {
        // Without a session bus there is no portal to ask, and the GTK theme alone decides.
        session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (session_bus == nullptr) return;
        // Subscribed before the first read is sent, so a change made while that answer is on its
        // way is not missed.
        portal_watch = g_dbus_connection_signal_subscribe(
            session_bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
            "SettingChanged", "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &Impl::on_portal_changed, this, nullptr);
        // The reply reaches `on_portal_read` from the main loop. The call does not start a portal
        // that is not running and gives up after 2000 ms; a failed read leaves `portal_scheme` as
        // it was.
        g_dbus_connection_call(session_bus, "org.freedesktop.portal.Desktop",
                               "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                               "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                               portal_read = g_cancellable_new(), &Impl::on_portal_read, this);
    }

    // A file drag from outside the page (another program, or another window): its state from
    // the first motion to the drop or the leave. The page's own drags are left to WebKit.
    struct Drag {
        // Set once the file names have arrived and `enter` was sent; until then motions are not
        // told to the page.
        bool entered = false;
        // Set by the drop, so that the names arriving next are sent as `drop` and a pending leave
        // check stays silent.
        bool dropping = false;
        bool asked = false;  // file names requested, not yet received
        int x = 0, y = 0;
    } drag;
    guint leave_check = 0;  // the pending look at whether a leave was a leave

    // The source widget is null for a drag from another program, so such a drag passes the first
    // test, while one begun in this view does not. Drags of plain text offer no `text/uri-list`
    // and are left to WebKit.
    static bool foreign_file_drag(GtkWidget* view, GdkDragContext* context) {
        if (gtk_drag_get_source_widget(context) == view) return false;
        for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
            if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list"))
                return true;
        return false;
    }

    // Turns GTK's logical coordinates into device pixels: at a scale factor of 2, (100, 40) is
    // stored as (200, 80).
    void note_position(GtkWidget* view, int x, int y) {
        const int scale = gtk_widget_get_scale_factor(view);
        drag.x = x * scale;
        drag.y = y * scale;
    }

    std::string position_json() const {
        return "{\"x\":" + std::to_string(drag.x) + ",\"y\":" + std::to_string(drag.y) + "}";
    }

    // The names arrive later, in `on_drag_data`. That handler uses `asked` to tell the answer to
    // this request from data WebKit asked for, so the flag is set before the request goes out.
    void ask_for_files(GtkWidget* view, GdkDragContext* context, guint time) {
        drag.asked = true;
        gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
    }

    // The first motion requests the names, and motions send `over` once those are in. Returning
    // TRUE claims the drag and keeps WebKit's own handler from running; FALSE lets it run.
    static gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                                   guint time, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!foreign_file_drag(view, context)) return FALSE;
        self->note_position(view, x, y);
        if (!self->drag.entered && !self->drag.asked) self->ask_for_files(view, context, time);
        if (self->drag.entered)
            self->owner->emit("drag-drop",
                              "{\"type\":\"over\",\"position\":" + self->position_json() + "}");
        // GTK expects a status for a motion that was claimed, even while the names are still
        // unknown; without one the source would not learn that a copy is accepted here.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!foreign_file_drag(view, context)) return FALSE;
        self->note_position(view, x, y);
        self->drag.dropping = true;
        // The names are requested anew for the drop, and the drag is finished in `on_drag_data`
        // when they come.
        self->ask_for_files(view, context, time);
        return TRUE;
    }

    static void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!foreign_file_drag(view, context)) return;
        // GTK leaves just before it drops: only a leave that no drop follows is told.
        if (self->leave_check) return;
        // The idle source waits until the events at hand are dealt with, so a drop that follows
        // the leave has set `dropping` by then. The stored id keeps a second check from being
        // queued and lets the destructor remove this one.
        self->leave_check = g_idle_add(
            +[](gpointer d) -> gboolean {
                auto* impl = static_cast<Impl*>(d);
                impl->leave_check = 0;
                if (impl->drag.entered && !impl->drag.dropping) {
                    impl->owner->emit("drag-drop", "{\"type\":\"leave\"}");
                    // The reset makes a returning drag ask for its names and send `enter` again.
                    impl->drag = Drag{};
                }
                return G_SOURCE_REMOVE;
            },
            self);
    }

    static void on_drag_data(GtkWidget* view, GdkDragContext* context, gint, gint,
                             GtkSelectionData* selection, guint, guint time, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Data that was not requested here passes on to WebKit untouched.
        if (!self->drag.asked || !foreign_file_drag(view, context)) return;
        // This signal has no return value to claim it with, so its emission is stopped by name
        // before WebKit's handler sees data it did not ask for.
        g_signal_stop_emission_by_name(view, "drag-data-received");
        self->drag.asked = false;
        // Builds a JSON array such as `["/tmp/a.png","/tmp/b.png"]`. A length above 1 means an
        // entry is already there and a comma is due; with no local file the array stays `[]`.
        std::string paths = "[";
        gchar** uris = gtk_selection_data_get_uris(selection);
        for (gchar** u = uris; u && *u; ++u) {
            gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
            if (!path) continue;  // not a local file
            if (paths.size() > 1) paths += ',';
            // A file name that is not UTF-8 has no JSON text; its URI (ASCII, every byte
            // escaped) names the same file without losing one.
            tl::json::write_string(paths, g_utf8_validate(path, -1, nullptr) ? path : *u);
            g_free(path);
        }
        g_strfreev(uris);
        paths += ']';
        if (self->drag.dropping) {
            self->owner->emit("drag-drop", "{\"type\":\"drop\",\"paths\":" + paths +
                                               ",\"position\":" + self->position_json() + "}");
            // Reports success without asking for deletion, so the source keeps its files. The
            // reset comes after the event, which still needs the position.
            gtk_drag_finish(context, TRUE, FALSE, time);
            self->drag = Drag{};
        } else if (!self->drag.entered) {
            // With `entered` set, names that arrive again during the same hover do not send a
            // second `enter`.
            self->drag.entered = true;
            self->owner->emit("drag-drop", "{\"type\":\"enter\",\"paths\":" + paths +
                                               ",\"position\":" + self->position_json() + "}");
        }
    }

    // "theme-changed" with "light" or "dark" whenever the window's theme changes.
    static void on_theme_setting(GObject* settings, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gboolean now = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
        // A notify can also come from a write that changed nothing, so the value is compared with
        // what the page was last told.
        if (static_cast<bool>(now) == self->dark) return;
        self->dark = now;
        self->owner->emit("theme-changed", now ? "\"dark\"" : "\"light\"");
    }

    // Ends the held requests with an error and gives back the reference `serve_ipc` took on each.
    // Called when a new load starts, when the web process ends and when the window goes: the
    // points at which the page that sent them is being left.
    void release_dropped() {
        for (auto* r : dropped) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "dropped");
            webkit_uri_scheme_request_finish_error(r, error);
            g_error_free(error);
            g_object_unref(r);
        }
        dropped.clear();
    }

    void shell_operation(const PageRequest& request, const Responder& responder) {
        GtkSettings* settings = gtk_settings_get_default();
        // There is nothing to register on this side, as `emit` calls the page's own function for
        // an event of any name. Both commands therefore just succeed.
        if (request.name == "plugin:event|listen" || request.name == "plugin:event|unlisten") {
            responder.json("null");
        } else if (request.name == "plugin:window|theme") {
            gboolean dark = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
            responder.json(dark ? "\"dark\"" : "\"light\"");
        } else if (request.name == "plugin:window|set_theme") {
            // "light" or "dark" sets the window's theme; anything else (null) hands it back to
            // the desktop.
            const bool dark = request.json_args.find("\"dark\"") != std::string::npos;
            // The quoted words are looked for in the raw argument text: `{"value":"dark"}` sets
            // dark, `{"value":"light"}` sets light, and `{"value":null}` matches neither and
            // follows the desktop. If both words occur, dark wins.
            follows_desktop = !dark && request.json_args.find("\"light\"") == std::string::npos;
            if (follows_desktop) {
                follow_desktop();
            } else {
                g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
            }
            responder.json("null");
        } else {
            responder.fail(command_not_found(request.name));
        }
    }

    // Goes through preflight, gate, body and dispatch in that order. The gate decides from the
    // headers, the path and the view, so a dropped or refused request does not get its body read
    // into memory.
    static void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        // A browser's preflight does not carry the key's value, so it is answered ahead of the
        // gate. It runs no command.
        if (method && std::string_view(method) == "OPTIONS") {
            finish(request, 204, "text/plain", text_bytes(""));
            return;
        }
        SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
        const char* key = in ? soup_message_headers_get_one(in, key_header) : nullptr;
        const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
        const char* view_uri = webkit_web_view_get_uri(self->view);
        // True for a POST from this window's view while that view shows the page's origin. A
        // request without an Origin header can pass; one with a different origin cannot.
        const bool ours = webkit_uri_scheme_request_get_web_view(request) == self->view &&
                          view_uri && on_page_origin(view_uri) &&
                          (!origin || std::string_view(origin) == page_origin) && method &&
                          std::string_view(method) == "POST";
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::string name;
        if (path) {
            // The path holds the command's name in escaped form: `/plugin%3Awindow%7Ctheme`
            // becomes `plugin:window|theme`. An invalid escape gives null, which leaves the name
            // empty for the gate to judge.
            gchar* unescaped = g_uri_unescape_string(path[0] == '/' ? path + 1 : path, nullptr);
            if (unescaped) name = unescaped;
            g_free(unescaped);
        }
        const auto decision = gate(
            self->options.grants, self->key,
            {key ? key : "", name, ours, self->options.window_label, self->options.window_label});
        if (decision.route == Route::dropped) {
            // The page gets neither an answer nor an error for now; the extra reference keeps the
            // request alive until `release_dropped`.
            self->dropped.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
            return;
        }
        // From here on a path that ends without an answer still fails the request, through the
        // Responder's shared state.
        Responder responder(std::make_unique<SchemeChannel>(request));
        if (decision.route == Route::refused) {
            responder.fail(decision.refusal);
            return;
        }
        PageRequest page_request;
        page_request.name = name;
        std::vector<std::uint8_t> body;
        bool too_large = false;
        if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
            std::uint8_t chunk[65536];
            gssize n;
            while (!too_large &&
                   (n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
                // Tested before the chunk is added, so the buffer stays within the limit: a body
                // of exactly `max_body_bytes` is accepted, and one byte more ends the reading.
                if (body.size() + static_cast<std::size_t>(n) > self->options.max_body_bytes)
                    too_large = true;
                else
                    body.insert(body.end(), chunk, chunk + n);
            }
            g_object_unref(stream);
        }
        if (too_large) {
            // The swap frees the memory right away, where `clear` would keep the capacity.
            std::vector<std::uint8_t>().swap(body);
            responder.fail(self->options.body_too_large);
            return;
        }
        read_arguments(page_request, std::move(body), in, key_header);
        if (decision.route == Route::shell) {
            self->shell_operation(page_request, responder);
        } else if (self->options.on_command) {
            // The command may answer after this function has returned, and from another thread,
            // because the channel holds the request and posts the answer to the main loop.
            self->options.on_command(std::move(page_request), responder);
        } else {
            responder.fail(command_not_found(page_request.name));
        }
    }

    // Serves the page's own files. A missing path is looked up as an empty one, and a file that is
    // not found ends the request with an error, not with a 404 status.
    static void serve(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        const EmbeddedAsset* asset = find_asset(self->options.assets, path ? path : "");
        if (asset == nullptr) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                                "The page is not part of this build.");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto bytes = asset_bytes(*asset);
        // Getting the bytes can fail as well; the text of that failure becomes the request's
        // error.
        if (!bytes) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, bytes.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // WebKit reads the stream after this function has returned, so the bytes cannot stay in a
        // local. The vector moves to the heap and belongs to the GBytes, whose free function
        // deletes it when the last reference goes.
        auto* heap = new std::vector<std::uint8_t>(std::move(*bytes));
        GBytes* gbytes = g_bytes_new_with_free_func(
            heap->data(), heap->size(),
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, heap);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        const std::string type(asset->content_type);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // The page's fetch sees only these headers, not the response's own content type.
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        // The policy is worked out for the HTML page being served, by its key, and travels as a
        // header. Other files go without one.
        if (is_html(*asset)) {
            const std::string policy =
                page_policy(self->options.assets, self->options.base_policy, asset->key);
            soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(gbytes);
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // A started load means the previous page is being left, so its held requests can end.
        if (event == WEBKIT_LOAD_STARTED) self->release_dropped();
        // WebKit also reports a finished load after a failed one, which is why `wait_loaded` looks
        // at `failed` too.
        if (event == WEBKIT_LOAD_FINISHED) self->loaded = true;
    }

    // Where a reloaded page is sent: the page last loaded, marked so that it says what happened.
    std::string reload_uri() const {
        std::string uri = page_origin + entry_path;
        const auto hash = uri.find('#');
        const std::string fragment = hash == std::string::npos ? "" : uri.substr(hash);
        if (hash != std::string::npos) uri.resize(hash);
        uri += uri.find('?') == std::string::npos ? '?' : '&';
        uri += reloaded_mark;
        return uri + fragment;
    }

    void reload_page() {
        // The next end of the process is measured against this time. `load` does not set it, so an
        // end before any reload never counts as a quick one.
        last_reload = g_get_monotonic_time();
        loaded = false;
        failed = false;
        webkit_web_view_load_uri(view, reload_uri().c_str());
    }

    // The page lives in its own process: when that ends (a crash, the system's memory limit),
    // the view would keep its last frame and answer nothing. The design lives in the back end,
    // so loading the page again loses nothing; a page that ends at once after each load is not
    // loaded for ever, and the window says so in the view's place.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // An end that was asked for through WebKit's API is not a failure of the page, so it does
        // not lead to a reload.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        self->release_dropped();
        const bool soon = self->last_reload != 0 &&
                          g_get_monotonic_time() - self->last_reload < quick_end_window_us;
        // This end is counted too, so a late one sets the count back to 1, not 0, and the quick
        // ends before it are forgotten.
        self->quick_ends = soon ? self->quick_ends + 1 : 1;
        if (self->quick_ends > max_quick_reloads) {
            std::fprintf(stderr, "Quillmere: the page stopped after each of %d reloads; it is not loaded again\n",
                         max_quick_reloads);
            self->show_stopped_notice();
            return;
        }
        std::fprintf(stderr, "Quillmere: the page's web process ended (%s); loading the page again\n",
                     reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed" : "it ran out of memory");
        self->reload_page();
    }

    void show_stopped_notice() {
        // The pointer doubles as the state: while it is set, the view is out of the window and one
        // extra reference to it is held.
        if (stopped_notice) return;
        // The window holds a single child, so the view has to leave before the notice can go in.
        // Removal drops the window's reference; the one taken here keeps the view alive until
        // `restore_view` or the destructor gives it back.
        g_object_ref(view);
        gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
        stopped_notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_valign(stopped_notice, GTK_ALIGN_CENTER);
        gtk_widget_set_halign(stopped_notice, GTK_ALIGN_CENTER);
        GtkWidget* label = gtk_label_new(stopped_text);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        GtkWidget* again = gtk_button_new_with_label("Load the page again");
        gtk_widget_set_halign(again, GTK_ALIGN_CENTER);
        g_signal_connect(again, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                             auto* impl = static_cast<Impl*>(d);
                             // Runs after the click is handled: the button goes with the notice.
                             g_idle_add(+[](gpointer p) -> gboolean {
                                 static_cast<Impl*>(p)->restore_view();
                                 return G_SOURCE_REMOVE;
                             },
                                        impl);
                         }),
                         this);
        gtk_box_pack_start(GTK_BOX(stopped_notice), label, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(stopped_notice), again, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), stopped_notice);
        gtk_widget_show_all(stopped_notice);
    }

    void restore_view() {
        // Two quick clicks can queue two calls; the second finds no notice and stops here.
        if (!stopped_notice) return;
        gtk_widget_destroy(stopped_notice);
        stopped_notice = nullptr;
        // The notice is gone by now, which makes room for the view. The window takes its own
        // reference before ours is dropped, so the view is not destroyed in between.
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        g_object_unref(view);
        gtk_widget_show(GTK_WIDGET(view));
        // Gives the page a fresh start: after the load asked for here, three automatic reloads are
        // possible again before the notice returns.
        quick_ends = 0;
        reload_page();
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                   gpointer data) {
        // Ends the wait in `wait_loaded`. Returning FALSE leaves WebKit's own handling of the
        // failure in place.
        static_cast<Impl*>(data)->failed = true;
        return FALSE;
    }

    // The schemes a link may hand to the desktop's default programs.
    static bool external_scheme(std::string_view uri) {
        // The colon is part of the comparison, so `http:` does not cover `https:`, which needs its
        // own entry. A `file:` address matches nothing and is not handed out.
        for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
            if (uri.starts_with(scheme)) return true;
        return false;
    }

    // Keeps the main frame on the app origin; links the user opens outside the page go to
    // `open_external`, everything else is refused here.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Decisions about responses are left to WebKit; the cast below is valid for these two
        // types.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        // A missing address becomes an empty target, which is not on the page's origin and is
        // therefore refused.
        const std::string_view target = uri ? uri : "";
        const bool link = webkit_navigation_action_get_navigation_type(action) ==
                          WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        const guint modifiers = webkit_navigation_action_get_modifiers(action);
        const bool control_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
        const bool meta_or_alt = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) != 0;
        // Handing out an address does not settle the decision; the caller still has to ignore the
        // navigation. The text is copied because `target` points into the request.
        const auto hand_out = [&] {
            if (self->options.open_external && external_scheme(target))
                self->options.open_external(std::string(target));
        };
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // The new window itself is refused in each case. A plain click on such a link goes to
            // the desktop, a click with just Alt or Meta does not, and Control or Shift outweighs
            // those two.
            if (link && (control_or_shift || !meta_or_alt)) hand_out();
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Leaving the page takes a link clicked with Control or Shift. A plain click or a script
        // that leads to another origin is ignored, and the page stays where it is.
        if (!on_page_origin(target)) {
            if (link && control_or_shift) hand_out();
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The target is on the page's origin, so WebKit goes on with the navigation.
        return FALSE;
    }
};

// First detaches the idle check, the theme watch and the portal calls, then takes the widgets down
// and lets go of the context last. The GTK settings and the session bus can outlive the window, so
// a watch left on them would call into a freed `Impl`.
PageWindow::~PageWindow() {
    if (!impl_) return;
    if (impl_->leave_check) g_source_remove(impl_->leave_check);
    if (impl_->theme_watch)
        g_signal_handler_disconnect(gtk_settings_get_default(), impl_->theme_watch);
    if (impl_->portal_read) {
        // The callback still runs later, but with an error, and returns before it touches `Impl`.
        // The call keeps its own reference to the cancellable, so ours can go now.
        g_cancellable_cancel(impl_->portal_read);
        g_object_unref(impl_->portal_read);
    }
    if (impl_->session_bus) {
        if (impl_->portal_watch) g_dbus_connection_signal_unsubscribe(impl_->session_bus, impl_->portal_watch);
        g_object_unref(impl_->session_bus);
    }
    // Done while the view still exists, so the held requests end before the view they came from.
    impl_->release_dropped();
    if (impl_->stopped_notice) {
        // The view is out of the window while the notice stands in its place: it goes by itself.
        gtk_widget_destroy(GTK_WIDGET(impl_->view));
        g_object_unref(impl_->view);
    }
    // Destroying the window takes its child with it, be it the view or the notice.
    if (impl_->window) gtk_widget_destroy(impl_->window);
    if (impl_->context) g_object_unref(impl_->context);
}

// Builds the window but neither shows it nor loads a page; `load` does both. `PageWindow` and
// `Impl` sit on the heap, so the raw pointers given to callbacks stay good when the returned owner
// is moved.
std::expected<std::unique_ptr<PageWindow>, std::string> open_page_window(
    PageWindowOptions options) {
    // There is no default display when `init_display` failed or was not called, and the widgets
    // made below need one.
    if (gdk_display_get_default() == nullptr)
        return std::unexpected(std::string("There is no display to open the window on."));
    std::unique_ptr<PageWindow> w(new PageWindow());
    w->impl_ = std::make_unique<PageWindow::Impl>();
    auto* impl = w->impl_.get();
    impl->options = std::move(options);

    const WebKitLaunch launch = webkit_launch(impl->options.browser_args);
    // WebKit's web and GPU processes inherit this environment when they start for the view made
    // below. Set on the main thread before any page command can run, so no other thread reads
    // the environment meanwhile.
    for (const auto& [name, value] : launch.environment)
        g_setenv(name.c_str(), value.c_str(), TRUE);

    // An empty directory leaves the storage in WebKit's default places. With `/d`, site data goes
    // to `/d` and the cache to `/d/cache`.
    if (impl->options.website_data_dir.empty()) {
        impl->context = webkit_web_context_new();
    } else {
        const std::string& dir = impl->options.website_data_dir;
        const std::string cache = dir + "/cache";
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", dir.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        G_GNUC_END_IGNORE_DEPRECATIONS
        impl->context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    webkit_web_context_register_uri_scheme(impl->context, page_scheme, &PageWindow::Impl::serve,
                                           impl, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    // The page must count as a secure context for the web features that need one, and its scheme
    // must take part in cross-origin requests. The ipc scheme gets the same two marks, so the
    // page's fetch can reach it.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
    webkit_web_context_register_uri_scheme(impl->context, ipc_scheme, &PageWindow::Impl::serve_ipc,
                                           impl, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme);

    const bool automation = impl->options.automation;
    // The context and the automation mark can be set just while the view is being made, hence the
    // plain `g_object_new` with properties.
    impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                              "is-controlled-by-automation", automation, nullptr));
    if (launch.autoplay_without_gesture)
        webkit_settings_set_media_playback_requires_user_gesture(
            webkit_web_view_get_settings(impl->view), FALSE);
    if (automation) {
        webkit_web_context_set_automation_allowed(impl->context, TRUE);
        // An automation session asks for a view to drive and is given the existing one, so it
        // works on the page in this window. The view is passed along as user data through both
        // handlers.
        g_signal_connect(
            impl->context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) {
                                     return static_cast<WebKitWebView*>(view);
                                 }),
                                 data);
            }),
            impl->view);
    }
    // Injected before any page script into the app origin's main frame only.
    const std::string script = bridge_script(
        {.endpoint = "ipc://localhost/", .key_header = key_header, .key_value = impl->key});
    // The script contains the launch key. The allow list and the top-frame setting keep it out of
    // pages of other origins and out of embedded frames.
    const char* allow[] = {"quillmere://localhost/*", nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(impl->view),
                                           user_script);
    // The content manager keeps a reference of its own.
    webkit_user_script_unref(user_script);
    const auto& o = impl->options;
    // GdkRGBA takes channels from 0 to 1: a value of 255 becomes 1.0 and 51 becomes 0.2.
    GdkRGBA background{o.background[0] / 255.0, o.background[1] / 255.0, o.background[2] / 255.0,
                       o.background[3] / 255.0};
    webkit_web_view_set_background_color(impl->view, &background);
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(&PageWindow::Impl::on_load_changed),
                     impl);
    g_signal_connect(impl->view, "load-failed", G_CALLBACK(&PageWindow::Impl::on_load_failed),
                     impl);
    g_signal_connect(impl->view, "web-process-terminated",
                     G_CALLBACK(&PageWindow::Impl::on_web_process_terminated), impl);
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(&PageWindow::Impl::on_decide_policy),
                     impl);
    g_signal_connect(impl->view, "drag-motion", G_CALLBACK(&PageWindow::Impl::on_drag_motion),
                     impl);
    g_signal_connect(impl->view, "drag-drop", G_CALLBACK(&PageWindow::Impl::on_drag_drop), impl);
    g_signal_connect(impl->view, "drag-leave", G_CALLBACK(&PageWindow::Impl::on_drag_leave), impl);
    g_signal_connect(impl->view, "drag-data-received", G_CALLBACK(&PageWindow::Impl::on_drag_data),
                     impl);

    // Set before the theme handler is connected, because that handler emits through `owner`.
    impl->owner = w.get();
    GtkSettings* gtk_settings = gtk_settings_get_default();
    // Settles the starting theme, which is then noted in `dark` before the handler is connected,
    // so this first choice sends no event. The portal's answer comes later from the main loop and
    // is told to the page if it changes the theme.
    impl->follow_desktop();
    impl->watch_desktop();
    gboolean dark = FALSE;
    g_object_get(gtk_settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    impl->dark = dark;
    impl->theme_watch = g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                                         G_CALLBACK(&PageWindow::Impl::on_theme_setting), impl);

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl->window), o.width, o.height);
    // One minimum above 0 is enough to set the hint; both values are then passed on as they are.
    if (o.min_width > 0 || o.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = o.min_width;
        geometry.min_height = o.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(impl->window), nullptr, &geometry,
                                      GDK_HINT_MIN_SIZE);
    }
    if (o.center) gtk_window_set_position(GTK_WINDOW(impl->window), GTK_WIN_POS_CENTER);
    // A new view has a floating reference, which the window takes over here; from now on the
    // window owns it.
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    return w;
}

void PageWindow::load(std::string_view path) {
    // Both marks are cleared first, so `wait_loaded` cannot take the previous page's result for
    // this one's.
    impl_->loaded = false;
    impl_->failed = false;
    gtk_widget_show_all(impl_->window);
    // Kept for later reloads, with a leading slash in either case: `index.html` becomes
    // `/index.html`. Without the slash the name would run into the host part of the address.
    impl_->entry_path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    const std::string uri = page_origin + impl_->entry_path;
    webkit_web_view_load_uri(impl_->view, uri.c_str());
}

namespace {

// Runs the default main context until `done` holds or the time runs out. Each iteration
// blocks until something happens (a timeout source wakes it at the end), so the loop runs at
// the pace of its events as the real main loop does, never sleeping between them.
template <class Done>
bool spin(Done done, int timeout_ms) {
    // The timer writes to this local, so it must be gone before the function returns. It removes
    // itself when it fires and is removed by hand otherwise; removing it after it fired would name
    // a source that no longer exists.
    bool expired = false;
    guint deadline = g_timeout_add(
        static_cast<guint>(timeout_ms),
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(deadline);
    // Asked once more, so a result that came in the same turn as the timeout still counts.
    return done();
}

}  // namespace

// Can be called away from the main thread, since the script call itself is posted. The page parses
// `json_payload`, so it has to be JSON text: a plain word needs its quotes, as in `"dark"`.
void PageWindow::emit(std::string name, std::string json_payload) {
    WebKitWebView* view = impl_->view;
    // Holds the view for the trip, so an event posted during shutdown finds it still there.
    g_object_ref(view);
    if (!g_utf8_validate(json_payload.data(), static_cast<gssize>(json_payload.size()), nullptr)) {
        // A GVariant string must be UTF-8; an event is never dropped for a stray byte.
        std::fprintf(stderr, "Quillmere: the %s event carried text that is not UTF-8\n",
                     name.c_str());
        gchar* valid = g_utf8_make_valid(json_payload.data(), static_cast<gssize>(json_payload.size()));
        json_payload = valid;
        g_free(valid);
    }
    on_main_thread([view, name = std::move(name), payload = std::move(json_payload)] {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        // The name and the payload travel as the arguments `n` and `p` and are not pasted into the
        // script, so quotes and backslashes in them need no escaping.
        g_variant_builder_add(&args, "{sv}", "n", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(payload.c_str()));
        constexpr std::string_view body =
            "if (window.__quillmereEmit) window.__quillmereEmit(n, JSON.parse(p));";
        // The event is sent once and its outcome is not looked at. A page that has not defined its
        // function by then does not get the event later.
        webkit_web_view_call_async_javascript_function(
            view, body.data(), static_cast<gssize>(body.size()), g_variant_builder_end(&args),
            nullptr, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(view);
    });
}

// Reports a missing display to the caller, where `gtk_init` would end the program. GTK takes the
// options it knows out of `argc` and `argv`, so the program's own arguments are best read
// afterwards.
bool init_display(int& argc, char**& argv) {
    return gtk_init_check(&argc, &argv) != FALSE;
}

std::expected<void, std::string> PageWindow::save_snapshot(const std::string& png_path,
                                                           int timeout_ms) {
    struct Result {
        bool done = false;
        std::string error;
        std::string path;
    };
    // The callback gets its own shared pointer through the heap. If the wait below gives up, a
    // late callback still writes to a live result.
    auto result = std::make_shared<Result>();
    result->path = png_path;
    webkit_web_view_get_snapshot(
        impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* holder = static_cast<std::shared_ptr<Result>*>(data);
            // The heap copy is deleted at once, so the returns below have nothing to clean up; `r`
            // keeps the result alive until the callback ends.
            auto r = *holder;
            delete holder;
            GError* error = nullptr;
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (!surface) {
                r->error = error ? error->message : "no snapshot";
                if (error) g_error_free(error);
            } else {
                if (cairo_surface_write_to_png(surface, r->path.c_str()) != CAIRO_STATUS_SUCCESS)
                    r->error = "the snapshot could not be written";
                cairo_surface_destroy(surface);
            }
            r->done = true;
        },
        new std::shared_ptr<Result>(result));
    // Other events, page commands among them, are handled inside this call while it waits.
    if (!spin([&] { return result->done; }, timeout_ms))
        return std::unexpected(std::string("The page did not answer in time."));
    if (!result->error.empty()) return std::unexpected(result->error);
    return {};
}

// Returns before the dialog is shown. `done` runs on the main thread with the chosen paths, or
// with an empty optional when the dialog is answered in any way but the accept button.
void PageWindow::choose_files(FileDialog dialog,
                              std::function<void(std::optional<std::vector<std::string>>)> done) {
    GtkWidget* owner = impl_->window;
    // Keeps the window object alive until the posted function has made the dialog with it as its
    // parent.
    g_object_ref(owner);
    // `mutable` lets `done` be moved out of the capture, which works because a posted function
    // runs once.
    on_main_thread([owner, dialog = std::move(dialog), done = std::move(done)]() mutable {
        const GtkFileChooserAction action =
            dialog.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* chooser = gtk_file_chooser_dialog_new(
            dialog.title.c_str(), GTK_WINDOW(owner), action, "_Cancel", GTK_RESPONSE_CANCEL,
            dialog.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        g_object_unref(owner);
        gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
        auto* files = GTK_FILE_CHOOSER(chooser);
        // Saving names a single file, so `multiple` has no effect there.
        gtk_file_chooser_set_select_multiple(files, dialog.multiple && !dialog.save);
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (dialog.save && !dialog.suggested_name.empty())
            gtk_file_chooser_set_current_name(files, dialog.suggested_name.c_str());
        for (const auto& [label, patterns] : dialog.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, label.c_str());
            for (const auto& pattern : patterns)
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            gtk_file_chooser_add_filter(files, filter);
        }
        using Done = std::function<void(std::optional<std::vector<std::string>>)>;
        // The heap copy of `done` belongs to the connection. Its destroy function deletes the copy
        // when the dialog and its handlers go, so the handler must not delete it.
        g_signal_connect_data(
            chooser, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                std::optional<std::vector<std::string>> chosen;
                if (response == GTK_RESPONSE_ACCEPT) {
                    chosen.emplace();
                    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                    // The names and the list are both ours to free: each name goes once it is
                    // copied, the list after the loop.
                    for (GSList* n = names; n; n = n->next) {
                        chosen->emplace_back(static_cast<char*>(n->data));
                        g_free(n->data);
                    }
                    g_slist_free(names);
                }
                // The dialog is gone before `done` runs, so `done` may open another one. `data` is
                // still good afterwards because GLib holds the closure while its handler is
                // running.
                gtk_widget_destroy(GTK_WIDGET(d));
                (*static_cast<Done*>(data))(std::move(chosen));
            }),
            new Done(std::move(done)), [](gpointer p, GClosure*) { delete static_cast<Done*>(p); },
            static_cast<GConnectFlags>(0));
        gtk_widget_show(chooser);
    });
}

void PageWindow::run_until_closed() {
    if (!impl_->window) return;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // TRUE keeps GTK from destroying the window. Closing it just ends the loop, so the window is
    // still there for the destructor or for another run.
    gulong handler = g_signal_connect_swapped(impl_->window, "delete-event",
                                              G_CALLBACK(+[](GMainLoop* l) -> gboolean {
                                                  g_main_loop_quit(l);
                                                  return TRUE;
                                              }),
                                              loop);
    g_main_loop_run(loop);
    // The handler holds a bare pointer to `loop`, so it is cut before the loop is released.
    g_signal_handler_disconnect(impl_->window, handler);
    g_main_loop_unref(loop);
}

// Returns the key that the page's bridge script was given, so a caller can make requests that
// carry the same one.
const std::string& PageWindow::invoke_key() const {
    return impl_->key;
}

bool PageWindow::reloading_stopped() const {
    return impl_->stopped_notice != nullptr;
}

bool PageWindow::wait_loaded(int timeout_ms) {
    // `failed` wins when both marks are set. False therefore means either a failed load or that
    // the time ran out.
    return spin([&] { return impl_->loaded || impl_->failed; }, timeout_ms) && !impl_->failed;
}

// `body` is the body of an async function, so it needs a `return` to give a value: `return 1 + 1`
// yields the text `2`. A promise it returns is awaited, within the same time limit.
std::expected<std::string, std::string> PageWindow::run_script(std::string_view body,
                                                               int timeout_ms) {
    struct Result {
        bool done = false;
        std::optional<std::string> json;
        std::string error;
    };
    // Shared with the callback, which may come after a timeout has given up on it.
    auto result = std::make_shared<Result>();
    // The length is passed along because a string view need not end in a null character.
    webkit_web_view_call_async_javascript_function(
        impl_->view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* holder = static_cast<std::shared_ptr<Result>*>(data);
            auto r = *holder;
            delete holder;
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), res, &error);
            if (value) {
                char* json = jsc_value_to_json(value, 0);
                // A value with no JSON form, such as that of a script without a `return`, gives
                // null here and is reported as the text `undefined`.
                r->json = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            } else {
                r->error = error ? error->message : "the script failed";
                if (error) g_error_free(error);
            }
            r->done = true;
        },
        new std::shared_ptr<Result>(result));
    if (!spin([&] { return result->done; }, timeout_ms))
        return std::unexpected(std::string("The page did not answer in time."));
    // A missing value marks the failure, not the error text, so an error with an empty message
    // still comes back as an error.
    if (!result->json) return std::unexpected(result->error);
    return *result->json;
}

}  // namespace tl::platform::shell
