// The 3MF reader's entry: the model parts, then the settings parts beside them, the build items
// turned into objects and parts, the notes, and the colour rule that settles the palette.
#include <algorithm>
#include <fmt/format.h>

#include "threemf/internal.hpp"
#include "tl-base/text.hpp"

namespace tl::formats {

using namespace threemf;

namespace {

// What the parts beside the model say about the project. The two optionals stay empty when their
// part is absent, which read_3mf passes on to the colour rules as "nothing known".
struct Settings {
    MadeBy made_by = MadeBy::unknown;
    SlicerSettings slicer;
    std::optional<std::vector<tl::model::Filament>> record;
    std::optional<std::vector<FilamentSetting>> filaments;
};

// Gathers the side parts after the model has been read. An absent part leaves its field at the
// default, but a part that exists and can't be read, or that exceeds a limit, ends the whole
// import.
std::expected<Settings, std::string> read_settings(ModelParts& model, std::vector<std::string>& notes) {
    Settings s;
    s.made_by = recognise_application(model.parts.at(model.main), model.package);
    auto slicer = read_slicer_settings(model.package, notes);
    if (!slicer) return std::unexpected(slicer.error());
    s.slicer = std::move(*slicer);
    auto record = read_package_part(model.package, "Metadata/tinkerloom.json");
    if (!record) return std::unexpected(record.error());
    if (*record) s.record = read_palette_record(**record);
    auto bambu = read_package_part(model.package, "Metadata/project_settings.config");
    if (!bambu) return std::unexpected(bambu.error());
    // The choice goes by whether the part exists, not by what its reader made of it: when
    // project_settings.config is there, Slic3r_PE.config isn't opened.
    if (*bambu) {
        s.filaments = read_bambu_settings(**bambu);
    } else {
        auto prusa = read_package_part(model.package, "Metadata/Slic3r_PE.config");
        if (!prusa) return std::unexpected(prusa.error());
        if (*prusa) s.filaments = read_prusa_settings(**prusa);
    }
    return s;
}

// How often each mesh is still to be placed. The build runs twice: once counting, then for
// real, when the last placing of a mesh takes its lists over instead of copying them.
// A mesh placed more than once whole is prepared once, for all its placings.
struct Pass {
    // When true, placing a mesh just raises its count; no mesh is built and no part is added.
    bool counting;
    // Held by reference, like prepared, so the copies of Pass handed to make_parts work on the
    // same tables and the real pass sees the counts of the first one.
    std::unordered_map<const ReadMesh*, std::size_t>& uses;
    std::unordered_map<const ReadMesh*, PreparedMesh>& prepared;
};

// The parts of one object placed by one build item.
[[nodiscard]] std::expected<void, std::string> make_parts(
    ModelParts& model, const ResourceObject& object, const std::string& item_path,
    const Transform& placement, const SettingsObject* settings, ReadObject& out, Pass pass) {
    Counters& counters = model.counters;
    const std::optional<std::uint32_t> object_extruder = settings ? settings->extruder : std::nullopt;
    // Places one mesh, whole or as a triangle range. All routes through make_parts end here, in
    // both passes, so the counts match the later placings as long as both passes take the same
    // branches.
    const auto place = [&](const ReadMesh& mesh, std::optional<std::pair<std::uint32_t, std::uint32_t>> range,
                           const Transform& transform, const SettingsPart* part,
                           const std::optional<std::string>& fallback) -> std::expected<void, std::string> {
        if (pass.counting) {
            ++pass.uses[&mesh];
            return {};
        }
        std::size_t& left = pass.uses[&mesh];
        // Here uses includes this placing and left is what remains after it. A mesh counted three
        // times sees uses 3, 2, 1 and left 2, 1, 0; the last of these may consume the mesh.
        const std::size_t uses = left--;
        auto prepared = pass.prepared.find(&mesh);
        // Preparing pays off just when another placing follows, hence the test for two or more.
        // Ranges are left out because the prepared form covers the whole mesh.
        if (!range && prepared == pass.prepared.end() && uses >= 2) {
            prepared = pass.prepared.emplace(&mesh, prepare_mesh(mesh)).first;
        }
        // The parsed parts belong to this call, so the mesh may be emptied once it is done with.
        ReadMesh* last = left == 0 ? const_cast<ReadMesh*>(&mesh) : nullptr;
        // A whole placing uses the prepared form if there is one. Otherwise the mesh is built
        // directly, and a non-null last allows build_part_mesh to take the lists over, so nothing
        // may read that mesh afterwards.
        auto built = !range && prepared != pass.prepared.end()
                         ? place_prepared_mesh(mesh, prepared->second, transform, counters)
                         : build_part_mesh(mesh, range, transform, counters, last);
        if (!built) return std::unexpected(built.error());
        add_part(out.parts, counters, part, fallback, out.name, object_extruder, std::move(*built));
        return {};
    };
    // Returns true when the part is to be left out, and counts it under its kind for the notes at
    // the end. Call it once per part in a pass, or the count comes out too high.
    const auto skip_kind = [&](const SettingsPart& part) {
        if (part.kind == PartKind::modifier) ++counters.skipped[2];
        else if (part.kind == PartKind::support) ++counters.skipped[3];
        else return false;
        return true;
    };
    // An object with components is handled entirely here, even if it also carries a mesh of its
    // own.
    if (!object.components.empty()) {
        for (const Reference& c : object.components) {
            // A component without a path of its own refers to an object in the same model part as
            // its parent.
            const std::string path = c.path ? normalize_part_name(*c.path) : item_path;
            auto target = find_object(model.parts, path, c.object_id);
            if (!target) return std::unexpected(target.error());
            const SettingsPart* part = nullptr;
            if (settings) {
                // Settings parts are matched to components by object id, and the first match wins.
                // Two components that use the same object therefore share one settings entry.
                for (const auto& p : settings->parts) {
                    if (p.id == c.object_id) {
                        part = &p;
                        break;
                    }
                }
            }
            // A settings entry outranks the object's own type: if there is one, its kind alone
            // decides whether the component is skipped. The type is consulted just for components
            // the settings don't mention.
            if (part) {
                if (skip_kind(*part)) continue;
            } else if ((*target)->type != 0) {
                ++counters.skipped[4];
                continue;
            }
            std::vector<std::pair<const ReadMesh*, Transform>> meshes;
            // One component can expand into several meshes when its target has components too.
            // Each becomes a part of its own, with the same settings entry and the same fallback
            // name.
            auto flat = flatten_components(model.parts, counters, path, c.object_id,
                                           compose_transform(placement, c.transform), meshes);
            if (!flat) return std::unexpected(flat.error());
            for (const auto& [mesh, transform] : meshes) {
                if (auto ok = place(*mesh, std::nullopt, transform, part, (*target)->name); !ok) return ok;
            }
        }
        return {};
    }
    // An object with neither components nor a mesh is no error. It adds no parts, and read_3mf
    // then drops it.
    if (!object.mesh) return {};
    // One part with a range is enough to switch the whole mesh to splitting by range. Entries
    // without a range are then passed over, and triangles outside the listed ranges aren't placed.
    const bool ranged = settings && std::any_of(settings->parts.begin(), settings->parts.end(),
                                                [](const SettingsPart& p) { return p.range.has_value(); });
    if (ranged) {
        for (const auto& part : settings->parts) {
            if (!part.range) continue;
            if (skip_kind(part)) continue;
            if (auto ok = place(*object.mesh, part.range, placement, &part, std::nullopt); !ok) return ok;
        }
        return {};
    }
    // A single entry without a range describes the whole mesh. With none or several there is no
    // telling which one applies, so the mesh is placed under the object's own name without part
    // settings.
    const SettingsPart* part = settings && settings->parts.size() == 1 ? &settings->parts.front() : nullptr;
    if (part && skip_kind(*part)) return {};
    return place(*object.mesh, std::nullopt, placement, part, object.name);
}

}  // namespace

// Reads the model and settings, runs the build twice, then writes the notes and settles the
// colours. The meshes may be emptied during the second build, so later steps work from objects and
// not from the model's meshes.
std::expected<ImportedModel, std::string> read_3mf(std::span<const std::uint8_t> bytes) {
    auto parts = read_3mf_model_parts(bytes);
    if (!parts) return std::unexpected(parts.error());
    ModelParts& model = *parts;
    std::vector<std::string> notes;
    auto settings = read_settings(model, notes);
    if (!settings) return std::unexpected(settings.error());

    const ModelPart& main = model.parts.at(model.main);
    Counters& counters = model.counters;
    // Cleared before the snapshot below is taken, so both passes start counting visits from zero.
    counters.visits = 0;
    Transform unit;
    // Scales all three axes to millimeters. With a factor of 25.4 a length of 2 becomes 50.8. The
    // main part's unit is applied to all items, including those whose object lies in another model
    // part.
    for (int r = 0; r < 3; ++r) unit.m[r][r] = main.unit.factor;
    std::unordered_map<const ReadMesh*, std::size_t> uses;
    std::unordered_map<const ReadMesh*, PreparedMesh> prepared;
    std::vector<ReadObject> objects;
    const auto build = [&](bool counting) -> std::expected<void, std::string> {
        // Local to the pass, so both passes number the instances from zero and look up the same
        // plates.
        std::unordered_map<std::uint32_t, std::uint32_t> instances;
        for (const Reference& item : main.items) {
            // Counted before any item is skipped, because the slicer's plate list is matched by
            // this number. If object 5 is listed three times and the second is not printable, the
            // third is still instance 2.
            const std::uint32_t instance = instances[item.object_id]++;
            const auto plate = plate_of(settings->slicer, item.object_id, instance);
            if (!item.printable) {
                ++counters.skipped[0];
                continue;
            }
            const std::string path = item.path ? normalize_part_name(*item.path) : model.main;
            auto object = find_object(model.parts, path, item.object_id);
            if (!object) return std::unexpected(object.error());
            if ((*object)->type != 0) {
                ++counters.skipped[1];
                continue;
            }
            const Transform placement = compose_transform(unit, item.transform);
            const auto found = settings->slicer.objects.find(item.object_id);
            const SettingsObject* settings_object = found == settings->slicer.objects.end() ? nullptr : &found->second;
            ReadObject read;
            // A name from the slicer settings wins over the model's, even when it is empty; the
            // blank test below then supplies a numbered name.
            if (settings_object && settings_object->name) read.name = *settings_object->name;
            else if ((*object)->name) read.name = *(*object)->name;
            // Names reach the page as text: bytes that are not UTF-8 become U+FFFD.
            read.name = tl::text::from_utf8_lossy(read.name);
            // Numbers by the objects kept so far, so skipped items leave no gap: with two objects
            // kept, the next nameless one is "Object 3".
            if (tl::text::trim(read.name).empty()) read.name = fmt::format("Object {}", objects.size() + 1);
            read.plate = plate;
            if (auto ok = make_parts(model, **object, path, placement, settings_object, read, {counting, uses, prepared}); !ok) {
                return ok;
            }
            // Tested after each item and not once at the end, so a file with far too many parts
            // stops early.
            if (counters.parts_added > max_3mf_parts) return std::unexpected(std::string("This 3MF has too many parts to import."));
            // An object must have at least one part that isn't negative. One whose parts were all
            // skipped, or that would just cut material away, is dropped here.
            if (!counting && std::any_of(read.parts.begin(), read.parts.end(), [](const ReadPart& p) { return !p.negative; })) {
                objects.push_back(std::move(read));
            }
        }
        return {};
    };
    // The counting pass stops at its first failure without reporting it: the real pass meets
    // the same failure, or an earlier one, before any mesh counted short is placed again.
    const Counters before = counters;
    (void)build(true);
    // Undoes what the counting pass added. Otherwise one unprintable item would be reported as
    // two.
    counters = before;
    if (auto ok = build(false); !ok) return std::unexpected(ok.error());
    if (objects.empty()) return std::unexpected(std::string("This 3MF has no printable objects."));

    // Positions in notes of the messages about units. Each is taken just before its note is
    // appended, so later code must add notes at the end; inserting or removing earlier ones would
    // make these point at the wrong text.
    std::vector<std::size_t> unit_notes;
    if (main.unit.factor != 1.0) {
        unit_notes.push_back(notes.size());
        notes.push_back(fmt::format("Converted from {} to millimeters.", main.unit.plural));
    }
    if (!main.unknown_unit.empty()) {
        unit_notes.push_back(notes.size());
        // The cut at 40 counts bytes and may split a character. Converting to UTF-8 after the cut
        // turns the broken tail into U+FFFD.
        notes.push_back(fmt::format("This 3MF gives its unit as \u201c{}\u201d, which Quillmere doesn't know, so it "
                                    "was read in millimeters.",
                                    tl::text::from_utf8_lossy(main.unknown_unit.substr(0, 40))));
    }
    if (counters.invalid_transforms > 0) {
        notes.push_back("This 3MF places a part with a transform that isn't twelve valid numbers; Quillmere "
                        "ignored that transform, so the part may sit in the wrong place or size.");
    }
    if (settings->slicer.plates.size() >= 2) {
        notes.push_back(fmt::format("This project has {} plates; Quillmere imported the printable objects from all of them.",
                                    settings->slicer.plates.size()));
    }
    for (auto& note : skipped_items_notes(counters.skipped)) notes.push_back(std::move(note));

    const auto any_part = [&](auto&& has) {
        for (const auto& o : objects) {
            for (const auto& p : o.parts) {
                if (has(p)) return true;
            }
        }
        return false;
    };
    ImportedModel result;
    // Slicer settings or paint on any part select the slicer rule; failing that, colours in the
    // mesh select the fallback rule; with neither, the palette stays empty. The branch taken
    // consumes objects, so any_part can't be used after it.
    if (settings->slicer.read || any_part([](const ReadPart& p) { return p.mesh.paint.has_value(); })) {
        auto coloured = slicer_colour_rule(std::move(objects), settings->record, settings->filaments, notes);
        result.palette = std::move(coloured.palette);
        result.objects = std::move(coloured.objects);
    } else if (any_part([](const ReadPart& p) { return p.mesh.colours.has_value(); })) {
        // Without a stored palette record the rule starts from an empty list.
        auto coloured = fallback_colour_rule(settings->record.value_or(std::vector<tl::model::Filament>{}),
                                             std::move(objects), model.colours, notes);
        result.palette = std::move(coloured.palette);
        result.objects = std::move(coloured.objects);
    } else {
        for (auto& o : objects) {
            ImportedObject out{std::move(o.name), {}, o.plate};
            for (auto& p : o.parts) {
                out.parts.push_back({std::move(p.name), std::move(p.mesh.mesh), std::nullopt, std::nullopt, p.negative});
            }
            result.objects.push_back(std::move(out));
        }
    }
    // Looks through all model parts, placed or not, and adds a single note however many of them
    // have textures.
    bool textures = false;
    for (const auto& [name, part] : model.parts) textures = textures || part.has_textures;
    if (textures) notes.push_back("Textures aren't imported; textured surfaces keep their base color.");
    // Moved out last, because the colour rules and the texture check may still add to the list.
    result.notes = std::move(notes);
    result.unit_notes = std::move(unit_notes);
    result.made_by = settings->made_by;
    return result;
}

}  // namespace tl::formats
