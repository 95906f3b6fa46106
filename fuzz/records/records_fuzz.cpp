// Whatever the bytes, every file reader returns its record or a sentence. A record that reads
// is written, read again into an equal record and written again into the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/project_files.hpp"
#include "records/settings.hpp"

namespace {

using namespace quillmere::records;

template <class R, class Read, class Write>
void round_trip(std::string_view bytes, Read read, Write write) {
    const auto record = read(bytes);
    if (!record) {
        if (record.error().empty()) __builtin_trap();
        return;
    }
    const std::string text = write(*record);
    const auto again = read(text);
    if (!again || !(*again == *record)) __builtin_trap();
    if (write(*again) != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    round_trip<Settings>(bytes, Settings::from_json, [](const Settings& s) {
        auto text = Settings::to_json(s);
        if (!text) __builtin_trap();  // what was read from JSON is UTF-8
        return *text;
    });
    round_trip<Project>(bytes, read_project_json,
                        [](const Project& p) { return write_project_json(p); });
    round_trip<Report>(bytes, read_report_json,
                       [](const Report& r) { return serialize_report(r); });
    round_trip<Asset>(bytes, Asset::from_json, [](const Asset& a) { return a.to_json(); });
    round_trip<Profile>(bytes, read_profile_json, write_profile_json);
    round_trip<ProfileAsset>(bytes, read_profile_asset_json, write_profile_asset_json);
    round_trip<Checked>(bytes, Checked::from_json, [](const Checked& c) { return c.to_json(); });
    return 0;
}
