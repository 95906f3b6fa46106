// quillmere-analyze: the print analysis passes over model documents or STL files, for tests and
// benchmarks.
//
//   quillmere-analyze passes [--layer-height H] [--first-layer-height F] [--threads N]
//                            [--object a.stl,b.stl]... INPUT...
//
// Prints one JSON object per print object, one a line; bad input prints a sentence on standard
// error and exits 1.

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
#include "tl-analysis/bvh.hpp"
#include "tl-analysis/layers.hpp"
#include "tl-base/json.hpp"

namespace {

using namespace tl;
using quillmere::analyze::looks_like_binary_stl;
using quillmere::analyze::read_binary_stl;

constexpr std::size_t max_input_bytes = std::size_t{1} << 30;
constexpr const char* usage =
    "usage: quillmere-analyze passes [--layer-height H] [--first-layer-height F] [--threads N] "
    "[--object a.stl,b.stl]... INPUT...";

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
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return std::unexpected(fmt::format("Could not read {}.", path));
    }
    return bytes;
}

std::optional<double> parse_number(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const auto comma = text.find(',', at);
        parts.push_back(text.substr(at, comma - at));
        if (comma == std::string::npos) return parts;
        at = comma + 1;
    }
}

// STL files gathered into one document: each group is one object, each file a region of it
// with a filament of its own.
struct StlDocument {
    model::ModelDoc doc;

    std::expected<void, std::string> add_object(const std::vector<std::string>& paths) {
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
            region.feature_refs.assign(mesh->triangles.size(), model::no_index);
            region.mesh = std::move(*mesh);
            doc.regions.push_back(std::move(region));
            name += (name.empty() ? "" : ",") + path;
        }
        doc.objects.push_back({name});
        return {};
    }
};

analysis::LayerPlan plan_for(const model::ModelDoc& doc, const analysis::PrintSettings& s) {
    double tallest = 0;
    for (std::size_t o = 0; o < doc.objects.size(); ++o) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const auto& r : doc.regions) {
            if (r.object != o) continue;
            if (auto b = r.mesh.bounds()) {
                lo = std::min(lo, static_cast<double>(b->min[2]));
                hi = std::max(hi, static_cast<double>(b->max[2]));
            }
        }
        if (lo <= hi) tallest = std::max(tallest, hi - lo);
    }
    analysis::LayerPlan plan{s.firstLayerHeight, s.layerHeight, 1};
    if (tallest > s.firstLayerHeight + 1e-9) {
        const double n = std::ceil((tallest - s.firstLayerHeight) / s.layerHeight - 1e-6) + 1;
        if (n > 50000) {
            plan.layer_height = tallest / 50000;
            plan.first_layer = std::max(s.firstLayerHeight, plan.layer_height);
            plan.scale = plan.layer_height / s.layerHeight;
        }
    }
    return plan;
}


// Downward faces whose highest corner lies within the bed tolerance of the lowest point rest on
// the bed; contact and degenerate faces never do.
std::vector<std::uint8_t> bed_contact(const analysis::AnalysisMesh& mesh, const analysis::Contacts& contacts,
                                      double tolerance) {
    std::vector<std::uint8_t> flags(mesh.triangles.size(), 0);
    const double bed = mesh.bounds.min[2] + tolerance;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        if (contacts[t] || tri.area == 0 || tri.normal[2] >= 0) continue;
        const double high = std::max({static_cast<double>(tri.corners[0][2]), static_cast<double>(tri.corners[1][2]),
                                      static_cast<double>(tri.corners[2][2])});
        flags[t] = high <= bed;
    }
    return flags;
}

json::Member member(std::string key, json::Value value) {
    return json::Member{std::move(key), std::move(value)};
}

