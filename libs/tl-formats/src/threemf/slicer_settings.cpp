// The slicers' part settings beside the model: who wrote the file, object and part names,
// extruders, part kinds, triangle ranges and plates.
#include <algorithm>

#include "threemf/internal.hpp"
#include "tl-base/text.hpp"
#include "tl-formats/xml_reader.hpp"

namespace tl::formats::threemf {
namespace {

// Changes just A to Z and leaves other bytes alone, so the result doesn't depend on the locale and
// UTF-8 text stays intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// What an open element was recognised as. The parser decides the meaning of an element from its
// parent's role, and anything in an unexpected place becomes other, which hides its children as
// well.
enum class Role : std::uint8_t { config, plate, object, part, instance, other };

// Treats 0 as not given. An extruder of 0 thus leaves the choice open, and a plate id of 0 makes
// plate_of fall back to the plate's position.
std::optional<std::uint32_t> nonzero(std::optional<std::uint32_t> value) {
    if (value && *value == 0) return std::nullopt;
    return value;
}

}  // namespace

// The order of the tests decides files that match more than one. A file whose application mentions
// bambu but which has a metadata name containing "orca" is reported as Orca, because that test
// comes first.
MadeBy recognise_application(const ModelPart& main, const Package& package) {
    std::string application;
    for (const auto& [name, value] : main.metadata) {
        if (ascii_lower(name) == "application") {
            application = ascii_lower(value);
            // The first application entry counts; later ones are ignored.
            break;
        }
    }
    if (application.starts_with("quillmere") || application.starts_with("tinkerloom")) return MadeBy::quillmere;
    if (application.find("orca") != std::string::npos) return MadeBy::orca_slicer;
    for (const auto& [name, value] : main.metadata) {
        if (ascii_lower(name).find("orca") != std::string::npos) return MadeBy::orca_slicer;
    }
    if (application.find("bambu") != std::string::npos) return MadeBy::bambu_studio;
    if (application.find("prusa") != std::string::npos) return MadeBy::prusa_slicer;
    // The part's presence is a last hint for files whose application text names no known program.
    // An entry at index 0 counts as found, since the test is on the optional and not on its
    // number.
    if (application.find("slic3r") != std::string::npos || package.find("Metadata/Slic3r_PE_model.config")) {
        return MadeBy::prusa_slicer;
    }
    return MadeBy::unknown;
}

// Walks the XML with a stack of roles and fills in plates, objects and parts as their elements
// open. Any XML error discards everything gathered so far, so callers get complete settings or the
// defaults.
SlicerSettings parse_slicer_settings(std::string_view text, bool& malformed) {
    SlicerSettings settings;
    malformed = false;
    auto xml = XmlReader::over(text);
    // Holds one role per element still open, innermost last. Each end event removes one, so pushes
    // must match the start events exactly.
    std::vector<Role> roles;
    // The object that nested parts and metadata belong to, or null if its id was missing or
    // invalid. Each object element sets it again, so children of a nameless id can't land on the
    // previous object.
    SettingsObject* current = nullptr;
    for (;;) {
        auto event = xml.next();
        if (!event) {
            malformed = true;
            return {};
        }
        if (*event == XmlEvent::end_document) break;
        if (*event == XmlEvent::end) {
            roles.pop_back();
            continue;
        }
        if (*event != XmlEvent::start && *event != XmlEvent::empty) continue;
        const auto name = xml.local_name();
        const auto attr = [&](std::string_view key) -> std::optional<std::string> {
            std::optional<std::string> out;
            for (const auto& a : xml.attributes()) {
                // There is no early exit, so if two attributes share a local name under different
                // prefixes, the later one is used.
                if (a.local_name() == key) out = attribute_text(a.value);
            }
            return out;
        };
        const auto index = [&](std::string_view key) -> std::optional<std::uint32_t> {
            const auto text = attr(key);
            return text ? parse_index(*text) : std::nullopt;
        };
        Role role = Role::other;
        // A root other than config gets the role other, and nothing beneath it is recognised. The
        // result is then empty but still marked as read.
        if (roles.empty()) {
            if (name == "config") role = Role::config;
        } else if (roles.back() == Role::config && name == "plate") {
            role = Role::plate;
            settings.plates.emplace_back();
        } else if (roles.back() == Role::config && name == "object") {
            role = Role::object;
            const auto id = index("id");
            // A repeated id reaches the entry made earlier, so parts of a second object element
            // with that id are added to the first one's.
            current = id ? &settings.objects[*id] : nullptr;
        } else if (roles.back() == Role::object && (name == "part" || name == "volume")) {
            role = Role::part;
            if (current) {
                SettingsPart part;
                part.id = index("id");
                // The last index decides whether there is a range at all. With lastid="11" and no
                // firstid, the range is 0 to 11.
                if (const auto last = index("lastid")) part.range = std::pair{index("firstid").value_or(0), *last};
                if (const auto subtype = attr("subtype")) part.kind = part_kind(*subtype);
                current->parts.push_back(std::move(part));
            }
        } else if (roles.back() == Role::plate && name == "model_instance") {
            role = Role::instance;
            // Both numbers start out empty and are filled by the metadata inside. An instance that
            // never gets an object id matches nothing in plate_of.
            if (!settings.plates.empty()) settings.plates.back().instances.emplace_back();
        } else if (name == "metadata" && roles.back() != Role::config && roles.back() != Role::other) {
            const std::string key = attr("key").value_or("");
            const std::optional<std::string> value = attr("value");
            const auto number = [&] { return value ? parse_index(*value) : std::nullopt; };
            switch (roles.back()) {
            case Role::plate:
                if (key == "plater_id" && !settings.plates.empty()) settings.plates.back().id = nonzero(number());
                break;
            case Role::instance:
                if (!settings.plates.empty() && !settings.plates.back().instances.empty()) {
                    auto& instance = settings.plates.back().instances.back();
                    if (key == "object_id") instance.first = number();
                    if (key == "instance_id") instance.second = number();
                }
                break;
            case Role::object:
                // A name entry without a value gives an empty name, not an absent one, so it still
                // takes precedence over the model's name in read_3mf.
                if (current && key == "name") current->name = value.value_or("");
                if (current && key == "extruder") current->extruder = nonzero(number());
                break;
            case Role::part:
                // The last part in the list is the one now open, since it was appended when its
                // element began. The test on current covers parts that were not stored because
                // their object had no usable id.
                if (current && !current->parts.empty()) {
                    auto& part = current->parts.back();
                    if (key == "name") part.name = value.value_or("");
                    if (key == "extruder") part.extruder = nonzero(number());
                    // Any value but 1 leaves the kind as it was, so "0" doesn't undo a kind set by
                    // subtype. Entries are applied in file order: a later part_type or volume_type
                    // replaces what came before.
                    if (key == "modifier" && value && tl::text::trim(*value) == "1") part.kind = PartKind::modifier;
                    if ((key == "part_type" || key == "volume_type") && value) part.kind = part_kind(*value);
                }
                break;
            default:
                break;
            }
        }
        // Pushed after the element is handled, so that roles.back() means the parent throughout
        // the code above. Self-closing elements aren't pushed, as no end event follows to remove
        // them.
        if (*event == XmlEvent::start) roles.push_back(role);
    }
    // Reached just after a clean end of the document. read_3mf uses the flag to choose the slicer
    // colour rule, even if no object was listed.
    settings.read = true;
    return settings;
}

// The first of the two parts that exists is the one used. If it is malformed, the import goes on
// with default settings and a note, without trying the second; a part that can't be read is an
// error.
std::expected<SlicerSettings, std::string> read_slicer_settings(Package& package, std::vector<std::string>& notes) {
    for (const std::string_view name : {"Metadata/model_settings.config", "Metadata/Slic3r_PE_model.config"}) {
        auto text = read_package_part(package, name);
        if (!text) return std::unexpected(text.error());
        if (!*text) continue;
        bool malformed = false;
        SlicerSettings settings = parse_slicer_settings(**text, malformed);
        if (malformed) notes.push_back("The file's part settings couldn't be read, so parts may show the wrong filaments.");
        return settings;
    }
    return SlicerSettings{};
}

// Looks for the exact instance on any plate before settling for a plate that lists the object at
// all. If plate 1 lists object 4 instance 0 and plate 2 lists instance 1, instance 1 gives plate
// 2, while an unlisted instance 2 gives plate 1.
std::optional<std::uint32_t> plate_of(const SlicerSettings& settings, std::uint32_t object_id,
                                      std::uint32_t instance) {
    const auto number = [&](std::size_t i) {
        // A plate without an id is numbered by position from 1, so the third one becomes 3.
        return settings.plates[i].id.value_or(static_cast<std::uint32_t>(i + 1));
    };
    for (std::size_t i = 0; i < settings.plates.size(); ++i) {
        for (const auto& [object, id] : settings.plates[i].instances) {
            // An instance without an id counts as instance 0, which is the number read_3mf gives
            // to an object's first build item.
            if (object == object_id && id.value_or(0) == instance) return number(i);
        }
    }
    for (std::size_t i = 0; i < settings.plates.size(); ++i) {
        for (const auto& [object, id] : settings.plates[i].instances) {
            if (object == object_id) return number(i);
        }
    }
    return std::nullopt;
}

}  // namespace tl::formats::threemf
