// quillmere-analyze: the print analysis passes over model documents or STL files, for tests and
// benchmarks.
//
//   quillmere-analyze passes [--layer-height H] [--first-layer-height F] [--threads N]
//                            [--object a.stl,b.stl]... INPUT...
//   quillmere-analyze analyze [--settings FILE] [--overlay OUT] [--threads N] INPUT...
//   quillmere-analyze orient [--object N] [--settings FILE] INPUT...
//
// `passes` prints one JSON object per print object, one a line; `analyze` prints the reply of
// the page's analyze_model (and writes the read_analysis overlay to OUT), `orient` the answer
// of orient_model, one line per document. STL files given together form one document, one
// print object per file. Bad input prints a sentence on standard error and exits 1.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "stl.hpp"
#include "analysis/orient.hpp"
#include "analysis/reply.hpp"
#include "tl-analysis/analysis.hpp"
#include "tl-analysis/bvh.hpp"
#include "tl-analysis/layers.hpp"
#include "tl-base/json.hpp"

namespace {

using namespace tl;
using quillmere::analyze::looks_like_binary_stl;
using quillmere::analyze::read_binary_stl;

// 1 GiB for each file; a file of exactly 1073741824 bytes is still accepted.
constexpr std::size_t max_input_bytes = std::size_t{1} << 30;
constexpr const char* usage =
    "usage: quillmere-analyze passes [--layer-height H] [--first-layer-height F] [--threads N] "
    "[--object a.stl,b.stl]... INPUT...\n"
    "       quillmere-analyze analyze [--settings FILE] [--overlay OUT] [--threads N] INPUT...\n"
    "       quillmere-analyze orient [--object N] [--settings FILE] INPUT...";

// Takes the size by seeking to the end and checks it before allocating, so an oversized file costs
// no memory. A size that cannot be found (tellg gives -1) gets the same message as one that is too
// large. An empty file gives an empty vector, not an error.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("Could not open {}.", path));
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > max_input_bytes) {
        return std::unexpected(fmt::format("{} is too large to analyse.", path));
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A read that ends early also fails the stream, so a file that shrank after it was measured is
    // reported instead of being returned padded with zeros.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return std::unexpected(fmt::format("Could not read {}.", path));
    }
    return bytes;
}

// The whole text must be one finite number: "0.2" passes, while "", "0.2mm", "+1" and "inf" give
// nothing. from_chars does not depend on the locale, so the decimal sign is always a point.
std::optional<double> parse_number(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Empty parts are kept: "a.stl," gives "a.stl" and "", and the empty path then fails to open, so a
// stray comma is reported and not ignored.
std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const auto comma = text.find(',', at);
        // For the last part comma is npos, and the huge length left after subtracting at is cut by
        // substr to the end of the text.
        parts.push_back(text.substr(at, comma - at));
        if (comma == std::string::npos) return parts;
        at = comma + 1;
    }
}

// STL files gathered into one document: each group is one object, each file a region of it
// with a filament of its own.
struct StlDocument {
    // Regions refer to objects and palette entries by index, so both lists may only grow at the
    // end. Files a and b in one group and c in another give objects 0, 0, 1 and filaments 0, 1, 2.
    model::ModelDoc doc;

    // On failure, regions and palette entries of the earlier files stay behind without their
    // object, so the document must then be dropped, as load_documents does by returning the error.
    std::expected<void, std::string> add_object(const std::vector<std::string>& paths) {
        // The index the object will get when it is pushed after the loop; the regions need it
        // before then.
        const auto object = static_cast<std::uint16_t>(doc.objects.size());
        std::string name;
        for (const auto& path : paths) {
            auto bytes = read_file(path);
            if (!bytes) return std::unexpected(bytes.error());
            auto mesh = read_binary_stl(*bytes, path);
            if (!mesh) return std::unexpected(mesh.error());
            const auto filament = static_cast<std::uint16_t>(doc.palette.size());
            doc.palette.push_back({fmt::format("f{}", filament), path, "#808080", {}});
            model::ModelRegion region;
            region.object = object;
            region.filament = filament;
            // One entry per triangle, each marked as having no feature. The count has to be read
            // before the mesh is moved into the region on the next line.
            region.feature_refs.assign(mesh->triangles.size(), model::no_index);
            region.mesh = std::move(*mesh);
            doc.regions.push_back(std::move(region));
            // Joins the paths with commas, so the object's name in the output is the text given to
            // --object, such as "a.stl,b.stl".
            name += (name.empty() ? "" : ",") + path;
        }
        doc.objects.push_back({name});
        return {};
    }
};

