/*
 * Keeps settings in a dense list of key and value entries, with an index from each key to its
 * place in that list. Setting, finding and removing go through the index, so entries and index
 * must change together. Removal doesn't preserve entry order.
 */
#include "tl-formats/bambu/preset_map.hpp"

namespace tl::formats::bambu {

void PresetMap::set(std::string key, tl::json::Value value) {
    if (auto it = index_.find(key); it != index_.end()) {
        entries_[it->second].second = std::move(value);
        return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

void PresetMap::remove(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    std::size_t place = it->second;
    index_.erase(it);
    std::size_t last = entries_.size() - 1;
    if (place != last) {
        // The last entry fills the gap: removing place 1 of 4 moves entry 3 there, so its index
        // must follow from 3 to 1.
        entries_[place] = std::move(entries_[last]);
        index_.find(entries_[place].first)->second = place;
    }
    entries_.pop_back();
}

const tl::json::Value* PresetMap::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

PresetMap PresetMap::from_object(tl::json::Object object) {
    PresetMap map;
    map.entries_.reserve(object.size());
    map.index_.reserve(object.size());
    for (auto& member : object) map.set(std::move(member.key), std::move(member.value));
    return map;
}

}  // namespace tl::formats::bambu
