/*
 * Builds the list of designs, newest first, from the folders in the store's root. Each folder with
 * a valid identifier for a name has its history loaded for the design's name, while the date comes
 * from the modification time of project.json. Times stay in nanoseconds for sorting and become
 * whole seconds only in the summary. project_summary makes the same summary for one design already
 * loaded.
 */
#include "projects/listing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>


#include "projects/document.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

namespace {

// project.json's modification time in nanoseconds since 1970, or the error number.
std::expected<__int128, int> modified_nanoseconds(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno);
    return static_cast<__int128>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

records::ProjectSummary summary_of(const Project& project, __int128 nanoseconds) {
    return listed_summary(project.id, project.name, nanoseconds);
}

}  // namespace

records::ProjectSummary listed_summary(std::string id, std::string name, __int128 nanoseconds) {
    records::ProjectSummary summary{};
    summary.id = std::move(id);
    summary.name = std::move(name);
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ns
    // gives -1 s, not 0, and -1500000000 ns gives -2 s.
    const __int128 seconds = nanoseconds >= 0 ? nanoseconds / 1'000'000'000
                                              : -((-nanoseconds + 999'999'999) / 1'000'000'000);
    summary.updated = records::updated_seconds(static_cast<std::int64_t>(seconds));
    return summary;
}

std::expected<std::vector<records::ProjectSummary>, std::string> list_projects_in_store(
    const ProjectStore& store) {
    auto entries = list_folder(store.root);
    if (!entries) return std::unexpected(entries.error());
    struct Found {
        __int128 time;
        std::size_t position;  // in the listing, so equal times keep its order
        records::ProjectSummary summary;
    };
    std::vector<Found> found;
    for (const fs::directory_entry& entry : *entries) {
        std::error_code error;
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        const std::string name = entry.path().filename().string();
        // The folder name may end up as the name shown, so one that isn't valid UTF-8 is skipped.
        if (!tl::text::is_utf8(name)) continue;
        if (!validate_id(name)) continue;
        auto project = load_history(store, name);
        // A folder without project.json is no design; one whose project.json doesn't read is
        // listed under its folder's name, so that it isn't lost from sight, and opening it
        // answers the sentence that names the file.
        if (!project && project.error() == design_gone_sentence) continue;
        // A time that can't be read counts as 0, which puts the design after those changed since
        // 1970 but keeps it listed.
        const __int128 time = modified_nanoseconds(entry.path() / "project.json").value_or(0);
        found.push_back({time, found.size(), project ? summary_of(*project, time) : listed_summary(name, name, time)});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // std::sort may reorder equal items, so `position` settles ties.
        return a.time != b.time ? a.time > b.time : a.position < b.position;
    });
    std::vector<records::ProjectSummary> out;
    out.reserve(found.size());
    for (Found& f : found) out.push_back(std::move(f.summary));
    return out;
}

std::expected<records::ProjectSummary, std::string> project_summary(const ProjectStore& store,
                                                                    const Project& project) {
    if (auto ok = validate_id(project.id); !ok) return std::unexpected(ok.error());
    // Here a missing time is an error, unlike in the list.
    auto time = modified_nanoseconds(store.project_folder(project.id) / "project.json");
    if (!time) return std::unexpected(system_message(time.error()));
    return summary_of(project, *time);
}

}  // namespace quillmere::projects
