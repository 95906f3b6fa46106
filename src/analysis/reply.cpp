/*
 * Turns a finished analysis into the two forms sent out: JSON text for the figures and a compact
 * byte buffer for the per-triangle values. The JSON is built as a value tree and written once,
 * while the overlay is appended front to back into one vector, so its padding can be worked out
 * from the current size.
 */
#include "analysis/reply.hpp"

#include <bit>
#include <cstring>

namespace quillmere::analysis {

namespace {

using tl::json::Value;

// Shifting gives the low byte first whatever the host's byte order: 0x01020304 becomes 4, 3, 2, 1.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

}  // namespace

Value summary_json(const tl::analysis::Summary& s) {
    Value rows = Value::array();
    for (const auto& f : s.filaments) {
        Value row = Value::object();
        row.add("filament", Value(f.filament));
        row.add("volume", Value(f.volume));
        row.add("grams", Value(f.grams));
        row.add("meters", Value(f.meters));
        row.add("purgeGrams", Value(f.purgeGrams));
        rows.push(std::move(row));
    }
    Value out = Value::object();
    out.add("volume", Value(s.volume));
    out.add("overhangArea", Value(s.overhangArea));
    out.add("thinWallArea", Value(s.thinWallArea));
    // The test is for presence, so a measured thickness of 0 is still written as a number.
    out.add("minThickness", s.minThickness ? Value(*s.minThickness) : Value(nullptr));
    out.add("bodies", Value(s.bodies));
    out.add("floatingBodies", Value(s.floatingBodies));
    out.add("bedContactArea", Value(s.bedContactArea));
    out.add("height", Value(s.height));
    out.add("layers", Value(s.layers));
    out.add("filaments", std::move(rows));
    out.add("colorChanges", Value(s.colorChanges));
    out.add("colorChangeLayers", Value(s.colorChangeLayers));
    out.add("purgeGrams", Value(s.purgeGrams));
    out.add("printTime", Value(s.printTime));
    return out;
}

std::string analysis_reply(const tl::model::ModelDoc& model,
                           const tl::analysis::PrintAnalysis& analysis) {
    Value objects = Value::array();
    const std::size_t n = std::min(analysis.objects.size(), model.objects.size());
    for (std::size_t i = 0; i < n; ++i) {
        Value row = summary_json(analysis.objects[i]);
        // Added after the summary's own keys, so the name comes last in the row.
        row.add("name", Value(model.objects[i].name));
        objects.push(std::move(row));
    }
    Value warnings = Value::array();
    for (const auto& w : analysis.warnings) warnings.push(Value(w));
    Value out = Value::object();
    out.add("objects", std::move(objects));
    out.add("total", summary_json(analysis.total));
    out.add("warnings", std::move(warnings));
    return tl::json::write(out);
}

std::vector<std::uint8_t> encode_overlay(const tl::analysis::PrintAnalysis& analysis) {
    const std::size_t n = analysis.overhang.size();
    std::size_t triangles = 0;
    for (const auto& r : analysis.overhang) triangles += r.size();
    // The magic made with the vector: GCC 12 takes an insert of it after the reserve for an
    // overflow.
    std::vector<std::uint8_t> out{'T', 'A', '0', '1'};
    // Eight bytes per triangle cover 1 overhang byte, 4 thickness bytes and 3 spare. A region
    // needs at most 3 padding bytes, and an empty one needs none, so one triangle already pays for
    // it.
    out.reserve(8 + 4 * n + 8 * triangles);
    put_u32(out, static_cast<std::uint32_t>(n));
    for (const auto& r : analysis.overhang) put_u32(out, static_cast<std::uint32_t>(r.size()));
    const std::size_t blocks = std::min(n, analysis.thickness.size());
    for (std::size_t k = 0; k < blocks; ++k) {
        out.insert(out.end(), analysis.overhang[k].begin(), analysis.overhang[k].end());
        while (out.size() % 4 != 0) out.push_back(0);
        // The bit pattern is copied unchanged, so infinity survives, which JSON numbers could not
        // carry.
        for (float t : analysis.thickness[k]) put_u32(out, std::bit_cast<std::uint32_t>(t));
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> read_analysis_overlay(
    DesignAnalyses* design, std::string_view revision) {
    // Null settings accept whichever settings the revision was analyzed with. The lookup also
    // counts as a use, and the shared pointer keeps the analysis alive while it is encoded, even
    // if the store drops it meanwhile.
    auto analysis = design ? design->find(revision, nullptr) : nullptr;
    if (!analysis) return std::unexpected(std::string("Analyze this revision first."));
    return encode_overlay(*analysis);
}

}  // namespace quillmere::analysis
