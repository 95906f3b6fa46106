// The one user message of a chat turn: its text with the notes and attachment listings, the
// pictures as blob attachments, the send, then the session's events followed to idle with the
// page's progress (throttled per kind), the stream and message caps, the output-allowance
// stall, and finally the turn's outcome read from the tool state under its lock.
//
// It has no error channel of its own: every failure is a `TurnFailure`. Dropped by the turn
// flow's race (cancellation, time-out), it stops at its current wait and undoes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ai/agent/attachments.hpp"
#include "ai/agent/tool_runner.hpp"
#include "ai/edit_driver.hpp"
#include "ai/failures.hpp"
#include "ai/open_session.hpp"
#include "ai/session_events.hpp"
#include "tl-base/json.hpp"
#include "tl-runtime/wait.hpp"
#include "vintrel/config.hpp"

namespace quillmere::agent {

using MessageClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{350};
inline constexpr std::size_t THINKING_LIMIT = 4'000;     // bytes kept before the front goes
inline constexpr std::size_t THINKING_KEEP = 2'000;      // bytes left after the cut (about)
inline constexpr std::size_t REPLY_STREAM_LIMIT = 32'000;  // bytes of streamed reply
inline constexpr std::size_t REPLY_LIMIT = 8'000;          // characters of a whole message
inline constexpr std::int64_t OUTPUT_STALL_TOKENS = 16'000;

// One picture as the page sends it; `data` is standard base64 text.
struct ChatImage {
    std::string name;
    std::string mime;
    std::string data;
};

// ---- progress --------------------------------------------------------------------------------

struct AgentProgress {
    enum class Kind : std::uint8_t { Step, Thinking, Bytes, Writing, Restart, Delta, Message, Status };
    Kind kind = Kind::Status;
    std::string text;
};
// "step", "thinking", "bytes", "writing", "restart", "delta", "message", "status".
std::string_view progress_kind_name(AgentProgress::Kind kind);

// The last instant each throttled kind was sent.
class ProgressThrottle {
  public:
    // True when `kind` was never sent or more than 350 ms have passed since; then `now` is
    // recorded for it.
    bool due(AgentProgress::Kind kind, MessageClock::time_point now);

  private:
    std::map<AgentProgress::Kind, MessageClock::time_point> last_sent_;
};

// ---- the event feed --------------------------------------------------------------------------

// The session's events between the runtime client's thread (`push`, which never blocks) and
// the message that reads them in order. Made before the session opens, so that no event of
// the turn is missed; the message empties it right before it sends, so that what the session
// said while it opened (an idle, an error) does not end the turn.
class SessionEventFeed {
  public:
    void push(const tl::json::Value& event);
    // Drops every event received so far.
    void clear();
    // The next event; none once the queue is empty and `connected` answers false.
    boost::asio::awaitable<std::optional<tl::json::Value>> next(const std::function<bool()>& connected);

  private:
    std::mutex mutex_;
    std::deque<tl::json::Value> queue_;
    tl::runtime::Notify arrived_;
};

// ---- the message -----------------------------------------------------------------------------

struct MessageRequest {
    std::vector<ChatImage> pictures;  // only for a model that reads them
    std::string prompt;               // the effective prompt
    std::optional<std::string> user_edit_note;
    std::optional<std::string> selection_text;
    // The parts of each attached model file, file after file; a file's name is its first
    // part's `name`.
    std::vector<std::vector<AttachedPart>> attached_files;
    bool vision = false;
    std::vector<tl::json::Value> attached_outlines;
    std::map<std::string, std::string> headers;  // the provider setup's
    ai::EngineKind engine_kind = ai::EngineKind::Copilot;
    std::optional<vintrel::ServiceConfig> service;  // Vintrel AI only: its failure links
    std::shared_ptr<ai::AutoModeSlot> retry_state;
    std::shared_ptr<ToolContext> tool_context;  // its `progress` is the page's
    std::shared_ptr<SessionEventFeed> events;
    std::function<MessageClock::time_point()> now = [] { return MessageClock::now(); };
    std::chrono::milliseconds auto_switch_wait{3'000};
};

struct MessageOutcome {
    std::optional<geometry::BuiltModel> change;  // the turn's last successful build
    std::string reply;                           // possibly empty with a change
    std::uint32_t steps = 0;
};

// The text of the message: the prompt, the user-edit note, the selection note, then the
// attached models' and outlines' listings.
std::string compose_message_text(const MessageRequest& request);

// A whole message on the open session.
boost::asio::awaitable<std::expected<MessageOutcome, ai::TurnFailure>> send_chat_message(
    const ai::OpenSession& session, MessageRequest request);

// ---- the agent's side of a turn --------------------------------------------------------------

// What the chat intake gathered for the agent; read only during the turn.
struct AgentInput {
    std::vector<ChatImage> pictures;
    std::string prompt;
    std::optional<std::string> user_edit_note;
    std::vector<std::vector<AttachedPart>> attached_files;
    std::vector<tl::json::Value> attached_outlines;
    std::uint64_t selection_more = 0;  // distinct selected paths beyond the context's 24
    std::shared_ptr<ToolContext> tool_context;
};

// The turn flow's `AgentTurn` for the session `setup` reaches: the system prompt, the tools
// (render_view only for a model that reads pictures), their calls through the tool runner,
// the selection note from the saved recipe (made before the session opens), and the message. The message's outcome is left in
// `outcome` (its `change` is the build the chat intake commits).
ai::AgentTurn make_agent_turn(std::shared_ptr<const AgentInput> input, const ai::ProviderSetup& setup,
                              std::shared_ptr<std::optional<MessageOutcome>> outcome);

// "{engine} used its whole output allowance twice in a row without producing a design…".
ai::TurnFailure allowance_failure(ai::EngineKind engine);

}  // namespace quillmere::agent
