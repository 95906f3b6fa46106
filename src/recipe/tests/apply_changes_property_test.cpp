// Random change sets against the same edit made by hand on the typed records: a change set that
// fails leaves the base recipe as it was, one that passes gives the recipe edited by hand, and
// the two agree on which change sets fail.
#include <algorithm>
#include <random>
#include <set>

#include "recipe/changes.hpp"
#include "recipe/validate.hpp"
#include "support.hpp"

namespace quillmere::recipe::testing {
namespace {

using tl::json::Value;

// One edit in typed form; `features` pairs the id or path each entry is given under with the
// entry itself.
struct Edit {
    std::optional<std::string> title;
    std::vector<Filament> palette;
    std::vector<std::string> remove_palette;
    std::vector<Parameter> parameters;
    std::vector<std::string> remove_parameters;
    // The first member decides where the entry goes; the id inside the Feature itself is
    // overwritten both in changes_of and in by_hand.
    std::vector<std::pair<std::string, Feature>> features;
    std::vector<std::string> remove_features;
    // When present, it must name each top-level feature of the edited recipe exactly once; when
    // absent, the order stays as the edit left it.
    std::optional<std::vector<std::string>> order;
    std::optional<std::string> insert_before;
};

// Turns the typed edit into the change set given to apply_changes. Palette, parameter and feature
// entries are serialized, so they pass through the JSON reading that by_hand does without.
Changes changes_of(const Edit& e) {
    Changes c;
    c.title = e.title;
    for (const Filament& f : e.palette) c.palette.push_back(f.serialize());
    c.removePalette = e.remove_palette;
    for (const Parameter& p : e.parameters) c.parameters.push_back(p.serialize());
    c.removeParameters = e.remove_parameters;
    for (const auto& [id, f] : e.features) {
        Value entry = f.serialize();
        // The id or path replaces the serialized id, since that is how an entry says which feature
        // it means. The loop changes an existing key and adds none.
        for (auto& m : entry.as_object()) {
            if (m.key == "id") m.value = Value(id);
        }
        c.features.push_back(std::move(entry));
    }
    c.removeFeatures = e.remove_features;
    c.featureOrder = e.order;
    c.insertBefore = e.insert_before;
    return c;
}

// ---- the edit by hand ----------------------------------------------------------------------

template <class T>
bool list_by_hand(std::vector<T>& list, const std::vector<T>& items,
                  const std::vector<std::string>& removals) {
    // Shared by removals and entries, so an id that is removed and given again, or given twice,
    // fails the edit. A second removal of one id fails earlier, because the id is no longer in the
    // list.
    std::set<std::string> touched;
    for (const std::string& id : removals) {
        auto it = std::ranges::find(list, id, &T::id);
        if (it == list.end()) return false;
        list.erase(it);
        touched.insert(id);
    }
    for (const T& item : items) {
        if (!touched.insert(item.id).second) return false;
        // A known id is replaced where it stands and keeps its position; a new one goes to the
        // end.
        auto it = std::ranges::find(list, item.id, &T::id);
        if (it != list.end()) {
            *it = item;
        } else {
            list.push_back(item);
        }
    }
    return true;
}

// The list holding the path's last segment, and that segment; null when a group on the way is
// missing.
std::pair<std::vector<Feature>*, std::string> walk(std::vector<Feature>& top,
                                                   std::string_view path) {
    // Each segment before a slash must name a group: "lid/grip/ball" goes through lid and grip and
    // returns grip's list with "ball". The last segment is not looked up here, so callers must
    // search for it. The pointer refers into the recipe and may dangle once an enclosing list
    // changes.
    std::vector<Feature>* list = &top;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        auto it = std::ranges::find(*list, path.substr(start, slash - start), &Feature::id);
        if (it == list->end() || !it->shape) return {nullptr, ""};
        auto* group = std::get_if<Shape::Group>(&it->shape->value);
        if (!group) return {nullptr, ""};
        list = &group->features;
    }
    return {list, std::string(path.substr(start))};
}

std::vector<Feature>::iterator named(std::vector<Feature>& list, std::string_view id) {
    return std::ranges::find(list, id, &Feature::id);
}

// Works on its own copy of the recipe, so giving up halfway with std::nullopt harms nothing. The
// order of steps matters: removals come before entries, and the new order is applied to the
// features that result from both.
std::optional<Recipe> by_hand(Recipe r, const Edit& e) {
    if (e.title) r.title = *e.title;
    r.version = 3;
    if (!e.palette.empty() || !e.remove_palette.empty()) {
        // A recipe without a palette counts as having just the main filament, so adding "red"
        // gives main and red, and removing "main" succeeds. A list left empty becomes an absent
        // palette again.
        if (!r.palette) r.palette = std::vector<Filament>{Filament::main()};
        if (!list_by_hand(*r.palette, e.palette, e.remove_palette)) return std::nullopt;
        if (r.palette->empty()) r.palette.reset();
    }
    if (!list_by_hand(r.parameters, e.parameters, e.remove_parameters)) return std::nullopt;
    // Holds the full paths of removals and entries alike, so one path cannot be named twice in an
    // edit, whether by two removals, two entries or one of each.
    std::set<std::string> touched;
    for (const std::string& path : e.remove_features) {
        if (!touched.insert(path).second) return std::nullopt;
        auto [list, last] = walk(r.features, path);
        if (!list) return std::nullopt;
        auto it = named(*list, last);
        if (it == list->end()) return std::nullopt;
        // The last member of a group cannot be removed. The top-level list may become empty here,
        // since the entries that follow can fill it.
        if (path.find('/') != std::string::npos && list->size() == 1) return std::nullopt;
        list->erase(it);
    }
    // Checked after the removals and even when there is nothing to insert, so an anchor that this
    // edit removes fails it.
    if (e.insert_before) {
        auto [list, last] = walk(r.features, *e.insert_before);
        if (!list || named(*list, last) == list->end()) return std::nullopt;
    }
    for (auto [id, f] : e.features) {
        if (!touched.insert(id).second) return std::nullopt;
        // An entry given under a path can only replace an existing member, never create one. The
        // stored id is the last segment, not the whole path.
        if (id.find('/') != std::string::npos) {
            auto [list, last] = walk(r.features, id);
            if (!list) return std::nullopt;
            auto it = named(*list, last);
            if (it == list->end()) return std::nullopt;
            f.id = last;
            *it = f;
            continue;
        }
        f.id = id;
        // A top-level feature with this id is replaced in place, and insert_before has no say in
        // it.
        if (auto it = named(r.features, id); it != r.features.end()) {
            *it = f;
            continue;
        }
        if (!e.insert_before) {
            r.features.push_back(f);
            continue;
        }
        // The anchor is looked up anew for each entry, because an earlier one may have replaced
        // the group that holds it or moved the list in memory. If that group is no longer a group,
        // the edit fails.
        auto [list, last] = walk(r.features, *e.insert_before);
        if (!list) return std::nullopt;
        // The anchor's list may already have a member with this id, which is then replaced and not
        // duplicated.
        if (auto it = named(*list, id); it != list->end()) {
            *it = f;
            continue;
        }
        // Each new entry goes directly before the anchor, so several keep the order they were
        // given in. If an earlier entry replaced the group and the anchor is gone from it, named
        // returns the end and the entry is appended.
        list->insert(named(*list, last), f);
    }
    if (e.order) {
        std::vector<Feature> ordered;
        for (const std::string& id : *e.order) {
            // Features are moved out as they are named, so a repeated id is no longer found and
            // fails like an unknown one. Whatever remains after the loop was left out of the
            // order, which fails too.
            auto it = named(r.features, id);
            if (it == r.features.end()) return std::nullopt;
            ordered.push_back(std::move(*it));
            r.features.erase(it);
        }
        if (!r.features.empty()) return std::nullopt;
        r.features = std::move(ordered);
    }
    if (r.palette) {
        // The expected recipe has its colours in capitals, so "#ff0000" is compared as "#FF0000".
        for (Filament& f : *r.palette) {
            for (char& c : f.color)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Validation runs once on the finished edit, so a state between two steps may be invalid as
    // long as the result is not.
    if (!validate_recipe(r)) return std::nullopt;
    return r;
}

// ---- random edits --------------------------------------------------------------------------

class Generator {
  public:
    Generator(std::uint32_t seed, const Recipe& base) : rng_(seed), base_(base) {}

    // The draws share one random sequence, so adding, dropping or moving one changes the edits
    // that the seeds produce.
    Edit edit() {
        Edit e;
        if (chance(4)) e.title = chance(8) ? " " : pick<std::string>({"New", "  Spaced  "});
        // Gives zero to two entries. Two may draw the same id, which is meant to fail on both
        // sides.
        for (int n = below(3); n-- > 0;) e.palette.push_back(filament());
        if (chance(3)) e.remove_palette.push_back(existing_color());
        for (int n = below(2); n-- > 0;) e.parameters.push_back(parameter());
        if (chance(6)) e.remove_parameters.push_back(pick<std::string>({"w", "h"}));
        for (int n = below(3); n-- > 0;) {
            e.features.emplace_back(chance(2) ? path() : existing_path(), feature());
        }
        if (chance(2)) e.remove_features.push_back(chance(5) ? path() : existing_path());
        if (chance(4)) e.insert_before = path();
        if (chance(5)) {
            // Mostly the base's own top-level ids, shuffled; an edit that adds or removes some
            // makes the order wrong.
            std::vector<std::string> order;
            for (const Feature& f : base_.features) order.push_back(f.id);
            // The extra id is either unknown to the base's top level or a repeat of body, unless
            // the edit itself adds a knob.
            if (chance(3)) order.push_back(pick<std::string>({"knob", "body"}));
            std::shuffle(order.begin(), order.end(), rng_);
            e.order = order;
        }
        return e;
    }

  private:
    // The distribution includes both ends, hence n - 1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int one_in) { return below(one_in) == 0; }
    template <class T>
    T pick(std::initializer_list<T> options) {
        // Options are equally likely, so listing one twice doubles its share, as feature() does
        // with Op::Add.
        return *(options.begin() + below(static_cast<int>(options.size())));
    }

    // Mostly a colour of the palette in force.
    std::string existing_color() {
        if (chance(6) || !base_.palette) return pick<std::string>({"main", "red", "ink"});
        return (*base_.palette)[static_cast<std::size_t>(
                                    below(static_cast<int>(base_.palette->size())))]
            .id;
    }

    // A path of the base recipe, groups' members included.
    std::string existing_path() {
        std::vector<std::string> paths;
        // The lambda receives itself as self because it cannot call itself by name, and the
        // recursion needs the written return type. The first base yields body, lid, lid/plate,
        // lid/handle and hole.
        auto collect = [&](auto& self, const std::vector<Feature>& list,
                           const std::string& prefix) -> void {
            for (const Feature& f : list) {
                paths.push_back(prefix + f.id);
                if (f.shape) {
                    if (auto* g = std::get_if<Shape::Group>(&f.shape->value))
                        self(self, g->features, prefix + f.id + "/");
                }
            }
        };
        collect(collect, base_.features, "");
        return paths[static_cast<std::size_t>(below(static_cast<int>(paths.size())))];
    }

    std::string path() {
        // Paths that lead nowhere in either base: lid has no knob, body is a box and not a group,
        // and there is no cap.
        if (chance(4)) return pick<std::string>({"lid/knob", "body/x", "cap/x"});
        return pick<std::string>({"body", "lid", "hole", "knob", "peg", "lid/plate", "lid/handle",
                                  "lid/grip", "lid/grip/ball"});
    }
    Filament filament() {
        return Filament{pick<std::string>({"main", "red", "ink"}), chance(8) ? " " : "Red",
                        chance(8) ? "#12345" : pick<std::string>({"#ff0000", "#00FF00"}),
                        std::nullopt};
    }
    Parameter parameter() {
        Parameter p{};
        p.id = pick<std::string>({"w", "h"});
        p.label = "L";
        // One time in six the value is 60, above the maximum of 50 set below.
        p.value = chance(6) ? 60 : pick<double>({5, 20});
        p.min = 1;
        p.max = 50;
        return p;
    }
    Shape shape() {
        Shape s;
        switch (below(3)) {
            case 0: {
                Shape::Box box{};
                // The third side depends on the dimension w, so changing w to 5 makes it 2.5, and
                // removing w leaves the expression without its dimension.
                box.size = {Scalar{4.0}, Scalar{4.0}, Scalar{Scalar::Expression{"w/2"}}};
                s.value = box;
                break;
            }
            case 1: {
                Shape::Sphere sphere{};
                // One radius in ten is -20000, beyond the ±10000 that a resolved scalar may reach.
                sphere.radius = Scalar{chance(10) ? -20000.0 : pick<double>({1, 2})};
                s.value = sphere;
                break;
            }
            default: {
                Shape::Group group{};
                // Zero to two members, so an empty group and a group with two members of the same
                // id both occur.
                for (int n = below(3); n-- > 0;) {
                    Feature m{};
                    m.id = pick<std::string>({"plate", "grip", "knob"});
                    m.op = Op::Add;
                    Shape::Sphere sphere{};
                    sphere.radius = Scalar{1.0};
                    m.shape = Shape{sphere};
                    group.features.push_back(m);
                }
                s.value = std::move(group);
            }
        }
        return s;
    }
    Feature feature() {
        Feature f{};
        f.op = pick<Op>({Op::Add, Op::Add, Op::Cut, Op::Paint});
        // A cut gets no colour. "red" may be missing from the palette in force, as in the first
        // base unless the edit adds it.
        if (f.op != Op::Cut && chance(3)) f.color = pick<std::string>({"main", "red"});
        f.shape = shape();
        return f;
    }

    std::mt19937 rng_;
    // A reference, so the recipe must outlive the generator; the test keeps it in a local declared
    // earlier.
    const Recipe& base_;
};

// The first base has neither version nor palette, so it covers the implied ones. The second has
// both and nests a group in a group, where ball is the only member of grip and cannot be removed
// alone.
const char* const bases[] = {
    R"({"title":"Base","parameters":[{"id":"w","label":"Width","value":10,"min":1,"max":50}],"features":[
        {"id":"body","op":"add","shape":{"kind":"box","size":["w",10,5]}},
        {"id":"lid","op":"add","shape":{"kind":"group","features":[
          {"id":"plate","op":"add","shape":{"kind":"box","size":[10,10,1]}},
          {"id":"handle","op":"add","shape":{"kind":"sphere","radius":1}}]}},
        {"id":"hole","op":"cut","shape":{"kind":"cylinder","radius":1,"height":20}}]})",
    R"({"version":1,"title":"Coloured","palette":[{"id":"red","name":"Red","color":"#FF0000"},
        {"id":"ink","name":"Ink","color":"#000000","material":"PLA"}],
        "parameters":[{"id":"w","label":"Width","value":10,"min":1,"max":50},
                      {"id":"h","label":"Height","value":3,"min":1,"max":9}],"features":[
        {"id":"lid","op":"add","color":"ink","shape":{"kind":"group","features":[
          {"id":"handle","op":"add","shape":{"kind":"sphere","radius":"h"}},
          {"id":"grip","op":"add","shape":{"kind":"group","features":[
            {"id":"ball","op":"add","shape":{"kind":"sphere","radius":1}}]}}]}},
        {"id":"body","op":"add","color":"red","shape":{"kind":"box","size":["w",10,5]}}]})"};

