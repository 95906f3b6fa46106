/*
 * Builds the application's shared state from the data folder and keeps its settings consistent
 * between memory and disk. Start-up runs in a fixed order, taking the folder's lock before it
 * cleans up or reads settings, then hands everything opened to one object. Each settings change
 * passes through one write routine that edits a copy, saves it, and only then replaces the record
 * in memory. Readers get copies or a freshly built view under the settings lock. Keys for the
 * user's own connections stay in the credential store; memory holds just whether each one exists.
 */
#include "app/desktop.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/provider_settings.hpp"
#include "platform/bambu_studio.hpp"
#include "projects/app_files.hpp"
#include "projects/files.hpp"
#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/temporaries.hpp"
#include "tl-base/text.hpp"

namespace quillmere::app {

namespace platform = tl::platform;
using records::Settings;
using records::SettingsView;

// Carries the finished pieces from `create` to the constructor, so that every step that can fail
// is over before a Desktop exists.
struct Desktop::Private {
    fs::path data_dir;
    // Moved on into the Desktop, so the data folder stays locked for as long as that object lives.
    platform::InstanceLock lock;
    platform::Environment env;
    std::shared_ptr<platform::Opener> opener;
    projects::ProjectStore store;
    SettingsState settings;
    std::shared_ptr<platform::CredentialStore> credentials;
    std::shared_ptr<platform::GpuSnapshotCell> gpu;
    std::shared_ptr<vintrel::AccountClient> accounts;
};

Desktop::Desktop(Private p)
    : designs(lock_order::projects, lock_order::sessions, lock_order::previews, lock_order::drafts,
              std::move(p.store)),
      credentials(std::move(p.credentials)),
      accounts(std::move(p.accounts)),
      solids(tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget)),
      gpu(std::move(p.gpu)),
      settings_(lock_order::settings, std::move(p.settings)),
      data_dir_(std::move(p.data_dir)),
      instance_lock_(std::move(p.lock)),
      env_(std::move(p.env)),
      opener_(std::move(p.opener)) {}

namespace {

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The saved path when it still names a file, else none.
std::optional<std::string> settle_bambu_path(const std::optional<std::string>& stored) {
    // The check is made against the disk at each call, so a program removed while the application
    // runs stops being reported.
    if (stored && !stored->empty() && is_file(*stored)) return stored;
    return std::nullopt;
}

// Whether the keyring holds a usable key for the connection's name; a failed read (a locked
// keyring among them) counts as none.
bool keyring_has_key(platform::CredentialStore& store, std::string_view name) {
    auto key = ai::read_byok_key(store, name);
    return key && *key;
}

// The path the desktop uses: the stored one while it still names a file.
std::optional<std::string> bambu_in_use(const SettingsState& state) {
    return settle_bambu_path(state.settings.bambu);
}

}  // namespace