// Downward faces whose highest corner lies within the bed tolerance of the lowest point rest on
// the bed, as the analysis classifies them.
std::vector<std::uint8_t> bed_contact(const analysis::AnalysisMesh& mesh, const analysis::Contacts& contacts,
                                      const analysis::PrintSettings& s) {
    // One flag per triangle, in the order of mesh.triangles; contacts must have been made from the
    // same mesh, since it is read with the same index.
    std::vector<std::uint8_t> flags(mesh.triangles.size(), 0);
    const double bed = mesh.bounds.min[2] + s.bedTolerance;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        flags[t] = analysis::classify_triangle(mesh.triangles[t], contacts[t].has_value(), bed, 2, 0)
                       .bed_contact;
    }
    return flags;
}

json::Member member(std::string key, json::Value value) {
    return json::Member{std::move(key), std::move(value)};
}

// Runs the passes on one object and gathers their results into one JSON object. The contact pass
// comes first because thickness, body lowest points and layer areas all take its result. Contact
// and thickness can fail, and their error ends the object without a partial result.
std::expected<json::Value, std::string> analyse_object(const model::ModelDoc& doc, std::uint16_t object,
                                                       const analysis::PrintSettings& settings,
                                                       const analysis::LayerPlan& plan) {
    json::Object out;
    out.push_back(member("object", json::Value(doc.objects[object].name)));
    auto mesh = analysis::AnalysisMesh::build(doc, object);
    // An object for which no mesh can be built still gets every member, in the same order as
    // below, with zeros, empty lists and null, so a reader of the output needs no special case.
    if (!mesh) {
        out.push_back(member("triangles", json::Value(0)));
        out.push_back(member("contacts", json::Value(0)));
        out.push_back(member("bodies", json::Value(json::Array{})));
        out.push_back(member("thinnest", json::Value(nullptr)));
        out.push_back(member("unmeasured", json::Value(0)));
        out.push_back(member("layers", json::Value(json::Array{})));
        return json::Value(std::move(out));
    }
    const auto bvh = analysis::TriangleBvh::build(*mesh);
    auto contacts = analysis::contact_pass(*mesh, bvh, {});
    if (!contacts) return std::unexpected(contacts.error());
    auto thickness = analysis::thickness_pass(*mesh, bvh, *contacts, {});
    if (!thickness) return std::unexpected(thickness.error());
    // The welded corners are shared by the body and layer passes, so both work from the same
    // joined surface.
    const auto welded = analysis::weld_corners(*mesh, doc);
    const auto bodies = analysis::body_lowest_points(*mesh, welded, *contacts);
    // The same count goes to layer_areas and bounds the loop that reads its arrays, so both must
    // use this one plan.
    const auto n = analysis::layer_count(*mesh, plan);
    const auto areas = analysis::layer_areas(*mesh, welded, *contacts,
                                             bed_contact(*mesh, *contacts, settings), plan, n,
                                             settings);

    std::size_t contact_count = 0;
    for (const auto& c : *contacts) contact_count += c.has_value();
    // Infinity marks a triangle whose thickness was not measured. Starting from infinity as well
    // means it remains only if nothing was measured: values inf, 0.8 and 1.2 give thinnest 0.8 and
    // unmeasured 1.
    float thinnest = std::numeric_limits<float>::infinity();
    std::size_t unmeasured = 0;
    for (float t : *thickness) {
        if (std::isinf(t)) ++unmeasured; else thinnest = std::min(thinnest, t);
    }
    json::Array body_list;
    for (double low : bodies) body_list.push_back(json::Value(json::Object{member("lowest", json::Value(low))}));
    json::Array layers;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The layer centre is added to the object's lowest point, so z is in the document's
        // coordinates: with the lowest point at 5 and a centre of 0.1, z is 5.1.
        layers.push_back(json::Value(json::Object{
            member("z", json::Value(mesh->bounds.min[2] + analysis::layer_centre(i, plan))),
            member("area", json::Value(areas.area[i])),
            member("perimeter", json::Value(areas.perimeter[i])),
            member("islands", json::Value(areas.islands[i]))}));
    }
    out.push_back(member("triangles", json::Value(mesh->triangles.size())));
    out.push_back(member("contacts", json::Value(contact_count)));
    out.push_back(member("bodies", json::Value(std::move(body_list))));
    // JSON has no infinity, so an object without a measured triangle gets null here.
    out.push_back(member("thinnest", std::isinf(thinnest) ? json::Value(nullptr) : json::Value(static_cast<double>(thinnest))));
    out.push_back(member("unmeasured", json::Value(unmeasured)));
    out.push_back(member("layers", json::Value(std::move(layers))));
    return json::Value(std::move(out));
}