std::expected<json::Value, std::string> analyse_object(const model::ModelDoc& doc, std::uint16_t object,
                                                       const analysis::PrintSettings& settings,
                                                       const analysis::LayerPlan& plan) {
    json::Object out;
    out.push_back(member("object", json::Value(doc.objects[object].name)));
    auto mesh = analysis::AnalysisMesh::build(doc, object);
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
    const auto welded = analysis::weld_corners(*mesh, doc);
    const auto bodies = analysis::body_lowest_points(*mesh, welded, *contacts);
    const auto n = analysis::layer_count(*mesh, plan);
    const auto areas = analysis::layer_areas(*mesh, welded, *contacts,
                                             bed_contact(*mesh, *contacts, settings.bedTolerance), plan, n,
                                             settings);

    std::size_t contact_count = 0;
    for (const auto& c : *contacts) contact_count += c.has_value();
    float thinnest = std::numeric_limits<float>::infinity();
    std::size_t unmeasured = 0;
    for (float t : *thickness) {
        if (std::isinf(t)) ++unmeasured; else thinnest = std::min(thinnest, t);
    }
    json::Array body_list;
    for (double low : bodies) body_list.push_back(json::Value(json::Object{member("lowest", json::Value(low))}));
    json::Array layers;
    for (std::uint64_t i = 0; i < n; ++i) {
        layers.push_back(json::Value(json::Object{
            member("z", json::Value(mesh->bounds.min[2] + analysis::layer_centre(i, plan))),
            member("area", json::Value(areas.area[i])),
            member("perimeter", json::Value(areas.perimeter[i])),
            member("islands", json::Value(areas.islands[i]))}));
    }
    out.push_back(member("triangles", json::Value(mesh->triangles.size())));
    out.push_back(member("contacts", json::Value(contact_count)));
    out.push_back(member("bodies", json::Value(std::move(body_list))));
    out.push_back(member("thinnest", std::isinf(thinnest) ? json::Value(nullptr) : json::Value(static_cast<double>(thinnest))));
    out.push_back(member("unmeasured", json::Value(unmeasured)));
    out.push_back(member("layers", json::Value(std::move(layers))));
    return json::Value(std::move(out));
}

int fail(const std::string& sentence) {
    std::cerr << sentence << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "passes") return fail(usage);
    auto settings = analysis::PrintSettings::defaults();
    std::optional<std::size_t> threads;
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> inputs;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takes_value = a == "--layer-height" || a == "--first-layer-height" || a == "--threads" ||
                                 a == "--object";
        if (takes_value) {
            if (i + 1 >= args.size()) return fail(fmt::format("{} needs a value.", a));
            const std::string& v = args[++i];
            if (a == "--object") {
                groups.push_back(split_commas(v));
                continue;
            }
            const auto number = parse_number(v);
            if (!number) return fail(fmt::format("{} needs a number, not \"{}\".", a, v));
            if (a == "--layer-height") settings.layerHeight = *number;
            if (a == "--first-layer-height") settings.firstLayerHeight = *number;
            if (a == "--threads") {
                if (*number < 1 || *number > 256 || std::floor(*number) != *number) {
                    return fail("--threads needs a whole number from 1 to 256.");
                }
                threads = static_cast<std::size_t>(*number);
            }
        } else if (a.starts_with("--")) {
            return fail(fmt::format("Unknown option {}.\n{}", a, usage));
        } else {
            inputs.push_back(a);
        }
    }
    if (inputs.empty() && groups.empty()) return fail(usage);
    if (auto ok = settings.check(); !ok) return fail(ok.error());
    std::unique_ptr<tbb::global_control> limit;
    if (threads) {
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, *threads);
    }

    // Documents in the order given; the STL files and groups together form one more.
    std::vector<model::ModelDoc> documents;
    StlDocument stl;
    for (const auto& path : inputs) {
        auto bytes = read_file(path);
        if (!bytes) return fail(bytes.error());
        if (looks_like_binary_stl(*bytes)) {
            if (auto r = stl.add_object({path}); !r) return fail(r.error());
            continue;
        }
        auto doc = model::ModelDoc::decode(*bytes);
        if (!doc) return fail(fmt::format("{}: {}", path, doc.error()));
        documents.push_back(std::move(*doc));
    }
    for (const auto& group : groups) {
        if (auto r = stl.add_object(group); !r) return fail(r.error());
    }
    if (!stl.doc.regions.empty()) documents.push_back(std::move(stl.doc));

    std::string out;
    for (const auto& doc : documents) {
        if (auto ok = doc.validate(); !ok) return fail(ok.error());
        const auto plan = plan_for(doc, settings);
        for (std::size_t o = 0; o < doc.objects.size(); ++o) {
            auto value = analyse_object(doc, static_cast<std::uint16_t>(o), settings, plan);
            if (!value) return fail(value.error());
            out += json::write(*value);
            out += '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
