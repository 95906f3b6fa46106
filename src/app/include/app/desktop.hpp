// `Desktop`: the one shared state every page command and background task reaches, built once
// by start-up and never replaced. Each member has its own lock, held for short sections that
// never wait (the store lock alone is also held across the store's writes, below). A lock
// found poisoned throws `tl::runtime::PoisonedLock`, an internal fault.
//
// The lock order, outer first; a thread holding one of these locks takes only locks further
// down the list:
//
//   1. `projects`        the project store, its kept documents and its edit slot's cell
//   2. `sessions`        the table of design session records (app/sessions.hpp), held by
//                        `OpenDesigns`
//   3. `previews`        one record's previews (each record its own)
//   4. `drafts`          one record's AI draft (each record its own)
//   5. `settings`        settings.json as loaded, and its writes
//   6. `inspected_import` the inspected file waiting for its import
//   7. `last_export`     the last export's path
//
// A record's locks are never taken with the table's held: the table hands out the record and
// lets go first.
//
// `lock_order` below gives each its rank; builds that run tests check the order at every lock.
//
// Outside the order: `change_lock` (below), the settings writers' turn (held across the write
// of settings.json, taken before `settings` and with no lock of the list held), the edit
// slot's own small lock (taken last, under
// any of these), a record's analyses lock (taken last and alone, never while an analysis
// runs), a record's ghost-run locks (a design's turn never with one of these held; the
// token's small lock taken last, by the record's close) and the solid cache's.
// No lock of this list is held across disk I/O that an inline command could wait on: the
// store lock is the one held across writes, and no inline command takes it; the commands that
// read the designs from the disk under it are tasks whose reads run on the blocking pool (see
// src/app/README.md, "Where inline commands get their data").
//
// `change_lock` is the one exception: an asynchronous lock held for the whole run of every
// command that writes the settings, a credential or the set of designs (so it is held across
// the blocking jobs of those commands); the update installer only tries it. It is never held
// across a network wait: the maker-account sign-in and sign-out take it only for the stored
// account's write or delete.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/engine.hpp"
#include "app/call.hpp"
#include "app/drafts.hpp"
#include "app/edit_gate.hpp"
#include "app/open_designs.hpp"
#include "app/sessions.hpp"
#include "bambu/cache.hpp"
#include "geometry/asset_source.hpp"
#include "imports/reading.hpp"
#include "platform/credentials.hpp"
#include "platform/data_dir.hpp"
#include "platform/desktop.hpp"
#include "platform/gpu.hpp"
#include "platform/instance_lock.hpp"
#include "projects/opening.hpp"
#include "projects/store.hpp"
#include "records/settings.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-runtime/sync.hpp"
#include "tl-runtime/wait.hpp"
#include "vintrel/account_client.hpp"

namespace quillmere::app {

namespace fs = std::filesystem;
using tl::runtime::Mutex;

// The settings record with the start-up flag that a refused settings.json is set aside before
// the first write over it.
struct SettingsState {
    records::Settings settings;
    bool set_aside_refused = false;
    // Whether the keyring holds a usable API key, by credential target (`byok_credential_target`
    // of a connection's name): read for the saved connections at start-up and kept by the
    // commands that store and remove keys, so the settings view never waits on the keyring.
    // A target not listed has no key as far as this run knows.
    std::map<std::string, bool, std::less<>> byok_keys;
};

// The decoded assets behind the asset loader of model builds, shared by every design.
using AssetCache = geometry::AssetCache;

// What `Desktop::create` needs from its surroundings, so that tests can swap each.
struct DesktopOptions {
    tl::platform::Environment env = tl::platform::process_environment();
    std::shared_ptr<tl::platform::CredentialVault> vault = nullptr;  // none: the Secret Service
    std::shared_ptr<tl::platform::Opener> opener = nullptr;          // none: GIO's handlers
    std::shared_ptr<const tl::platform::GraphicsAdapters> adapters = nullptr;  // none: sysfs
    // The lock start-up's migration already took on this data folder's instance.lock.
    std::optional<std::pair<fs::path, tl::platform::InstanceLock>> held_lock;
};

struct AssetSource {
    fs::path folder;
    std::shared_ptr<AssetCache> cache;
    std::shared_ptr<tl::kernel::EngineCache> solids;  // only from assets_dir_with_solids
};

namespace lock_order {
inline constexpr tl::runtime::LockRank projects{1, "projects"};
inline constexpr tl::runtime::LockRank sessions{2, "sessions"};
inline constexpr tl::runtime::LockRank previews{3, "previews"};
inline constexpr tl::runtime::LockRank drafts{4, "drafts"};
inline constexpr tl::runtime::LockRank settings{5, "settings"};
inline constexpr tl::runtime::LockRank inspected_import{6, "inspected_import"};
inline constexpr tl::runtime::LockRank last_export{7, "last_export"};
}  // namespace lock_order

class Desktop {
  public:
    // The steps of start-up in order: the data folder, `agent-work`, the instance lock, the
    // settings (settings.json, else tools.json, else the defaults), the Bambu Studio path, the
    // credential store, the project store, and the empty tables. The first failure is the
    // answer; what was made before it (the lock included) is released.
    static std::expected<std::shared_ptr<Desktop>, std::string> create(DesktopOptions options);

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const fs::path& data_dir() const { return data_dir_; }
    tl::platform::Opener& opener() const { return *opener_; }
    const tl::platform::Environment& env() const { return env_; }