// Gives back the exit status, so main can report and return in one statement.
int fail(const std::string& sentence) {
    std::cerr << sentence << "\n";
    return 1;
}

// The documents of the inputs in the order given; the STL files and groups together form one
// more, after them.
std::expected<std::vector<model::ModelDoc>, std::string> load_documents(
    const std::vector<std::string>& inputs, const std::vector<std::vector<std::string>>& groups) {
    std::vector<model::ModelDoc> documents;
    // One collector for the whole run, so lone STL files and groups share its object and palette
    // numbering.
    StlDocument stl;
    for (const auto& path : inputs) {
        auto bytes = read_file(path);
        if (!bytes) return std::unexpected(bytes.error());
        // The kind of file is decided by its bytes, not its extension. A lone STL becomes an
        // object of its own, and add_object reads the file again from its path.
        if (looks_like_binary_stl(*bytes)) {
            if (auto r = stl.add_object({path}); !r) return std::unexpected(r.error());
            continue;
        }
        auto doc = model::ModelDoc::decode(*bytes);
        if (!doc) return std::unexpected(fmt::format("{}: {}", path, doc.error()));
        documents.push_back(std::move(*doc));
    }
    for (const auto& group : groups) {
        if (auto r = stl.add_object(group); !r) return std::unexpected(r.error());
    }
    // Added only when there is an STL region, so a run on model documents alone gets no empty
    // extra document. Inputs A (model), b.stl and C (model) give the documents A, C, then the one
    // holding b.stl.
    if (!stl.doc.regions.empty()) documents.push_back(std::move(stl.doc));
    return documents;
}

// Without a path the defaults are used, so callers need not ask whether --settings was given. A
// JSON error carries the path and position.
std::expected<analysis::PrintSettings, std::string> read_settings(const std::optional<std::string>& path) {
    if (!path) return analysis::PrintSettings::defaults();
    auto bytes = read_file(*path);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value) return std::unexpected(fmt::format("{}: {}", *path, value.error().with_position()));
    return analysis::parse_analysis_settings(&*value);
}

// If the file cannot be opened the stream is already failed and write does nothing, so the single
// check at the end covers both steps.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

