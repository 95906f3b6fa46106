// Work handed to a GLib main loop's thread from any thread.
#pragma once

#include <glib.h>

#include <functional>

namespace tl::platform::shell {

// Runs `fn` in a later turn of `context`'s loop (nullptr: the default one), after what was posted
// there before it; never at once, also when called on the loop's own thread. Always through a
// source: `g_main_context_invoke` runs the function at once on any thread that can acquire the
// context, which a worker thread can whenever the loop's thread is between iterations, and GTK
// must never be called there.
inline void post(GMainContext* context, std::function<void()> fn) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(source, context);
    g_source_unref(source);
}

}  // namespace tl::platform::shell
