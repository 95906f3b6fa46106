// The events the page receives and their payloads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/value_sets.hpp"

namespace quillmere::records {

// clang-format off

// ---- event payloads ------------------------------------------------------------------------

inline constexpr std::string_view model_progress_event = "model-progress";
inline constexpr std::string_view import_progress_event = "import-progress";

// The payload of `model-progress`; `kind` says what `text` holds.
struct ModelProgress {
    QM_KEYS_ModelProgress(QM_RECORD_MEMBER)
    friend bool operator==(const ModelProgress&, const ModelProgress&) = default;
};

// The payload of `import-progress`.
struct ImportProgress {
    QM_KEYS_ImportProgress(QM_RECORD_MEMBER)
    friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

// An event as it is handed to the desktop shell.
struct Event {
    std::string_view name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
};

// The two events of one import step, in the order they go out: the sentence as a status of
// `turn_id`, then the counts with the same sentence.
std::array<Event, 2> import_step_events(std::string_view project_id, std::string_view turn_id,
                                        std::uint64_t done, std::uint64_t total,
                                        std::string_view text);

// The payload of `vintrel-turn`: the design whose hosted turn ended, its cost and the balance
// after it, in millionths of a dollar (a negative balance keeps its sign).
struct TurnUsage {
    QM_KEYS_TurnUsage(QM_RECORD_MEMBER)
    std::string serialize() const;
    friend bool operator==(const TurnUsage&, const TurnUsage&) = default;
};

// clang-format on

}  // namespace quillmere::records