// Returns the first error that stops start-up. The pieces obtained so far are locals, destroyed on
// an early return, so no half-built Desktop is left behind.
std::expected<std::shared_ptr<Desktop>, std::string> Desktop::create(DesktopOptions options) {
    // 1. The data folder.
    auto data_dir = platform::resolve_data_dir(options.env);
    if (!data_dir) return std::unexpected(data_dir.error());

    // 2. agent-work, which also makes the data folder.
    // A data folder that can't be made or used is named: the system's text alone ("Not a
    // directory") doesn't say which folder is at fault.
    const auto unusable = [&](const std::string& why) {
        // The path is converted leniently because a Linux file name may hold bytes that are not
        // valid UTF-8, and the message must still be text.
        return std::unexpected(fmt::format("The data folder \u201c{}\u201d can't be used: {}.",
                                           tl::text::from_utf8_lossy(data_dir->string()), why));
    };
    std::error_code ec;
    fs::create_directories(*data_dir / "agent-work", ec);
    if (ec) return unusable(ec.message());
    projects::confine_to_folder(*data_dir);

    // 3. The instance lock: the one start-up's migration took for this folder, or a new one.
    std::optional<platform::InstanceLock> lock;
    // A lock handed in counts only if it is for exactly this folder; for another folder a new one
    // is acquired.
    if (options.held_lock && options.held_lock->first == *data_dir) {
        lock.emplace(std::move(options.held_lock->second));
    } else {
        auto taken = platform::InstanceLock::acquire(*data_dir / "instance.lock");
        // The already-open message is returned as it stands on the next line, because the folder
        // is not at fault then; other failures get the sentence naming the folder.
        if (!taken && taken.error() != platform::already_open_message) return unusable(taken.error());
        if (!taken) return std::unexpected(taken.error());
        lock.emplace(std::move(*taken));
    }
    // Destroys what is left in the option: a moved-from lock, or one held for a different folder
    // that this run doesn't use.
    options.held_lock.reset();
    // With the lock held no export of this folder is running: every noted temporary is an
    // orphan of a killed run.
    const fs::path export_notes = *data_dir / "exports-in-progress";
    // Removal comes before this run starts noting its own temporaries in the same place, so that
    // it can only meet notes of earlier runs.
    projects::remove_orphaned_temporaries(export_notes);
    projects::note_chosen_temporaries_in(export_notes);

    // 4. The settings, with their quiet fallbacks.
    auto startup = records::choose_startup_settings(
        projects::read_settings_file(*data_dir), [&]() -> records::SettingsFileRead {
            std::error_code missing;
            fs::path older = *data_dir / std::string(records::older_settings_file_name);
            // Absent means that the lookup succeeded and found nothing. If the lookup itself
            // failed, `missing` is set and the read is tried anyway, so its error is reported
            // instead of the file passing for nonexistent.
            if (!fs::exists(older, missing) && !missing) return std::nullopt;
            auto bytes = projects::read_file_limited(older, projects::json_file_cap);
            if (!bytes)
                return std::expected<std::string, std::string>(std::unexpected(bytes.error()));
            return std::expected<std::string, std::string>(std::move(*bytes));
        });
    if (startup.warning) std::fprintf(stderr, "%s\n", startup.warning->c_str());

    // 5. The Bambu Studio path: a stored one that names no file gives way to the platform's
    // default program. Only the settings in memory change; the next settings write stores it.
    startup.settings.bambu = settle_bambu_path(startup.settings.bambu);
    if (!startup.settings.bambu) startup.settings.bambu = platform::default_bambu_studio(options.env);

    // 6. The credential store.
    auto vault = options.vault ? options.vault : std::make_shared<platform::SecretServiceVault>();
    auto credentials = std::make_shared<platform::CredentialStore>(vault);
    // The keyring is asked once per saved connection here; later views answer from this map and
    // need no keyring access.
    std::map<std::string, bool, std::less<>> byok_keys;
    for (const auto& connection : startup.settings.byok)
        byok_keys.emplace(ai::byok_credential_target(connection.name),
                          keyring_has_key(*credentials, connection.name));

    // 7. The account client, with its cache files in `vintrel` (joined, not created here).
    auto accounts = vintrel::AccountClient::create(vintrel::ServiceConfig::from_env(), "quillmere",
                                                   "1.2.0", credentials);
    if (!accounts) return std::unexpected(accounts.error().sentence());
    (*accounts)->set_cache_dir(
        *data_dir / "vintrel",
        vintrel::CacheFiles{
            // The account client gets its file operations from here: a read limited to `cap`
            // bytes, an atomic save, and folder creation when the client asks for it.
            [](const fs::path& path, std::size_t cap) { return projects::read_file_limited(path, cap); },
            [](const fs::path& path, std::string_view bytes) {
                return projects::save_file_atomically(path, bytes);
            },
            [](const fs::path& folder) { return projects::create_folders(folder); }});

    // 9. The project store.
    auto store = projects::ProjectStore::open(*data_dir / "projects");
    if (!store) return unusable(store.error());

    // 11. The rest starts empty.
    Private p{*data_dir,
              std::move(*lock),
              options.env,
              options.opener ? options.opener : std::make_shared<platform::GioOpener>(),
              std::move(*store),
              SettingsState{std::move(startup.settings), startup.set_aside_refused_file,
                            std::move(byok_keys)},
              std::move(credentials),
              std::make_shared<platform::GpuSnapshotCell>(
                  options.adapters ? options.adapters
                                   : std::make_shared<const platform::SysfsAdapters>()),
              std::move(*accounts)};
    return std::make_shared<Desktop>(std::move(p));
}

// Fails when the folder for `id` can't be given. The last member, `solids`, is left null; callers
// that need the solid cache use `assets_dir_with_solids`.
std::expected<AssetSource, std::string> Desktop::assets_dir(std::string_view id) {
    auto folder = designs.assets_folder(id);
    if (!folder) return std::unexpected(folder.error());
    return AssetSource{std::move(*folder), asset_cache, nullptr};
}

std::expected<AssetSource, std::string> Desktop::assets_dir_with_solids(std::string_view id) {
    auto handle = solids;
    auto source = assets_dir(id);
    if (!source) return source;
    source->solids = std::move(handle);
    return source;
}

// The guard is a temporary that lives to the end of the statement, so the assignment happens under
// the lock; `last_export` copies the path out in the same way.
void Desktop::note_export(fs::path path) { *last_export_.lock() = std::move(path); }

