// updates.json: when the update feed was last checked.
#include "table.hpp"
#include "writing.hpp"

namespace quillmere::records {

std::expected<Checked, std::string> Checked::from_json(std::string_view bytes) {
    return read::read_file<Checked>(bytes);
}

std::string Checked::to_json() const {
    return write::record(*this);
}

bool update_check_is_recent(const Checked& checked, std::uint64_t now) {
    constexpr std::uint64_t day = 86'400;
    // Without the >= test the unsigned subtraction could wrap and make a far future time look
    // recent: now 5 and a recorded 2^64 - 1 differ by 6.
    return checked.checked && now >= *checked.checked && now - *checked.checked < day;
}

}  // namespace quillmere::records
