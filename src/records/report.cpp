// build.json: the build report and the volume per filament.
#include "table.hpp"
#include "writing.hpp"

namespace quillmere::records {

void write_color_use(std::string& out, const ColorUse& use) {
    write::record(out, use);
}

// The keys are added by hand, so a field added to ColorUse appears here only once it gets its own
// add call.
tl::json::Value color_use_value(const ColorUse& use) {
    tl::json::Value out = tl::json::Value::object();
    out.add("filament", use.filament);
    out.add("volume", use.volume);
    return out;
}

std::string serialize_report(const Report& report) {
    return write::record(report);
}

// Appends to what out already holds, whereas the overload above returns a new string.
void serialize_report(std::string& out, const Report& report) {
    write::record(out, report);
}

std::expected<Report, std::string> read_report_json(std::string_view bytes) {
    return read::read_file<Report>(bytes);
}

}  // namespace quillmere::records