std::optional<fs::path> Desktop::last_export() { return *last_export_.lock(); }

// Answers none when the stored path no longer names a file, yet leaves the setting itself alone,
// so the path works again if the file returns.
std::optional<fs::path> Desktop::bambu_studio() {
    auto state = settings_.lock();
    auto path = bambu_in_use(*state);
    if (path) return fs::path(*path);
    return std::nullopt;
}

// ---- the settings store ----------------------------------------------------------------------

std::string byok_credential_target(std::string_view name) { return ai::byok_credential_target(name); }

records::Settings Desktop::settings_record() { return settings_.lock()->settings; }

std::unique_ptr<Mutex<SettingsState>::Guard> Desktop::try_hold_settings() { return settings_.try_lock(); }

// Everything is read under one hold of the settings lock, so the view can't mix values from before
// and after a change.
SettingsView Desktop::settings_view() {
    auto state = settings_.lock();
    const Settings& s = state->settings;
    SettingsView view;
    view.bambu = bambu_in_use(*state);
    view.model = s.model;
    view.effort = s.effort;
    view.ai = ai::active_provider(s);
    view.tier = s.tier;
    view.byok.reserve(s.byok.size());
    for (const auto& connection : s.byok) {
        // A name missing from the map counts as having no key.
        const auto known = state->byok_keys.find(byok_credential_target(connection.name));
        view.byok.push_back(
            records::ByokRow{connection, known != state->byok_keys.end() && known->second});
    }
    view.local = s.local;
    view.ams = s.ams;
    view.appearance = s.appearance;
    view.checkForUpdates = s.checkForUpdates;
    return view;
}

// `change` edits a copy and returns an error to give up, false for nothing to save, or true to
// write. In the first two cases neither the file nor the record in memory is touched.
template <class Change>
std::expected<void, std::string> Desktop::write_settings(Change change) {
    // Held from the copy to the final assignment. Without it two writers could start from the same
    // record, and the later one would undo the earlier one's change. The settings lock is released
    // during the save, so readers don't wait for the disk.
    std::lock_guard turn(settings_writes_);
    Settings copy;
    bool set_aside = false;
    {
        auto state = settings_.lock();
        copy = state->settings;
        set_aside = state->set_aside_refused;
    }
    auto changed = change(copy);
    if (!changed) return std::unexpected(changed.error());
    if (!*changed) return {};
    auto written = projects::save_settings(data_dir_, copy, set_aside, *settings_files);
    auto state = settings_.lock();
    // Stored before the result is tested, so the flag as it stands after the save is kept even
    // when the save failed.
    state->set_aside_refused = set_aside;
    if (!written) return std::unexpected(written.error());
    // Reached only after a successful save, so memory never shows a change that the file refused.
    state->settings = std::move(copy);
    return {};
}

// For changes that always write, even when the value is the same as before. The view is built
// after the write has ended, so it may already include another writer's later change.
template <class Change>
std::expected<SettingsView, std::string> Desktop::change_settings(Change change) {
    auto written = write_settings([&](Settings& s) -> std::expected<bool, std::string> {
        if (auto changed = change(s); !changed) return std::unexpected(changed.error());
        return true;
    });
    if (!written) return std::unexpected(written.error());
    return settings_view();
}

using Changed = std::expected<void, std::string>;

std::expected<SettingsView, std::string> Desktop::set_check_for_updates(bool on) {
    return change_settings([&](Settings& s) -> Changed {
        s.checkForUpdates = on;
        return {};
    });
}

// The tier is held twice, in the settings and inside the active provider when that is Vintrel.
// Both are updated together; under another provider only the general value changes.
std::expected<SettingsView, std::string> Desktop::set_tier(std::string tier) {
    return change_settings([&](Settings& s) -> Changed {
        s.tier = tier;
        if (s.ai.kind() == records::ProviderKind::Vintrel)
            s.ai.value = records::VintrelProvider{tier};
        return {};
    });
}

// Same pairing as in `set_tier`, here with the Copilot provider: model and effort are copied into
// it only while it is the active one.
std::expected<SettingsView, std::string> Desktop::set_model(std::optional<std::string> model,
                                                            std::optional<std::string> effort) {
    return change_settings([&](Settings& s) -> Changed {
        s.model = model;
        s.effort = effort;
        if (s.ai.kind() == records::ProviderKind::Copilot)
            s.ai.value = records::CopilotProvider{model, effort};
        return {};
    });
}

