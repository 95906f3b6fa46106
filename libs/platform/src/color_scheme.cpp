// The light-or-dark preference from the desktop portal.
#include <gio/gio.h>

#include <memory>

#include "platform/desktop.hpp"

namespace tl::platform {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
// Limits each call, not the whole query: current() may make two, so a portal that never answers
// can hold it for about two seconds.
constexpr int read_timeout_ms = 1000;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The portal's value: 1 prefers dark, 2 prefers light, anything else no preference. Older
// portals wrap it in one more variant.
ColorScheme from_value(GVariant* value) {
    // Takes a reference of its own, so the caller's value stays valid while the loop below
    // replaces `inner`.
    VariantPtr inner(g_variant_ref(value));
    // Unwraps however many layers there are: <<uint32 1>> and <uint32 1> both end at 1 and give
    // PreferDark. The type check that follows is needed because reading a uint32 out of another
    // type is an error in GLib.
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
        inner.reset(g_variant_get_variant(inner.get()));
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return ColorScheme::NoPreference;
    switch (g_variant_get_uint32(inner.get())) {
        case 1:
            return ColorScheme::PreferDark;
        case 2:
            return ColorScheme::PreferLight;
        default:
            return ColorScheme::NoPreference;
    }
}

// Calls one of the portal's read methods and waits for the reply. The error argument is null, so a
// missing portal, an unknown method, a timeout or a reply not of type (v) all come back as a null
// pointer.
VariantPtr read_setting(GDBusConnection* bus, const char* method) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, portal_name, portal_path, settings_interface, method,
        g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, read_timeout_ms, nullptr, nullptr);
    return VariantPtr(reply);
}

// Passes the portal's change signals to one listener for as long as it lives. The subscription
// holds `this` as its user data, so the object must not move; watch() hands it out behind a
// unique_ptr.
class PortalWatch final : public ColorSchemeSource::Watch {
  public:
    PortalWatch(GDBusConnection* bus, ColorSchemeSource::Listener listener)
        : bus_(bus), listener_(std::move(listener)) {
        // `appearance` is matched against the signal's first argument, so changes in other
        // settings namespaces are filtered out before `changed` runs.
        id_ = g_dbus_connection_signal_subscribe(
            bus_.get(), portal_name, settings_interface, "SettingChanged", portal_path, appearance,
            G_DBUS_SIGNAL_FLAGS_NONE, &PortalWatch::changed, this, nullptr);
    }
    // Runs before the members are destroyed, so the connection is still referenced while the
    // subscription is removed.
    ~PortalWatch() override { g_dbus_connection_signal_unsubscribe(bus_.get(), id_); }

  private:
    static void changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer self) {
        // Extracting with a format that doesn't match the value's type is an error in GLib, so
        // signals of another shape are dropped first.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char* ns = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        // "&s" lends pointers into `parameters`, which must not be freed; "v" gives a new
        // reference, which `owned` releases on every return.
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        VariantPtr owned(value);
        if (g_strcmp0(ns, appearance) != 0 || g_strcmp0(key, "color-scheme") != 0) return;
        static_cast<PortalWatch*>(self)->listener_(from_value(value));
    }

    std::unique_ptr<GDBusConnection, ObjectUnref> bus_;
    ColorSchemeSource::Listener listener_;
    guint id_ = 0;
};

// Stands in when there is no session bus, so that watch() answers a non-null watch whose listener
// is simply not called.
class NoWatch final : public ColorSchemeSource::Watch {};

}  // namespace

ColorScheme PortalColorScheme::current() {
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return ColorScheme::NoPreference;
    // "Read" is the fallback for portals without "ReadOne". Its extra variant layer needs no
    // handling here, since from_value unwraps any depth.
    auto reply = read_setting(bus.get(), "ReadOne");
    if (!reply) reply = read_setting(bus.get(), "Read");
    if (!reply) return ColorScheme::NoPreference;
    VariantPtr value(g_variant_get_child_value(reply.get(), 0));
    return from_value(value.get());
}

// The reference from g_bus_get_sync passes to the PortalWatch, which releases it. The listener
// hears of later changes only; the present value comes from current().
std::unique_ptr<ColorSchemeSource::Watch> PortalColorScheme::watch(Listener listener) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::make_unique<NoWatch>();
    return std::make_unique<PortalWatch>(bus, std::move(listener));
}

// ---- FixedColorScheme ----------------------------------------------------------------------

namespace {
// Runs the given function once on destruction; FixedColorScheme uses it to take the listener off
// its list.
class FixedWatch final : public ColorSchemeSource::Watch {
  public:
    FixedWatch(std::function<void()> end) : end_(std::move(end)) {}
    ~FixedWatch() override { end_(); }

  private:
    std::function<void()> end_;
};
}  // namespace

ColorScheme FixedColorScheme::current() {
    std::lock_guard lock(mutex_);
    return scheme_;
}

std::unique_ptr<ColorSchemeSource::Watch> FixedColorScheme::watch(Listener listener) {
    std::lock_guard lock(shared_->mutex);
    int id = shared_->next++;
    shared_->listeners.emplace_back(id, std::move(listener));
    // Captures the shared state and the id rather than `this`, so ending the watch doesn't touch
    // the FixedColorScheme object. Ids come from a counter, so the erase removes just this watch's
    // listener.
    return std::make_unique<FixedWatch>([shared = shared_, id] {
        std::lock_guard lock(shared->mutex);
        std::erase_if(shared->listeners, [id](const auto& l) { return l.first == id; });
    });
}

// Stores the scheme before telling anyone, so a listener that asks current() gets the new value.
// The two mutexes are taken one after the other and not nested.
void FixedColorScheme::set(ColorScheme scheme) {
    {
        std::lock_guard lock(mutex_);
        scheme_ = scheme;
    }
    // Listeners are copied under the lock and called without it: one that starts or ends a watch
    // takes the same mutex and would otherwise deadlock. The round goes to those registered when
    // the copy was made.
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& [id, l] : shared_->listeners) listeners.push_back(l);
    }
    for (auto& l : listeners) l(scheme);
}

}  // namespace tl::platform
