// Applying a change set: the base recipe written as JSON, entries put in by id or feature
// path as whole objects, and the result read back through the recipe gate.
//
// Entries are JSON as the caller parsed it, so an object may repeat a key. Every lookup here
// takes the key's last value, as the recipe reader does, so the edit addresses the entry that
// will be read.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "recipe/changes.hpp"
#include "recipe/validate.hpp"

namespace quillmere::recipe {
namespace {

using tl::json::Value;
using Done = std::expected<void, std::string>;
using Touched = std::set<std::string, std::less<>>;

// The unexpected converts to an expected of whatever value type the caller returns, so one helper
// serves both Done and FeatureSlot results.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

std::unexpected<std::string> malformed() {
    return fail("Malformed base recipe.");
}

// The last member with this key, or null.
Value* member(Value& object, std::string_view key) {
    // A value that isn't an object has no members, so an entry such as a bare number ends up
    // refused for lacking an id.
    if (!object.is_object()) return nullptr;
    Value* found = nullptr;
    // The loop runs to the end on purpose: with {"id":"a","id":"b"} the second match overwrites
    // the first and the result is b.
    for (auto& m : object.as_object()) {
        if (m.key == key) found = &m.value;
    }
    return found;
}

const Value* member(const Value& object, std::string_view key) {
    // The cast only shares the lookup above, which writes nothing, and the result goes back to
    // const on return.
    return member(const_cast<Value&>(object), key);
}

// An entry's id when it is a text.
const std::string* id_of(const Value& entry) {
    const Value* id = member(entry, "id");
    return id && id->is_string() ? &id->as_string() : nullptr;
}

// The position of the first entry whose id is `id`, or the end.
std::size_t position_of(const tl::json::Array& entries, std::string_view id) {
    // Entries without a text id are passed over, so they can't be replaced, removed or used as an
    // anchor.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const std::string* own = id_of(entries[i]); own && *own == id) return i;
    }
    return entries.size();
}

// The list must already be known to be an array. The pointer goes into the array's own storage, so
// use it before anything is added to or erased from that list.
Value* entry_named(Value& list, std::string_view id) {
    auto& entries = list.as_array();
    const std::size_t i = position_of(entries, id);
    return i < entries.size() ? &entries[i] : nullptr;
}

std::unexpected<std::string> needs_id() {
    return fail("Every feature, dimension and color needs an `id`.");
}

std::unexpected<std::string> edited_twice(std::string_view id) {
    return fail(fmt::format("`{}` is edited twice in one change.", id));
}

// Sets the working copy's member, adding it at the end when it is missing.
void set_member(Value& object, std::string_view key, Value value) {
    // An existing member keeps its place among the others and only its value changes.
    if (Value* existing = member(object, key)) {
        *existing = std::move(value);
        return;
    }
    object.add(std::string(key), std::move(value));
}

[[nodiscard]] Done apply_palette(Value& working, Changes& changes) {
    // Without this return, a change that leaves the colors alone would still write the default
    // entry into a recipe that has no palette.
    if (changes.palette.empty() && changes.removePalette.empty()) return {};
    if (!member(working, "palette")) {
        // Editing the default palette starts from its one entry, placed where the writer puts
        // a palette.
        auto& members = working.as_object();
        // With no parameters member this is the end of the object; the palette then goes last, and
        // edit refuses the recipe right after.
        auto at = std::ranges::find(members, "parameters", &tl::json::Member::key);
        Value palette = Value::array();
        palette.push(Filament::main().serialize());
        members.insert(at, tl::json::Member{"palette", std::move(palette)});
    }
    // A recipe without a palette that gains one color with a new id ends with two entries, the
    // default one and the new one.
    if (auto done = apply_list_changes(*member(working, "palette"), std::move(changes.palette),
                                       changes.removePalette);
        !done) {
        return done;
    }
    // The list edit has already refused a palette that isn't an array, so as_array is fine here.
    // The erase below takes out each member with this key, since dropping just the last would let
    // an earlier repeat show through.
    Value* palette = member(working, "palette");
    if (palette->as_array().empty()) {
        // An empty palette means the default one again.
        std::erase_if(working.as_object(),
                      [](const tl::json::Member& m) { return m.key == "palette"; });
    }
    return {};
}

[[nodiscard]] Done remove_features(Value& features, const std::vector<std::string>& paths,
                                   Touched& touched) {
    // Paths are resolved one after another against what the earlier removals left. Removing `g/a`
    // and then `g` works while `g` has another part, but `g` and then `g/a` fails because the
    // group is gone.
    for (const std::string& path : paths) {
        if (!touched.insert(path).second) return edited_twice(path);
        auto slot = resolve_feature_path(features, path);
        if (!slot) return std::unexpected(std::move(slot.error()));
        auto& entries = slot->list->as_array();
        const std::size_t i = position_of(entries, slot->last);
        if (i == entries.size()) return fail(fmt::format("Nothing to remove named `{}`.", path));
        // The size is taken before the erase, so a group of two can lose one part and the second
        // removal is refused. The top-level list has no such limit here, as put_features may still
        // fill it.
        if (path.find('/') != std::string::npos && entries.size() == 1) {
            return fail(fmt::format(
                "Removing `{}` would leave its group empty; remove the group instead.", path));
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return {};
}

// An entry addressed by a path replaces the part there and takes the last segment as its id.
[[nodiscard]] Done replace_part(Value& features, Value entry, const std::string& path) {
    auto slot = resolve_feature_path(features, path);
    if (!slot) return std::unexpected(std::move(slot.error()));
    Value* target = entry_named(*slot->list, slot->last);
    if (!target) {
        return fail(fmt::format(
            "`{}`: no such feature to replace; add new parts by id, with insertBefore naming a "
            "part of the group.",
            path));
    }
    // The entry arrives with the whole path as its id: `g/a` must be stored as `a`, or later
    // lookups inside the group would miss it. Repeated id keys are all rewritten. The entry is
    // known to be an object because its id was read from it.
    for (auto& m : entry.as_object()) {
        if (m.key == "id") m.value = Value(slot->last);
    }
    *target = std::move(entry);
    return {};
}

[[nodiscard]] Done put_features(Value& working, Changes& changes, Touched& touched) {
    for (Value& entry : changes.features) {
        const std::string* own = id_of(entry);
        if (!own) return needs_id();
        // A copy, because the pointer leads into the entry, which is moved away below.
        const std::string id = *own;
        // The set already holds the removed paths, so one change can't both remove and put the
        // same feature. Whole texts are compared: `g` and `g/a` count as different edits.
        if (!touched.insert(id).second) return edited_twice(id);
        Value* features = member(working, "features");
        if (!features || !features->is_array()) return malformed();
        if (id.find('/') != std::string::npos) {
            if (auto done = replace_part(*features, std::move(entry), id); !done) return done;
            continue;
        }
        // An id without a slash is first looked for at the top level. A match is replaced where it
        // stands, and insertBefore doesn't move it.
        if (Value* target = entry_named(*features, id)) {
            *target = std::move(entry);
            continue;
        }
        if (!changes.insertBefore) {
            features->push(std::move(entry));
            continue;
        }
        // An earlier entry of this change may have replaced a group on the way, so the target
        // is looked up again.
        auto slot = resolve_feature_path(*features, *changes.insertBefore);
        if (!slot) return std::unexpected(std::move(slot.error()));
        // When insertBefore leads into a group, a part there with the same id is replaced in place
        // instead of being added a second time.
        if (Value* same = entry_named(*slot->list, id)) {
            *same = std::move(entry);
            continue;
        }
        auto& entries = slot->list->as_array();
        // The position is worked out afresh for each entry, which keeps new ones in the order
        // given: X and then Y before T in [a, T] gives [a, X, T] and then [a, X, Y, T]. If a
        // replaced group no longer has the target part, this is the end of its list and the entry
        // goes last.
        const std::size_t at = position_of(entries, slot->last);
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    }
    return {};
}

[[nodiscard]] Done reorder(Value& working, const std::vector<std::string>& order) {
    Value* features = member(working, "features");
    if (!features || !features->is_array()) return malformed();
    auto& remaining = features->as_array();
    // Features move one by one from the old list to this one, so whatever is left at the end was
    // not listed. For [a, b, c], the order c, a leaves b behind and is refused. Only top-level ids
    // count; parts of groups keep their order.
    tl::json::Array ordered;
    ordered.reserve(remaining.size());
    for (auto at = order.begin(); at != order.end(); ++at) {
        const std::string& id = *at;
        const std::size_t i = position_of(remaining, id);
        if (i == remaining.size()) {
            // Taken out already by an earlier mention: the feature exists, the order repeats it.
            if (std::find(order.begin(), at, id) != at)
                return fail(fmt::format("featureOrder lists `{}` twice; it must list every feature exactly once.", id));
            return fail(fmt::format("featureOrder: no feature `{}`.", id));
        }
        ordered.push_back(std::move(remaining[i]));
        // The emptied entry is erased at once, so the next position_of never looks at a moved-from
        // value.
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!remaining.empty()) return fail("featureOrder must list every feature exactly once.");
    *features = Value(std::move(ordered));
    return {};
}

[[nodiscard]] Done edit(Value& working, Changes& changes) {
    if (changes.title) set_member(working, "title", Value(*changes.title));
    // The result is marked version 3 whatever the base held, even when the change is otherwise
    // empty.
    set_member(working, "version", Value(3u));
    if (auto done = apply_palette(working, changes); !done) return done;
    // Looked up only after the title, version and palette steps, since each may add a member to
    // the object and leave an earlier pointer dangling.
    Value* parameters = member(working, "parameters");
    if (!parameters) return malformed();
    if (auto done = apply_list_changes(*parameters, std::move(changes.parameters),
                                       changes.removeParameters);
        !done) {
        return done;
    }
    Value* features = member(working, "features");
    if (!features) return malformed();
    // Shared by the feature removals and the puts. Colors and parameters keep sets of their own,
    // so the same id may be edited in each list.
    Touched touched;
    if (auto done = remove_features(*features, changes.removeFeatures, touched); !done) return done;
    // Checked between removals and puts, so the anchor can be neither a feature this change
    // removes nor one it adds. It is checked even when there are no features to put.
    if (changes.insertBefore) {
        auto slot = resolve_feature_path(*features, *changes.insertBefore);
        if (!slot || !entry_named(*slot->list, slot->last)) {
            return fail(fmt::format("insertBefore: no feature `{}`.", *changes.insertBefore));
        }
    }
    if (auto done = put_features(working, changes, touched); !done) return done;
    // Reordering comes last, so the order has to name the features just added and leave out the
    // removed ones.
    if (changes.featureOrder) return reorder(working, *changes.featureOrder);
    return {};
}

}  // namespace

// Removals run first, then each item replaces its namesake in place or goes at the end: [a, b, c]
// with a removed and b, d put becomes [b, c, d]. The list is edited directly and a failure can
// leave it half changed, so callers pass a working copy.
std::expected<void, std::string> apply_list_changes(Value& list, std::vector<Value> items,
                                                    const std::vector<std::string>& removals) {
    if (!list.is_array()) return malformed();
    auto& entries = list.as_array();
    Touched touched;
    for (const std::string& id : removals) {
        const std::size_t i = position_of(entries, id);
        if (i == entries.size()) return fail(fmt::format("Nothing to remove named `{}`.", id));
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        // Remembering the id makes a later item with the same id fail as edited twice, instead of
        // bringing the entry back at the end.
        touched.insert(id);
    }
    for (Value& item : items) {
        const std::string* own = id_of(item);
        if (!own) return needs_id();
        const std::string id = *own;
        if (!touched.insert(id).second) return edited_twice(id);
        const std::size_t i = position_of(entries, id);
        if (i < entries.size()) {
            entries[i] = std::move(item);
        } else {
            entries.push_back(std::move(item));
        }
    }
    return {};
}

// Walks the groups named before the last slash and returns the list holding the final part. For
// `g/h/p` it enters `g`, then `h` inside it, and returns the list of `h` with `p`. A path without
// a slash gives the top-level list. The final part isn't looked up, so callers must check that it
// exists. The list pointer leads into `features` and lasts only until an enclosing list changes.
std::expected<FeatureSlot, std::string> resolve_feature_path(Value& features,
                                                             std::string_view path) {
    if (!features.is_array()) return malformed();
    Value* list = &features;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        // The prefix up to this slash, such as `g/h`, so the message shows which step of the path
        // failed.
        const std::string_view so_far = path.substr(0, slash);
        Value* group = entry_named(*list, path.substr(start, slash - start));
        if (!group) return fail(fmt::format("`{}`: there is no feature `{}`.", path, so_far));
        Value* shape = member(*group, "shape");
        // A feature without a shape, or with a shape that isn't an object, has no kind and is
        // reported as not being a group.
        const Value* kind = shape ? member(*shape, "kind") : nullptr;
        if (!kind || !kind->is_string() || kind->as_string() != "group") {
            return fail(fmt::format("`{}`: `{}` is not a group.", path, so_far));
        }
        list = member(*shape, "features");
        if (!list || !list->is_array()) return malformed();
    }
    return FeatureSlot{list, std::string(path.substr(start))};
}

// All edits go to a serialized copy, so a failure halfway leaves `base` untouched and the partial
// result is dropped.
std::expected<Recipe, std::string> apply_changes(const Recipe& base, Changes changes) {
    Value working = base.serialize();
    if (auto done = edit(working, changes); !done) return std::unexpected(std::move(done.error()));
    return parse_recipe(working);
}

// The same edit with the same edit errors, but the result is read back by read_recipe instead of
// parse_recipe.
std::expected<Recipe, std::string> apply_changes_unchecked(const Recipe& base, Changes changes) {
    Value working = base.serialize();
    if (auto done = edit(working, changes); !done) return std::unexpected(std::move(done.error()));
    return read_recipe(working);
}

}  // namespace quillmere::recipe