std::expected<SettingsView, std::string> Desktop::set_provider(records::AiProvider provider) {
    return change_settings([&](Settings& s) -> Changed {
        // For an own-key connection only the name in the request counts: the saved record replaces
        // the other fields, so activating can't alter a connection, and an unsaved name is
        // refused.
        if (auto* byok = std::get_if<records::ByokConnection>(&provider.value)) {
            auto saved = std::find_if(s.byok.begin(), s.byok.end(),
                                      [&](const records::ByokConnection& c) { return c.name == byok->name; });
            if (saved == s.byok.end()) return std::unexpected(std::string("Save the connection first."));
            *byok = *saved;
        }
        ai::apply_provider(s, std::move(provider));
        return {};
    });
}

std::expected<SettingsView, std::string> Desktop::set_ams(records::Ams ams) {
    return change_settings([&](Settings& s) -> Changed {
        s.ams = ams;
        return {};
    });
}

std::expected<SettingsView, std::string> Desktop::set_gpu_preference(records::GpuPreference gpu) {
    return change_settings([&](Settings& s) -> Changed {
        s.gpu = gpu;
        return {};
    });
}

std::expected<SettingsView, std::string> Desktop::set_bambu_path(std::optional<std::string> path) {
    return change_settings([&](Settings& s) -> Changed {
        s.bambu = path;
        return {};
    });
}

std::expected<SettingsView, std::string> Desktop::save_byok_connection(
    records::ByokConnection connection, bool activate) {
    return change_settings([&](Settings& s) -> Changed {
        const auto* in_effect = std::get_if<records::ByokConnection>(&s.ai.value);
        // The active provider holds its own copy of the connection, so editing the one in use must
        // refresh it even with `activate` false. If "a" is in use, saving "a" updates both places,
        // while saving "b" changes only the list.
        bool active = activate || (in_effect && in_effect->name == connection.name);
        bool replaced = false;
        for (auto& saved : s.byok)
            if (saved.name == connection.name) {
                // Replaced in place to keep the list's order; a new name goes to the end.
                saved = connection;
                replaced = true;
                break;
            }
        if (!replaced) s.byok.push_back(connection);
        if (active) s.ai.value = connection;
        return {};
    });
}

std::expected<SettingsView, std::string> Desktop::remove_byok_connection(std::string_view name) {
    return change_settings([&](Settings& s) -> Changed {
        std::erase_if(s.byok, [&](const records::ByokConnection& c) { return c.name == name; });
        const auto* in_effect = std::get_if<records::ByokConnection>(&s.ai.value);
        // The active provider may not name a removed connection, so it falls back to Vintrel with
        // the stored tier.
        if (in_effect && in_effect->name == name) s.ai.value = records::VintrelProvider{s.tier};
        return {};
    });
}

// Returning false for an unchanged appearance skips the disk write, which still counts as success.
std::expected<void, std::string> Desktop::store_appearance(records::Appearance appearance) {
    return write_settings([&](Settings& s) -> std::expected<bool, std::string> {
        if (s.appearance == appearance) return false;
        s.appearance = appearance;
        return true;
    });
}

// The key goes first: if the keyring refuses it, the connection is not saved either. Without
// `api_key` only the connection changes and the stored key is left as it is.
std::expected<SettingsView, std::string> Desktop::save_key_and_connection(
    records::ByokConnection connection, std::optional<std::string> api_key, bool activate) {
    std::string target = byok_credential_target(connection.name);
    if (api_key) {
        auto stored = ai::store_byok_key(*credentials, connection.name, *api_key);
        // Worked out before the next line wipes the text. A key of blanks only trims to nothing
        // and is recorded as absent.
        const bool present = !tl::text::trim(*api_key).empty();
        // Wiped ahead of the error check, so this copy of the key is cleared whether or not
        // storing succeeded.
        platform::zero_memory(api_key->data(), api_key->size());
        if (!stored) return std::unexpected(stored.error());
        settings_.lock()->byok_keys.insert_or_assign(std::move(target), present);
    } else {
        // The key kept from before: looked up, as it may have been stored before this run.
        const bool present = keyring_has_key(*credentials, connection.name);
        // The keyring was asked before this lock is taken, so settings readers don't wait for it.
        // The lock ends with the statement, because the save below takes it again.
        settings_.lock()->byok_keys.insert_or_assign(std::move(target), present);
    }
    return save_byok_connection(std::move(connection), activate);
}

// The key is removed first; if that fails the connection stays listed, so the user can still see
// it and try again.
std::expected<SettingsView, std::string> Desktop::remove_key_and_connection(std::string_view name) {
    std::string target = byok_credential_target(name);
    if (auto removed = credentials->remove(target); !removed)
        return std::unexpected(removed.error());
    settings_.lock()->byok_keys.insert_or_assign(std::move(target), false);
    return remove_byok_connection(name);
}

}  // namespace quillmere::app
