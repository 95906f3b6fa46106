// The credential vault on the Secret Service, through libsecret.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credentials.hpp"

namespace tl::platform {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"com.quillmere.desktop.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemsFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemsFree>;

// libsecret's own words for a desktop without a Secret Service ("Could not connect: No such
// file or directory", "The name org.freedesktop.secrets was not provided by any .service
// files") say nothing a user can act on.
constexpr const char* no_keyring =
    "no system keyring is running. Start your desktop's keyring (such as GNOME Keyring or "
    "KWallet) and try again.";

// Whether the failure is the Secret Service's absence: no session bus to reach it on, or no
// program on the bus that answers for it.
bool keyring_missing(const GError* error) {
    if (!error || error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FAILED: return true;
        default: return false;
    }
}

std::string take_message(GError* error, const char* fallback) {
    std::unique_ptr<GError, GErrorFree> owned(error);
    if (keyring_missing(owned.get())) return no_keyring;
    return owned && owned->message ? owned->message : fallback;
}


// D-Bus carries UTF-8 text without NUL characters; anything else would reach the keyring
// changed (cut at the NUL) or not at all.
[[nodiscard]] std::expected<void, std::string> check_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::unexpected(std::string("the name holds characters the keyring can't keep"));
    return {};
}

// Failing to connect means there is no session bus, or nothing on it to open a session with.
std::expected<ServicePtr, std::string> connect() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return std::unexpected(std::string(no_keyring));
    }
    return ServicePtr(service);
}

HashPtr attributes(std::string_view target) {
    HashPtr attrs(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(attrs.get(), const_cast<char*>("target"),
                        g_strndup(target.data(), target.size()));
    return attrs;
}

// Every item of the target, without unlocking anything; with the secrets of unlocked items
// when `load` is set.
std::expected<ItemsPtr, std::string> search(SecretService* service, std::string_view target,
                                            bool load) {
    auto attrs = attributes(target);
    GError* error = nullptr;
    auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList* items =
        secret_service_search_sync(service, schema(), attrs.get(), flags, nullptr, &error);
    if (error) return std::unexpected(take_message(error, "the keyring could not be searched"));
    return ItemsPtr(items);
}

std::string attribute(SecretItem* item, const char* name) {
    HashPtr attrs(secret_item_get_attributes(item));
    auto* value = static_cast<const char*>(g_hash_table_lookup(attrs.get(), name));
    return value ? value : "";
}

}  // namespace

std::expected<std::optional<CredentialEntry>, std::string> SecretServiceVault::read(
    std::string_view target) {
    if (auto ok = check_text(target); !ok) return std::unexpected(ok.error());
    // Without a keyring nothing was ever stored in one: its entries are missing, not unreadable.
    auto service = connect();
    if (!service) return std::optional<CredentialEntry>();
    auto items = search(service->get(), target, true);
    if (!items && items.error() == no_keyring) return std::optional<CredentialEntry>();
    if (!items) return std::unexpected(items.error());
    // Two items of one target exist only when a write could not tidy up; the newer one holds.
    SecretItem* newest = nullptr;
    for (GList* l = items->get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (!newest || secret_item_get_modified(item) >= secret_item_get_modified(newest))
            newest = item;
    }
    if (!newest) return std::optional<CredentialEntry>();
    // The search loads the secrets of unlocked items only, so a missing secret is a locked one
    // (the item's own locked flag may not have caught up with its collection yet).
    SecretValue* value = secret_item_get_locked(newest) ? nullptr : secret_item_get_secret(newest);
    if (!value) return std::unexpected(std::string("the keyring that holds it is locked"));
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    CredentialEntry entry{attribute(newest, "user"),
                          SecretBytes({reinterpret_cast<const std::byte*>(data), length})};
    // The library's own copy is its to clear.
    secret_value_unref(value);
    return std::optional<CredentialEntry>(std::move(entry));
}

std::expected<void, std::string> SecretServiceVault::write(std::string_view target,
                                                           std::string_view user_name,
                                                           std::span<const std::byte> secret) {
    if (auto ok = check_text(target); !ok) return std::unexpected(ok.error());
    if (auto ok = check_text(user_name); !ok) return std::unexpected(ok.error());
    auto service = connect();
    if (!service) return std::unexpected(service.error());

    // Storing into a locked collection would ask the user to unlock it; refuse instead.
    GError* error = nullptr;
    std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
        service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return std::unexpected(take_message(error, "the default keyring is unavailable"));
    if (!collection) return std::unexpected(std::string("there is no default keyring"));
    if (secret_collection_get_locked(collection.get()))
        return std::unexpected(std::string("the default keyring is locked"));

    auto attrs = attributes(target);
    g_hash_table_insert(attrs.get(), const_cast<char*>("user"),
                        g_strndup(user_name.data(), user_name.size()));
    std::string label = "Quillmere: " + std::string(target);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/json");
    gboolean stored =
        secret_service_store_sync(service->get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) return std::unexpected(take_message(error, "the keyring refused the entry"));

    // The new item replaced one of the same target and user; others of the target go now.
    auto items = search(service->get(), target, false);
    if (!items) return {};
    std::string user(user_name);
    for (GList* l = items->get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (attribute(item, "user") == user) continue;
        if (!secret_item_delete_sync(item, nullptr, &error)) g_clear_error(&error);
    }
    return {};
}

std::expected<void, std::string> SecretServiceVault::remove(std::string_view target) {
    if (auto ok = check_text(target); !ok) return std::unexpected(ok.error());
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items = search(service->get(), target, false);
    if (!items) return std::unexpected(items.error());
    for (GList* l = items->get(); l; l = l->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error))
            return std::unexpected(take_message(error, "the keyring refused to remove it"));
    }
    return {};
}

}  // namespace tl::platform
