#include "platform/shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

namespace tl::platform::shell {

namespace {

constexpr const char* page_scheme = "quillmere";
constexpr const char* page_origin = "quillmere://localhost";

}  // namespace

struct PageWindow::Impl {
    PageWindowOptions options;
    WebKitWebContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
    bool failed = false;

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
        if (!bytes) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, bytes.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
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
        if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(data)->loaded = true;
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                   gpointer data) {
        static_cast<Impl*>(data)->failed = true;
        return FALSE;
    }

    // Keeps the main frame on the app origin; everything else is refused here.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        const std::string_view target = uri ? uri : "";
        const std::string_view origin = page_origin;
        const bool same_origin = target.starts_with(origin) &&
                                 (target.size() == origin.size() || target[origin.size()] == '/' ||
                                  target[origin.size()] == '?' || target[origin.size()] == '#');
        if (!same_origin) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
};

PageWindow::~PageWindow() {
    if (!impl_) return;
    if (impl_->window) gtk_widget_destroy(impl_->window);
    if (impl_->context) g_object_unref(impl_->context);
}

std::expected<std::unique_ptr<PageWindow>, std::string> open_page_window(
    PageWindowOptions options) {
    if (gdk_display_get_default() == nullptr)
        return std::unexpected(std::string("There is no display to open the window on."));
    std::unique_ptr<PageWindow> w(new PageWindow());
    w->impl_ = std::make_unique<PageWindow::Impl>();
    auto* impl = w->impl_.get();
    impl->options = std::move(options);

    impl->context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(impl->context, page_scheme, &PageWindow::Impl::serve,
                                           impl, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);

    impl->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(impl->context));
    const auto& o = impl->options;
    GdkRGBA background{o.background[0] / 255.0, o.background[1] / 255.0, o.background[2] / 255.0,
                       o.background[3] / 255.0};
    webkit_web_view_set_background_color(impl->view, &background);
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(&PageWindow::Impl::on_load_changed),
                     impl);
    g_signal_connect(impl->view, "load-failed", G_CALLBACK(&PageWindow::Impl::on_load_failed),
                     impl);
    g_signal_connect(impl->view, "decide-policy", G_CALLBACK(&PageWindow::Impl::on_decide_policy),
                     impl);

    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->window), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl->window), o.width, o.height);
    if (o.min_width > 0 || o.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = o.min_width;
        geometry.min_height = o.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(impl->window), nullptr, &geometry,
                                      GDK_HINT_MIN_SIZE);
    }
    if (o.center) gtk_window_set_position(GTK_WINDOW(impl->window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    return w;
}

void PageWindow::load(std::string_view path) {
    impl_->loaded = false;
    impl_->failed = false;
    gtk_widget_show_all(impl_->window);
    std::string uri = page_origin;
    if (!path.starts_with('/')) uri += '/';
    uri += path;
    webkit_web_view_load_uri(impl_->view, uri.c_str());
}

namespace {

// Spins the default main context until `done` holds or the time runs out.
template <class Done>
bool spin(Done done, int timeout_ms) {
    const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!done()) g_usleep(1000);
    }
    return true;
}

}  // namespace

bool PageWindow::wait_loaded(int timeout_ms) {
    return spin([&] { return impl_->loaded || impl_->failed; }, timeout_ms) && !impl_->failed;
}

std::expected<std::string, std::string> PageWindow::run_script(std::string_view body,
                                                               int timeout_ms) {
    struct Result {
        bool done = false;
        std::optional<std::string> json;
        std::string error;
    };
    // Shared with the callback, which may come after a timeout has given up on it.
    auto result = std::make_shared<Result>();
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
    if (!result->json) return std::unexpected(result->error);
    return *result->json;
}

}  // namespace tl::platform::shell
