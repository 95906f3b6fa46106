// The two callbacks an AI turn gets to show its progress: progress items as "model-progress"
// events, and each newly built model as the design's draft, announced once it is stored.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/app.hpp"
#include "jobs.hpp"
#include "tl-model/model.hpp"

namespace quillmere::app {

using TurnIdentity = ProgressSource;

// "model-progress" with the identity, `kind` and `text` as given; failures are dropped.
void emit_turn_progress(const App& app, const TurnIdentity& turn, std::string_view kind,
                        std::string_view text);

// Encodes `model` (outside the drafts lock), keeps it as the design's draft under the lock,
// then sends "model-progress" of kind "draft" with the build number in decimal. A model that
// cannot be encoded keeps the earlier draft and answers the encoder's sentence. With the turn's
// slot closed nothing is stored and no event is sent.
[[nodiscard]] std::expected<void, std::string> publish_draft(const App& app,
                                                             const TurnIdentity& turn,
                                                             const tl::model::ModelDoc& model,
                                                             std::uint64_t build_number,
                                                             const TurnDraftSlot* slot = nullptr);

}  // namespace quillmere::app
