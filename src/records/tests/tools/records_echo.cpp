// Reads record files from standard input and answers each with the record written again, or
// with the reader's failure, for the differential test against Python's json module.
//
// Input: one frame per file, "{kind} {byte count}", a line feed, then the bytes. Kinds:
// settings, project, report, asset, profile, profile-asset, checked.
// Output: one line per file, "ok " and the written record, or "error " and the failure. The
// written form is compact, so a line holds one answer.
#include <iostream>
#include <iterator>
#include <string>

#include "records/project_files.hpp"
#include "records/settings.hpp"

namespace {

using namespace quillmere::records;

template <class R>
std::string answer(const std::expected<R, std::string>& record, std::string (*write)(const R&)) {
    return record ? "ok " + write(*record) : "error " + record.error();
}

std::string echo(std::string_view kind, std::string_view bytes) {
    if (kind == "settings") {
        auto s = Settings::from_json(bytes);
        if (!s) return "error " + s.error();
        auto text = Settings::to_json(*s);
        return text ? "ok " + *text : "error " + text.error();
    }
    if (kind == "project") {
        return answer<Project>(read_project_json(bytes), write_project_json);
    }
    if (kind == "report") {
        return answer<Report>(read_report_json(bytes),
                              [](const Report& r) { return serialize_report(r); });
    }
    if (kind == "asset") {
        return answer<Asset>(Asset::from_json(bytes), [](const Asset& a) { return a.to_json(); });
    }
    if (kind == "profile") return answer<Profile>(read_profile_json(bytes), write_profile_json);
    if (kind == "profile-asset") {
        return answer<ProfileAsset>(read_profile_asset_json(bytes), write_profile_asset_json);
    }
    if (kind == "checked") {
        return answer<Checked>(Checked::from_json(bytes),
                               [](const Checked& c) { return c.to_json(); });
    }
    return "error unknown kind";
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    std::string out;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t line_end = input.find('\n', at);
        if (line_end == std::string::npos) break;
        const std::string header = input.substr(at, line_end - at);
        const std::size_t space = header.find(' ');
        const std::size_t length = std::stoul(header.substr(space + 1));
        out += echo(std::string_view(header).substr(0, space),
                    std::string_view(input).substr(line_end + 1, length));
        out += '\n';
        at = line_end + 1 + length;
    }
    std::cout << out;
    return 0;
}