TEST(ChangeSetProperty, FailingLeavesTheBasePassingEqualsTheEditByHand) {
    std::size_t passed = 0, failed = 0;
    for (std::uint32_t seed = 0; seed < 4000; ++seed) {
        // Even seeds take the first base and odd seeds the second, 2000 each.
        auto base = parse_recipe(parse(bases[seed % 2]));
        ASSERT_TRUE(base) << base.error();
        const Recipe original = *base;
        Generator generator(seed, original);
        const Edit edit = generator.edit();
        auto result = apply_changes(*base, changes_of(edit));
        // Compared before looking at the outcome, so the base must be unchanged after a change set
        // that passes as well as after one that fails.
        ASSERT_EQ(*base, original) << "seed " << seed;
        const auto expected = by_hand(original, edit);
        ASSERT_EQ(result.has_value(), expected.has_value())
            << "seed " << seed << ": " << (result ? "passed" : result.error());
        if (result) {
            ASSERT_EQ(*result, *expected) << "seed " << seed;
            ++passed;
        } else {
            ++failed;
        }
    }
    // Both outcomes are exercised.
    EXPECT_GT(passed, 0u);
    // If the generator drifted until every edit passed or every edit failed, the loop would still
    // succeed while testing one side only; these two checks catch that.
    EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace quillmere::recipe::testing