    // ---- members ---------------------------------------------------------------------------
    // The designs on disk, their kept documents, each design's session
    // record (previews, ghost runs, draft, print analyses); the one owner of the store lock.
    OpenDesigns designs;
    // The system calls settings.json is written through; tests replace them.
    const projects::FileLayer* settings_files = &projects::real_files();
    std::shared_ptr<tl::platform::CredentialStore> credentials;
    // The one client of the maker's hosted services, over the same credential store.
    std::shared_ptr<vintrel::AccountClient> accounts;
    // The AI engine: the Copilot runtime, its sign-in status and model list, and the one
    // sign-in slot of the GitHub and the maker-account sign-ins.
    std::shared_ptr<ai::Engine> engine = std::make_shared<ai::Engine>();
    std::shared_ptr<tl::kernel::EngineCache> solids;
    std::shared_ptr<AssetCache> asset_cache = std::make_shared<AssetCache>();
    // The AI turns' drafts, kept in the designs' records.
    Drafts drafts{designs};
    // The one edit at a time.
    EditGate edit_gate{designs};
    // The file `inspect_import` read last, kept for the import that usually follows; taken
    // out, put back or cleared under its lock, never held across a wait or a file operation.
    Mutex<std::optional<imports::LoadedImport>> inspected_import{lock_order::inspected_import};
    tl::runtime::Semaphore change_lock{1};
    // The run's graphics adapters, taken once (normally as the window is made).
    std::shared_ptr<tl::platform::GpuSnapshotCell> gpu;
    // The Bambu Studio installation and what was read from it; tasks take a copy of the handle.
    bambu::BambuCacheHandle bambu = std::make_shared<bambu::BambuCache>();

    // ---- the open designs' helpers ---------------------------------------------------------

    std::expected<AssetSource, std::string> assets_dir(std::string_view id);
    std::expected<AssetSource, std::string> assets_dir_with_solids(std::string_view id);
    // The stored Bambu Studio path when it names an existing file, else the platform's default
    // found at start-up when that still does.
    std::optional<fs::path> bambu_studio();
    // The path of the last export, shown by `show_export`; none before the first.
    void note_export(fs::path path);
    std::optional<fs::path> last_export();

    // ---- the settings store ----------------------------------------------------------------
    // Each change copies the record, changes the copy, writes settings.json under the settings
    // lock and keeps the copy only when the write succeeded; then answers the view.

    records::SettingsView settings_view();
    // The settings as they stand, copied under their lock.
    records::Settings settings_record();
    // The settings lock when it is free, which holds off every settings write while it is
    // kept; none when it is taken. The update's installation keeps it across the install.
    [[nodiscard]] std::unique_ptr<Mutex<SettingsState>::Guard> try_hold_settings();
    std::expected<records::SettingsView, std::string> set_check_for_updates(bool on);
    std::expected<records::SettingsView, std::string> set_tier(std::string tier);
    std::expected<records::SettingsView, std::string> set_model(std::optional<std::string> model,
                                                                std::optional<std::string> effort);
    // A checked choice becomes the engine in use and its options are remembered; a connection
    // is taken whole from the saved one of the same name ("Save the connection first." when
    // there is none).
    std::expected<records::SettingsView, std::string> set_provider(records::AiProvider provider);
    std::expected<records::SettingsView, std::string> set_ams(records::Ams ams);
    std::expected<records::SettingsView, std::string> set_gpu_preference(
        records::GpuPreference gpu);
    std::expected<records::SettingsView, std::string> set_bambu_path(
        std::optional<std::string> path);
    std::expected<records::SettingsView, std::string> save_byok_connection(
        records::ByokConnection connection, bool activate);
    std::expected<records::SettingsView, std::string> remove_byok_connection(std::string_view name);
    // Writes nothing when the appearance is already the stored one.
    [[nodiscard]] std::expected<void, std::string> store_appearance(records::Appearance appearance);

    // A bring-your-own-key connection with its API key: the key is stored first (the earlier
    // one is not read); when the settings write then fails, the new key stays stored and the
    // write's sentence is the answer. Saved without a key, the connection's earlier key is
    // looked up in the keyring. Reaches the keyring: never on the window's thread.
    std::expected<records::SettingsView, std::string> save_key_and_connection(
        records::ByokConnection connection, std::optional<std::string> api_key, bool activate);
    // The connection's key is removed first; when the settings write then fails, the
    // connection stays listed without its key. Reaches the keyring: never on the window's
    // thread.
    std::expected<records::SettingsView, std::string> remove_key_and_connection(
        std::string_view name);

    struct Private;
    explicit Desktop(Private);

  private:
    Mutex<SettingsState> settings_;
    Mutex<std::optional<fs::path>> last_export_{lock_order::last_export};
    template <class Change>
    std::expected<records::SettingsView, std::string> change_settings(Change change);
    // The one writer of settings.json: `change` answers whether there is anything to write.
    template <class Change>
    [[nodiscard]] std::expected<void, std::string> write_settings(Change change);
    // Settings writers take turns here and hold `settings` only to copy and to publish, so
    // that the quick commands reading the settings never wait for settings.json's fsync.
    std::mutex settings_writes_;

    fs::path data_dir_;
    tl::platform::InstanceLock instance_lock_;
    tl::platform::Environment env_;
    std::shared_ptr<tl::platform::Opener> opener_;
};

// The credential target of a bring-your-own-key connection: "Vintrel/BYOK/" and the name
// trimmed.
std::string byok_credential_target(std::string_view name);

}  // namespace quillmere::app
