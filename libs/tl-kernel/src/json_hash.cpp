// The walks over a JSON value that the reader needs beyond plain lookups: the order-independent
// hash of a shape object and the collection of asset names. Both use an explicit stack, so the
// depth of the value never reaches the thread's stack.
#include <algorithm>
#include <unordered_set>

#include "json_lookup.hpp"
#include "tl-kernel/spec.hpp"

namespace tl::kernel {

void hash_json_value(PairHasher& hasher, const json::Value& value) {
    // A task is a value to hash, or (value == nullptr) an object key to write before its value.
    struct Task {
        const json::Value* value;
        const std::string* key;
    };
    std::vector<Task> stack;
    std::vector<const json::Member*> members;
    stack.push_back({&value, nullptr});
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        if (!task.value) {
            hasher.write_sized(*task.key);
            continue;
        }
        const json::Value& v = *task.value;
        switch (v.kind()) {
            case json::Kind::Null:
                hasher.write_u8(0);
                break;
            case json::Kind::Bool:
                hasher.write_u8(v.as_bool() ? 2 : 1);
                break;
            case json::Kind::UInt:
            case json::Kind::Int:
            case json::Kind::Float:
                hasher.write_u8(3);
                hasher.write_f64(v.as_number() + 0.0);
                break;
            case json::Kind::String:
                hasher.write_u8(4);
                hasher.write_sized(v.as_string());
                break;
            case json::Kind::Array: {
                const json::Array& elements = v.as_array();
                hasher.write_u8(5);
                hasher.write_u64(elements.size());
                for (auto it = elements.rbegin(); it != elements.rend(); ++it)
                    stack.push_back({&*it, nullptr});
                break;
            }
            case json::Kind::Object: {
                // Sorted by key; of a repeated key only the last member counts, as a lookup
                // would see it.
                members.clear();
                for (const json::Member& m : v.as_object()) members.push_back(&m);
                // Members of one key keep document order (their addresses ascend).
                std::sort(members.begin(), members.end(),
                          [](const json::Member* a, const json::Member* b) {
                              const int order = a->key.compare(b->key);
                              return order < 0 || (order == 0 && a < b);
                          });
                std::size_t kept = 0;
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;
                    members[kept++] = members[i];
                }
                members.resize(kept);
                hasher.write_u8(6);
                hasher.write_u64(kept);
                for (auto it = members.rbegin(); it != members.rend(); ++it) {
                    stack.push_back({&(*it)->value, nullptr});
                    stack.push_back({nullptr, &(*it)->key});
                }
                break;
            }
        }
    }
}

void collect_asset_refs(const json::Value& value, std::vector<std::string>& model_names,
                        std::vector<std::string>& outline_names) {
    std::unordered_set<std::string> seen_models(model_names.begin(), model_names.end());
    std::unordered_set<std::string> seen_outlines(outline_names.begin(), outline_names.end());
    std::vector<const json::Value*> stack{&value};
    while (!stack.empty()) {
        const json::Value& v = *stack.back();
        stack.pop_back();
        if (v.is_array()) {
            const json::Array& elements = v.as_array();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) stack.push_back(&*it);
        } else if (v.is_object()) {
            const json::Value* kind = member(v, "kind");
            if (kind && kind->is_string()) {
                const json::Value* asset = member(v, "asset");
                const bool is_model = kind->as_string() == "mesh";
                if ((is_model || kind->as_string() == "profile") && asset && asset->is_string()) {
                    auto& seen = is_model ? seen_models : seen_outlines;
                    if (seen.insert(asset->as_string()).second)
                        (is_model ? model_names : outline_names).push_back(asset->as_string());
                }
            }
            const json::Object& members = v.as_object();
            for (auto it = members.rbegin(); it != members.rend(); ++it)
                stack.push_back(&it->value);
        }
    }
}

}  // namespace tl::kernel
