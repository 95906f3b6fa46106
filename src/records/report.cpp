// build.json: the build report and the volume per filament.
#include "records/reading.hpp"
#include "records/writing.hpp"

namespace quillmere::records {

void ColorUse::write(std::string& out) const {
    write::record(out, *this);
}

tl::json::Value ColorUse::to_value() const {
    tl::json::Value out = tl::json::Value::object();
    out.add("filament", filament);
    out.add("volume", volume);
    return out;
}

std::string Report::serialize() const {
    return write::record(*this);
}

void Report::serialize(std::string& out) const {
    write::record(out, *this);
}

std::expected<Report, std::string> read_report_json(std::string_view bytes) {
    return read::read_file<Report>(bytes);
}

}  // namespace quillmere::records
