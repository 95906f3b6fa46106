// Entries under keys, kept in the order of their last use, with a cost each: the store behind
// the program's least-recently-used caches. What to evict, and when, is the owner's rule.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tl {

// Every operation is O(1) (expected, for the hash lookups). Not synchronised: the owner guards
// it, and drops the values it takes out after letting go of its lock.
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class LruCache {
  public:
    // A use: a hit becomes the most recent entry. Null when the key is absent.
    Value* use(const Key& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->value;
    }
    // A peek: nothing moves.
    const Value* peek(const Key& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->value;
    }
    bool contains(const Key& key) const { return index_.contains(key); }

    // Stores `value` at `cost` as the most recent entry. The value it replaces, if any, is
    // handed back.
    std::optional<Value> put(const Key& key, Value value, std::uint64_t cost) {
        std::optional<Value> replaced;
        if (auto found = index_.find(key); found != index_.end()) {
            cost_ -= found->second->cost;
            replaced = std::move(found->second->value);
            order_.erase(found->second);
            index_.erase(found);
        }
        order_.push_front(Node{key, std::move(value), cost});
        index_.emplace(key, order_.begin());
        cost_ += cost;
        return replaced;
    }
    // Takes out the least recently used entry and hands back its value; empty when the cache
    // is.
    std::optional<Value> take_oldest() {
        if (order_.empty()) return std::nullopt;
        Node& oldest = order_.back();
        std::optional<Value> value(std::move(oldest.value));
        cost_ -= oldest.cost;
        index_.erase(oldest.key);
        order_.pop_back();
        return value;
    }

    // The sum of the entries' costs.
    std::uint64_t cost() const { return cost_; }
    std::size_t size() const { return index_.size(); }

  private:
    struct Node {
        Key key;
        Value value;
        std::uint64_t cost = 0;
    };
    std::list<Node> order_;  // most recent first
    std::unordered_map<Key, typename std::list<Node>::iterator, Hash, Equal> index_;
    std::uint64_t cost_ = 0;
};

}  // namespace tl
