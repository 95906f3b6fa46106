// An outline profile's geometry file and its description file.
#include "table.hpp"
#include "writing.hpp"

namespace quillmere::records {

// Binds the shared table-driven reader and writer to an outline profile's two records; the record
// type alone selects the keys, and reading can fail with a sentence while writing returns plain
// text.
std::expected<Profile, std::string> read_profile_json(std::string_view bytes) {
    return read::read_file<Profile>(bytes);
}

std::expected<ProfileAsset, std::string> read_profile_asset_json(std::string_view bytes) {
    return read::read_file<ProfileAsset>(bytes);
}

std::string write_profile_json(const Profile& profile) {
    return write::record(profile);
}

std::string write_profile_asset_json(const ProfileAsset& asset) {
    return write::record(asset);
}

}  // namespace quillmere::records
