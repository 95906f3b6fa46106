/*
 * Keeps the provider choice in the settings and the BYOK keys in the platform's credential store.
 * The connection name ties the two together: byok_credential_target turns it into the entry that
 * store_byok_key writes and read_byok_key reads. apply_provider records a choice both in
 * settings.ai and in the field for its kind, and active_provider puts the two together again.
 * Parsed credential values are overwritten once they have been used.
 */
#include "ai/provider_settings.hpp"

#include <fmt/format.h>

#include "tl-base/text.hpp"

namespace quillmere::ai {

namespace platform = tl::platform;
namespace json = tl::json;

namespace {

// Overwrites every string of a parsed credential before the value is dropped.
void zero_strings(json::Value& value) {
    // A stack of pointers takes the place of recursion, so deep nesting in a stored value cannot
    // exhaust the call stack.
    std::vector<json::Value*> stack{&value};
    while (!stack.empty()) {
        json::Value* v = stack.back();
        stack.pop_back();
        if (v->is_string()) {
            platform::zero_memory(v->as_string().data(), v->as_string().size());
        } else if (v->is_array()) {
            for (auto& e : v->as_array()) stack.push_back(&e);
        } else if (v->is_object()) {
            for (auto& m : v->as_object()) {
                // The keys are overwritten as well, so members can no longer be found by name
                // afterwards; this must be the last use of the value.
                platform::zero_memory(m.key.data(), m.key.size());
                stack.push_back(&m.value);
            }
        }
    }
}

// Accepts a bare string or an object with one of three names. The order of the names decides, not
// the order in the object: with both `key` and `apiKey` present, `apiKey` is taken. A name whose
// value is not text is passed over. The result points into value.
const json::Value* key_of(const json::Value& value) {
    if (value.is_string()) return &value;
    if (!value.is_object()) return nullptr;
    for (std::string_view name : {"apiKey", "api_key", "key"})
        for (const auto& m : value.as_object())
            if (m.key == name && m.value.is_string()) return &m.value;
    return nullptr;
}

}  // namespace

// Trimming makes a name with stray spaces lead to the same entry as the name without them.
std::string byok_credential_target(std::string_view name) {
    return fmt::format("Vintrel/BYOK/{}", tl::text::trim(name));
}

std::expected<void, std::string> store_byok_key(platform::CredentialStore& store,
                                                std::string_view name, std::string_view key) {
    json::Value value = json::Value::object();
    value.add("apiKey", std::string(tl::text::trim(key)));
    auto stored = store.put(byok_credential_target(name), tl::text::trim(name), value);
    // Runs whether or not the store accepted the value, which is why the outcome is held in stored
    // and returned afterwards.
    zero_strings(value);
    return stored;
}

// An error means that the store could not be read. An empty optional means that there is no entry,
// or none with a usable key; a key of nothing but white space counts as absent.
std::expected<std::optional<platform::SecretBytes>, std::string> read_byok_key(
    platform::CredentialStore& store, std::string_view name) {
    auto value = store.get(byok_credential_target(name));
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::optional<platform::SecretBytes>();
    std::optional<platform::SecretBytes> out;
    if (const json::Value* key = key_of(**value)) {
        std::string_view text = tl::text::trim(key->as_string());
        if (!text.empty())
            out.emplace(std::as_bytes(std::span<const char>(text.data(), text.size())));
    }
    // key and text point into this value, so it may be overwritten only after out has been built.
    zero_strings(**value);
    return out;
}

void apply_provider(records::Settings& settings, records::AiProvider provider) {
    if (auto* copilot = std::get_if<records::CopilotProvider>(&provider.value)) {
        settings.model = copilot->model;
        settings.effort = copilot->effort;
    } else if (auto* byok = std::get_if<records::ByokConnection>(&provider.value)) {
        // The name identifies a connection: a saved one with the same name is replaced in its
        // place, and a new name is added at the end.
        auto saved = std::find_if(settings.byok.begin(), settings.byok.end(),
                                  [&](const records::ByokConnection& c) { return c.name == byok->name; });
        if (saved != settings.byok.end()) {
            *saved = *byok;
        } else {
            settings.byok.push_back(*byok);
        }
    } else if (auto* local = std::get_if<records::LocalConnection>(&provider.value)) {
        settings.local = *local;
    } else if (auto* vintrel = std::get_if<records::VintrelProvider>(&provider.value)) {
        settings.tier = vintrel->tier;
    }
    // Comes last because the pointers used above look into provider, which is moved from here.
    settings.ai = std::move(provider);
}

// Works on a copy of settings.ai. For Copilot the separate model and effort fields win. A BYOK
// choice takes the saved connection of the same name, so later edits to it count, and keeps its
// own copy when none is found. Other kinds come back as they stand in settings.ai.
records::AiProvider active_provider(const records::Settings& settings) {
    records::AiProvider provider = settings.ai;
    if (auto* copilot = std::get_if<records::CopilotProvider>(&provider.value)) {
        copilot->model = settings.model;
        copilot->effort = settings.effort;
    } else if (auto* byok = std::get_if<records::ByokConnection>(&provider.value)) {
        for (const auto& saved : settings.byok)
            if (saved.name == byok->name) {
                *byok = saved;
                break;
            }
    }
    return provider;
}

std::vector<records::ByokRow> byok_connection_views(
    const std::vector<records::ByokConnection>& connections, platform::CredentialStore& store) {
    std::vector<records::ByokRow> rows;
    rows.reserve(connections.size());
    for (const auto& connection : connections) {
        auto key = read_byok_key(store, connection.name);
        // A key that cannot be read shows as missing, so one failing entry does not cost the
        // caller the whole list.
        rows.push_back(records::ByokRow{connection, key && *key});
    }
    return rows;
}

}  // namespace quillmere::ai