// Handles the arguments first, then settings, then documents, so a mistake on the command line is
// reported before any model is loaded. Replies are collected in one string and printed at the end:
// a failure in a later document leaves standard output empty, even if earlier ones succeeded.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return fail(usage);
    const std::string command = args[0];
    if (command != "passes" && command != "analyze" && command != "orient") return fail(usage);
    auto settings = analysis::PrintSettings::defaults();
    std::optional<std::size_t> threads;
    std::optional<std::string> settings_file, overlay_file;
    std::optional<std::uint16_t> object;
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> inputs;
    // Decides by command which options exist. --object is allowed for two commands with different
    // meanings: a list of STL files for passes, an object number for orient.
    auto allowed = [&](const std::string& option) {
        if (option == "--threads") return true;
        if (command == "passes")
            return option == "--layer-height" || option == "--first-layer-height" || option == "--object";
        if (command == "analyze") return option == "--settings" || option == "--overlay";
        return option == "--settings" || option == "--object";
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!a.starts_with("--")) {
            inputs.push_back(a);
            continue;
        }
        if (!allowed(a)) return fail(fmt::format("Unknown option {}.\n{}", a, usage));
        if (i + 1 >= args.size()) return fail(fmt::format("{} needs a value.", a));
        // The next argument is taken as the value whatever it looks like, so "--layer-height -1"
        // reaches the number check instead of being read as an option.
        const std::string& v = args[++i];
        if (a == "--settings") {
            settings_file = v;
        } else if (a == "--overlay") {
            overlay_file = v;
        } else if (a == "--object" && command == "passes") {
            groups.push_back(split_commas(v));
        } else {
            // The options left at this point all take a number: the two layer heights, --threads,
            // and --object for orient.
            const auto number = parse_number(v);
            if (!number) return fail(fmt::format("{} needs a number, not \"{}\".", a, v));
            if (a == "--layer-height") settings.layerHeight = *number;
            if (a == "--first-layer-height") settings.firstLayerHeight = *number;
            if (a == "--object") {
                // The range is checked before the cast, because converting a double that does not
                // fit the integer type is undefined. Comparing with floor refuses fractions such
                // as 2.5.
                if (*number < 0 || *number > 65535 || std::floor(*number) != *number)
                    return fail("--object needs a whole number from 0 to 65535.");
                object = static_cast<std::uint16_t>(*number);
            }
            if (a == "--threads") {
                if (*number < 1 || *number > 256 || std::floor(*number) != *number) {
                    return fail("--threads needs a whole number from 1 to 256.");
                }
                threads = static_cast<std::size_t>(*number);
            }
        }
    }
    if (inputs.empty() && groups.empty()) return fail(usage);
    // These two commands take their settings from the file or the defaults, replacing the value
    // set up above. Only passes has flags that change single settings, so nothing given is lost.
    if (command != "passes") {
        auto read = read_settings(settings_file);
        if (!read) return fail(read.error());
        settings = std::move(*read);
    }
    // The heights came straight from the command line and have only been checked for being finite
    // numbers, so the settings are checked as a whole before any pass uses them.
    if (command == "passes") {
        if (auto ok = settings.check(); !ok) return fail(ok.error());
    }
    // TBB keeps the limit only while the control object lives. It is held out here so that it
    // lasts for all the work below; made inside the if, it would end at once.
    std::unique_ptr<tbb::global_control> limit;
    if (threads) {
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, *threads);
    }
    auto documents = load_documents(inputs, groups);
    if (!documents) return fail(documents.error());

    std::string out;
    for (const auto& doc : *documents) {
        if (command == "analyze") {
            auto result = analysis::analyze(doc, settings, {});
            if (!result) return fail(result.error());
            out += quillmere::analysis::analysis_reply(doc, *result) + "\n";
            if (overlay_file && !write_file(*overlay_file, quillmere::analysis::encode_overlay(*result)))
                return fail(fmt::format("Could not write {}.", *overlay_file));
            continue;
        }
        if (command == "orient") {
            // Without --object the number is left unset and is passed on that way.
            auto list = quillmere::analysis::find_orientations(doc, object, settings);
            if (!list) return fail(list.error());
            out += analysis::to_json_orientations(*list) + "\n";
            continue;
        }
        // Checked before the passes, which look up objects and regions by index.
        if (auto ok = doc.validate(); !ok) return fail(ok.error());
        // One plan for the whole document, so its objects are all sliced with the same layer
        // heights.
        const auto plan = analysis::layer_plan(doc, settings);
        for (std::size_t o = 0; o < doc.objects.size(); ++o) {
            auto value = analyse_object(doc, static_cast<std::uint16_t>(o), settings, plan);
            if (!value) return fail(value.error());
            out += json::write(*value);
            out += '\n';
        }
    }
    // Written by length, in one piece, after every document has succeeded.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
