// The shared state behind every copy of one BambuInstallation.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tl-formats/bambu/install.hpp"
#include "tl-formats/bambu/presets.hpp"

namespace tl::formats::bambu {

// Keys presets by kind and name, and holds the data of one installation along with two
// mutex-guarded caches of shared, immutable values under that key.
struct PresetKey {
    PresetKind kind;
    std::string name;
    friend bool operator==(const PresetKey&, const PresetKey&) = default;
};
struct PresetKeyHash {
    std::size_t operator()(const PresetKey& key) const {
        return std::hash<std::string>{}(key.name) * 31 + static_cast<std::size_t>(key.kind);
    }
};

template <class T>
struct PresetCache {
    // Held for a single find or store, not across both, so two threads may miss on the same key
    // and both build the value; the later store wins.
    std::mutex mutex;
    std::unordered_map<PresetKey, std::shared_ptr<const T>, PresetKeyHash> map;

    std::shared_ptr<const T> find(const PresetKey& key) {
        std::lock_guard lock(mutex);
        auto it = map.find(key);
        // The result shares ownership, so it outlives the lock and a later store that replaces the
        // entry.
        return it == map.end() ? nullptr : it->second;
    }
    void store(const PresetKey& key, std::shared_ptr<const T> value) {
        std::lock_guard lock(mutex);
        map.insert_or_assign(key, std::move(value));
    }
};

struct BambuInstallation::Data {
    fs::path folder;
    BambuVersion version;
    fs::path profiles_folder;
    std::shared_ptr<const Files> files;
    std::unordered_map<PresetKey, fs::path, PresetKeyHash> preset_index;
    std::vector<PresetKey> index_order;
    PresetCache<PresetMap> merged;
    PresetCache<PresetSummary> summaries;
};

}  // namespace tl::formats::bambu
