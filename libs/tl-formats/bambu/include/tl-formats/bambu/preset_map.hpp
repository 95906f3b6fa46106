// The ordered key-to-value map that preset files are read into and merged in.
//
// Presets hold hundreds of keys and are merged key by key, so the map keeps its members in a
// vector (their order) with a hash index beside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tl-base/json.hpp"

namespace tl::formats::bambu {

class PresetMap {
  public:
    using Entry = std::pair<std::string, tl::json::Value>;

    // ---- building ----------------------------------------------------------------------------
    // A key already present takes the new value and keeps its place; a new key is appended.
    void set(std::string key, tl::json::Value value);
    // Takes the key out and moves the last key into the freed place (so the order changes).
    // Nothing happens when the key is absent.
    void remove(std::string_view key);

    // ---- reading -----------------------------------------------------------------------------
    // The value under the key, or null when there is none.
    const tl::json::Value* find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The members in their order.
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // The members of a JSON object in document order; a repeated key takes the later value.
    static PresetMap from_object(tl::json::Object object);

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace tl::formats::bambu
