/*
 * Runs one user message against an agent session and gathers what came of it. `make_agent_turn`
 * ties the parts together: the session's callback pushes events into a `SessionEventFeed`, and
 * `send_chat_message` takes them out until the session is idle. On the way `TurnProgress` turns
 * events into progress for the page and stops a model that keeps running out of room. The built
 * recipe does not come from the reply but from the tool state in the shared `ToolContext`, read
 * under its lock at the end. `prepare` has to finish before `send`, which picks up the selection
 * note it leaves.
 */
#include "ai/agent/agent_message.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include "ai/agent/prompt_notes.hpp"
#include "system_prompt.hpp"
#include "projects/document.hpp"
#include "recipe/json_text.hpp"
#include "records/page_sentences.hpp"
#include "tl-base/text.hpp"
#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::agent {

namespace asio = boost::asio;
namespace json = tl::json;
using ai::EngineKind;
using ai::TurnFailure;
using Kind = AgentProgress::Kind;

std::string_view progress_kind_name(Kind kind) {
    // Without a `default` the compiler can warn about a new kind that has no name yet; the return
    // below the switch serves values outside the enum.
    switch (kind) {
        case Kind::Step: return "step";
        case Kind::Thinking: return "thinking";
        case Kind::Bytes: return "bytes";
        case Kind::Writing: return "writing";
        case Kind::Restart: return "restart";
        case Kind::Delta: return "delta";
        case Kind::Message: return "message";
        case Kind::Status: return "status";
    }
    return "status";
}

// Kinds are timed apart, so a stream of thinking does not hold back the byte counts. The first
// update of a kind passes, later ones once more than PROGRESS_INTERVAL has gone by since the last
// that passed. A refusal leaves the stored time alone, or a steady stream would never get through.
// Refused updates are dropped, so callers send totals or whole text and not differences.
bool ProgressThrottle::due(Kind kind, MessageClock::time_point now) {
    auto found = last_sent_.find(kind);
    if (found != last_sent_.end() && now - found->second <= PROGRESS_INTERVAL) return false;
    last_sent_[kind] = now;
    return true;
}

void SessionEventFeed::push(const json::Value& event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(event);
    }
    // Notified after the lock is released, so a woken reader does not run straight into it.
    arrived_.notify_one();
}

void SessionEventFeed::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

// Gives the next event in order of arrival, or nothing once the connection is lost and the queue
// is empty; events already queued are still handed out after a loss.
asio::awaitable<std::optional<json::Value>> SessionEventFeed::next(const std::function<bool()>& connected) {
    for (;;) {
        {
            // The lock ends with this block and so is not held across the `co_await` below.
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                json::Value event = std::move(queue_.front());
                queue_.pop_front();
                co_return event;
            }
        }
        if (!connected()) {
            // An event may have come in just before the connection went.
            std::lock_guard lock(mutex_);
            if (queue_.empty()) co_return std::nullopt;
            // Back to the top, where the late event is taken; the connection is not asked about
            // again before that.
            continue;
        }
        // A lost connection sends no event: look at it again now and then.
        auto woken = arrived_.notified();
        // The pause also bounds the delay for an event pushed between the look at the queue and
        // this wait.
        auto pause = tl::runtime::sleep_for(std::chrono::milliseconds(250));
        co_await tl::runtime::first_of(std::move(woken), std::move(pause));
    }
}

// Both inserts begin with their own comma, so an engine without advice leaves no stray punctuation
// in the sentence.
TurnFailure allowance_failure(EngineKind engine) {
    std::string_view reason, hint;
    switch (engine) {
        case EngineKind::Copilot:
            reason = ", usually because a high reasoning effort spends it all on thinking";
            hint = ", or choose a lower effort (High works well)";
            break;
        case EngineKind::Vintrel: hint = ", or choose another tier"; break;
        default: break;
    }
    return ai::other_failure(
        fmt::format(records::sentences::output_allowance, ai::engine_start_name(engine), reason, hint));
}

// The user's words come first and the notes follow, each after a blank line: own edits, selection,
// models, outlines. Absent notes leave no gap.
std::string compose_message_text(const MessageRequest& request) {
    std::string text = request.prompt;
    if (request.user_edit_note) text += "\n\n" + *request.user_edit_note;
    if (request.selection_text) text += "\n\n" + *request.selection_text;
    bool any = false;
    // An attached file may have no parts; the heading is written when at least one file has some,
    // so it never stands over an empty list.
    for (const auto& file : request.attached_files) any = any || !file.empty();
    if (any) {
        text += "\n\n[Attached 3D models, ready to use as shapes ({\"kind\":\"mesh\",\"asset\":ID}; place them with "
                "at/rotate/scale; their coordinates are as in the file):";
        for (const auto& file : request.attached_files) {
            // A single part is described on the file's own line. With more, the first part's name
            // stands for the file: three parts give one line saying "3 parts" and three indented
            // lines, in file order because that order settles overlaps.
            if (file.size() == 1) {
                text += "\n- " + describe_model_for_agent(file.front().first);
            } else if (file.size() > 1) {
                text += fmt::format(
                    "\n- {}: {} parts in file order (where parts overlap the later one wins; give them all the same "
                    "at/rotate/scale to keep them assembled):",
                    file.front().first.name, file.size());
                for (const auto& part : file) text += "\n  - " + describe_model_for_agent(part.first);
            }
        }
        text += "]";
    }
    if (!request.attached_outlines.empty()) {
        text += "\n\n[Attached SVG outlines, ready to use as shapes ({\"kind\":\"profile\",\"asset\":ID,\"height\":H}: "
                "extruded along Z and centered like `extrude`; an optional \"size\":[x,y] stretches the outline to "
                "that footprint):";
        for (const auto& outline : request.attached_outlines) text += "\n- " + describe_outline_for_agent(outline);
        text += "]";
    }
    return text;
}

namespace {

// `data` goes into the JSON as it is and must already be encoded as text, like the base64 of the
// rendered sheets.
json::Value blob(std::string data, std::string_view mime, std::string_view name) {
    json::Value b = json::Value::object();
    b.add("type", "blob");
    b.add("data", std::move(data));
    b.add("mimeType", mime);
    b.add("displayName", name);
    return b;
}

// The front of the thinking text goes once it passes the limit: the cut starts THINKING_KEEP
// bytes before the end and moves forward to the next character boundary.
void keep_thinking_tail(std::string& thinking) {
    if (thinking.size() <= THINKING_LIMIT) return;
    // THINKING_KEEP must not exceed THINKING_LIMIT, or this could wrap; the gap between them is
    // the room for new text before the next cut. UTF-8 continuation bytes have the form 10xxxxxx:
    // in "é", C3 A9, a cut that lands on A9 moves on by one.
    std::size_t cut = thinking.size() - THINKING_KEEP;
    while (cut < thinking.size() && (static_cast<unsigned char>(thinking[cut]) & 0xC0) == 0x80) ++cut;
    thinking.erase(0, cut);
}

// An absent, empty or non-string `agentId` means the main agent. Events of nested agents must be
// told apart, as their idle event would end the turn early and their text would mix into the
// reply.
bool nested_agent(const json::Value& event) {
    const json::Value* agent = event.is_object() ? event.find("agentId") : nullptr;
    return agent && agent->is_string() && !agent->as_string().empty();
}

// The parameters of `session.send`: the text and the attachments, the user's pictures, then
// one sheet per attached file when the model sees pictures.
asio::awaitable<json::Value> send_params(const ai::OpenSession& session, const MessageRequest& request) {
    ToolContext& tools = *request.tool_context;
    json::Array attachments;
    // Pictures are not tested against `vision` here; `make_agent_turn` fills them in just for a
    // model that sees them.
    for (const auto& picture : request.pictures) attachments.push_back(blob(picture.data, picture.mime, picture.name));
    if (request.vision && tools.runtime) {
        for (const auto& file : request.attached_files) {
            if (file.empty()) continue;
            // The parts are merged first, so that the sheet shows the file assembled and not one
            // picture per part.
            const auto merged = merge_attachment_parts(file);
            auto rendering = render_sheet_for_agent(*tools.runtime, merged);
            auto sheet = co_await std::move(rendering);
            // A file whose rendering fails goes without a sheet; its description is still in the
            // prompt.
            if (sheet)
                attachments.push_back(blob(std::move(sheet->png_base64), "image/png",
                                           fmt::format("{} (four views)", file.front().first.name)));
        }
    }
    json::Value params = json::Value::object();
    params.add("sessionId", session.session_id);
    params.add("prompt", compose_message_text(request));
    if (!attachments.empty()) params.add("attachments", json::Value(std::move(attachments)));
    if (!request.headers.empty()) {
        // `add` returns the stored object, which is then filled in place.
        json::Value& headers = params.add("requestHeaders", json::Value::object());
        for (const auto& [name, value] : request.headers) headers.add(name, value);
    }
    co_return params;
}

// What the events of one turn have shown so far, and the progress the page is shown of them.
struct TurnProgress {
    explicit TurnProgress(const MessageRequest& message) : request(message) {}

    // A reference: the request must outlive this object, as it does in the coroutine frame of
    // `send_chat_message`.
    const MessageRequest& request;
    // `step` counts over the whole turn; `stalls` counts steps that used up their output with
    // nothing to show.
    std::uint32_t step = 0, stalls = 0;
    ai::TurnStats stats;  // of the step
    std::uint64_t writing = 0;
    std::string thinking;
    // Whether the step started a tool or gave a message with content or tool requests.
    bool produced = false;
    std::string reply;
    std::optional<std::string> reply_message_id;
    ProgressThrottle throttle;

    void emit(Kind k, std::string_view text) const {
        const ToolContext& tools = *request.tool_context;
        // The page's callback is optional; without it the counting goes on unseen.
        if (tools.progress) tools.progress(progress_kind_name(k), text);
    }

    // Takes one event of the session, neither an error nor the end; the failure when the model
    // ran out of room in two steps running.
    std::optional<TurnFailure> take(const ai::SessionEventKind& classified) {
        namespace ev = ai::session_event;
        const EngineKind kind = request.engine_kind;
        // A new step resets what is counted per step. `stalls` and `reply` stay, since they run
        // across steps.
        if (std::holds_alternative<ev::TurnStart>(classified)) {
            ++step;
            stats = ai::TurnStats{};
            writing = 0;
            thinking.clear();
            produced = false;
            emit(Kind::Step, std::to_string(step));
        } else if (auto* reasoning = std::get_if<ev::ReasoningDelta>(&classified)) {
            thinking += reasoning->text;
            keep_thinking_tail(thinking);
            // The whole kept tail is sent and not the delta, so the next update makes up for one
            // the throttle dropped.
            if (throttle.due(Kind::Thinking, request.now())) emit(Kind::Thinking, thinking);
        } else if (auto* streaming = std::get_if<ev::StreamingDelta>(&classified)) {
            if (throttle.due(Kind::Bytes, request.now())) emit(Kind::Bytes, std::to_string(streaming->total_bytes));
        } else if (auto* tool_delta = std::get_if<ev::ToolCallDelta>(&classified)) {
            // Added up before the throttle is asked, so a dropped update still counts in the next
            // total.
            writing += tool_delta->bytes;
            if (throttle.due(Kind::Writing, request.now())) emit(Kind::Writing, std::to_string(writing));
        } else if (std::holds_alternative<ev::ToolStart>(classified)) {
            produced = true;
        } else if (auto* usage = std::get_if<ev::Usage>(&classified)) {
            stats.note_output_tokens(usage->output_tokens);
        } else if (std::holds_alternative<ev::TurnEnd>(classified)) {
            // A step that produced something clears the count. One that produced nothing and used
            // at least OUTPUT_STALL_TOKENS adds to it: the first time the page gets a notice, the
            // second time the turn fails. A step with neither leaves the count as it is.
            if (produced) {
                stalls = 0;
            } else if (stats.output_tokens >= OUTPUT_STALL_TOKENS) {
                if (++stalls >= 2) return allowance_failure(kind);
                emit(Kind::Status,
                     fmt::format("{} ran out of room in one step and is trying again\u2026", ai::engine_start_name(kind)));
            }
        } else if (auto* delta = std::get_if<ev::MessageDelta>(&classified)) {
            // Another message id means that the model began a new message: the text so far goes
            // and the page is told to start over. A delta without an id continues the current
            // reply.
            if (delta->message_id && (!reply_message_id || *reply_message_id != *delta->message_id)) {
                reply_message_id = std::string(*delta->message_id);
                reply.clear();
                emit(Kind::Restart, "");
            }
            // Tested before the text is added, so the last delta taken may carry the reply past
            // the limit; later ones are neither kept nor shown until a new message begins.
            if (reply.size() < REPLY_STREAM_LIMIT) {
                reply += delta->text;
                emit(Kind::Delta, delta->text);
            }
        } else if (auto* message = std::get_if<ev::Message>(&classified)) {
            if (message->content) {
                produced = true;
                // The complete message replaces what the deltas put together, so deltas left out
                // above do no harm.
                reply = projects::first_scalars(*message->content, REPLY_LIMIT);
                emit(Kind::Message, reply);
            }
            // A message may ask for tools without any text, and that counts as work done too.
            if (message->tool_requests) produced = true;
        } else if (std::holds_alternative<ev::ModelCallError>(classified)) {
            emit(Kind::Status, fmt::format("{} is retrying\u2026", ai::engine_start_name(kind)));
        }
        return std::nullopt;
    }
};

// The failure a session error ends the turn with. A rate limit the runtime may switch models
// for waits for the runtime's word on when to retry, which the failure then carries.
asio::awaitable<TurnFailure> session_failure(const ai::session_event::Error& error, const MessageRequest& request) {
    // Declared before `data`, which may refer to it for as long as this coroutine runs, the wait
    // included.
    const json::Value empty = json::Value::object();
    const json::Value& data = error.data ? *error.data : empty;
    TurnFailure failure = ai::classify_session_error(request.engine_kind, data);
    const json::Value* eligible = data.is_object() ? data.find("eligibleForAutoSwitch") : nullptr;
    if (failure.failure.reason == records::FailureReason::RateLimit && !failure.failure.retryAfter && eligible &&
        eligible->is_bool() && eligible->as_bool() && request.retry_state) {
        // The retry time comes by another way, through `retry_state`, and may arrive after the
        // error; the pause gives it time.
        co_await tl::runtime::sleep_for(request.auto_switch_wait);
        std::optional<double> seconds;
        {
            std::lock_guard lock(request.retry_state->mutex);
            seconds = request.retry_state->retry_after_seconds;
        }
        if (seconds && std::isfinite(*seconds) && *seconds > 0) {
            // Rounded up so that a retry is not offered too early: 2.1 seconds become 3. The limit
            // as a double is 2^64, which no longer fits the integer, so from there on the largest
            // value is used in place of an undefined cast.
            double up = std::ceil(*seconds);
            failure.failure.retryAfter = up >= 18446744073709551615.0
                                             ? std::numeric_limits<std::uint64_t>::max()
                                             : static_cast<std::uint64_t>(up);
        }
    }
    if (request.service) failure = ai::failure_link(std::move(failure), *request.service);
    co_return failure;
}

// The outcome, read between tool calls: the last good build with the reply, else the last
// build's failure, else the reply alone.
std::expected<MessageOutcome, TurnFailure> turn_outcome(ToolState& state, std::uint32_t steps,
                                                        std::string reply, EngineKind kind) {
    MessageOutcome outcome;
    outcome.steps = steps;
    // A good build wins even when a later one failed. What is reported is moved out and reset, so
    // that it cannot be reported a second time.
    if (state.last_good) {
        outcome.change = std::move(state.last_good);
        state.last_good.reset();
        outcome.reply = std::move(reply);
        return outcome;
    }
    if (state.last_error) {
        std::string message = std::move(*state.last_error);
        state.last_error.reset();
        TurnFailure failure = ai::other_failure(fmt::format(records::sentences::build_failed, message));
        failure.failure.reason = records::FailureReason::Build;
        return std::unexpected(std::move(failure));
    }
    // White space alone counts as no reply; a real reply is returned untrimmed.
    if (!tl::text::trim(reply).empty()) {
        outcome.reply = std::move(reply);
        return outcome;
    }
    return std::unexpected(
        ai::other_failure(fmt::format(records::sentences::nothing_done, ai::engine_start_name(kind))));
}

}  // namespace

// The request is taken by value and so lives in the coroutine frame, where `progress` and the
// inner coroutines refer to it. `tool_context` must be set. The turn ends well only through the
// idle event; errors, a lost connection and repeated stalls return a failure.
asio::awaitable<std::expected<MessageOutcome, TurnFailure>> send_chat_message(const ai::OpenSession& session,
                                                                               MessageRequest request) {
    ToolContext& tools = *request.tool_context;
    const EngineKind kind = request.engine_kind;
    auto building = send_params(session, request);
    json::Value params = co_await std::move(building);

    // Announce, send: the turn's events are those from the send on.
    TurnProgress progress(request);
    progress.emit(Kind::Status, fmt::format("{} is reading your request\u2026", ai::engine_start_name(kind)));
    // Cleared before the request goes out and not after it returns, because the first events of
    // this turn may come in while the answer to `session.send` is still awaited.
    if (request.events) request.events->clear();
    auto sending = session.client->request("session.send", std::move(params));
    auto sent = co_await std::move(sending);
    if (!sent)
        co_return std::unexpected(ai::classify_rpc_error(
            kind, fmt::format("Could not send the message to {}", ai::engine_name(kind)), sent.error()));

    // Follow the events.
    auto client = session.client;
    // A named object, because `next` takes it by reference and uses it across its waits.
    const std::function<bool()> connected = [client] { return client->connected(); };
    for (;;) {
        auto waiting = request.events->next(connected);
        auto next = co_await std::move(waiting);
        if (!next)
            co_return std::unexpected(
                ai::connection_lost(kind, "The session's events: the connection to the runtime was lost"));
        const json::Value& event = *next;
        // Skipped before classification, so that errors and idle events of nested agents are
        // passed over as well.
        if (nested_agent(event)) continue;
        auto classified = ai::classify_session_event(event);
        if (auto* error = std::get_if<ai::session_event::Error>(&classified)) {
            auto failing = session_failure(*error, request);
            co_return std::unexpected(co_await std::move(failing));
        }
        if (std::holds_alternative<ai::session_event::Idle>(classified)) break;
        if (auto stalled = progress.take(classified)) co_return std::unexpected(std::move(*stalled));
    }

    // Waits for a tool call that still holds the lock, and keeps the lock until the outcome has
    // been moved out of the shared state.
    auto permit = co_await tools.lock.acquire();
    co_return turn_outcome(tools.state, progress.step, std::move(progress.reply), kind);
}

namespace {

// The selection note of the turn into `note`: the placements evaluated on the blocking pool,
// then the selected parts described; no selection (or no pool) leaves no note.
asio::awaitable<void> describe_selection(std::shared_ptr<const AgentInput> input,
                                         std::shared_ptr<std::optional<std::string>> note) {
    ToolContext& tools = *input->tool_context;
    if (tools.selection.empty() || !tools.runtime) co_return;
    // Recipe and paths are copied into the job, so the pool thread does not read them from the
    // shared context.
    auto job = tools.runtime->spawn_blocking([cache = tools.engine_cache, recipe = tools.saved_recipe,
                                              paths = tools.selection] {
        // Without an engine cache nothing is evaluated, and the selection is described with empty
        // bounds.
        auto bounds = cache ? build_recipe_model(*cache, recipe) : FeatureBounds{};
        return get_model_selection(recipe, paths, bounds);
    });
    auto done = co_await job.result();
    // A failed job leaves the note unset and the turn goes on without it.
    if (done) *note = selection_note(tools.saved_recipe, *done, input->selection_more);
}

}  // namespace

// The callbacks set here outlive this call, so they hold the input, the handlers, the feed and the
// note through shared pointers. `outcome` is the caller's slot, written by `send` on success.
ai::AgentTurn make_agent_turn(std::shared_ptr<const AgentInput> input, const ai::ProviderSetup& setup,
                              std::shared_ptr<std::optional<MessageOutcome>> outcome) {
    auto context = input->tool_context;
    // Written into the shared context, so that the tools and the system prompt go by the same
    // setting.
    context->vision = setup.vision;
    ai::AgentTurn agent;
    agent.system_prompt = recipe_system_prompt(setup.vision);
    auto definitions = agent_tool_definitions(context);
    auto handlers = std::make_shared<std::map<std::string, ToolHandler, std::less<>>>();
    for (auto& d : definitions) {
        agent.tool_names.push_back(d.name);
        agent.tools.push_back(ai::ToolDefinition{d.name, d.description, d.parameters});
        handlers->emplace(d.name, d.handler);
    }
    agent.call_tool = [handlers](std::string name, json::Value arguments) -> asio::awaitable<json::Value> {
        auto found = handlers->find(name);
        // A model may name a tool that does not exist; it gets an answer saying so and the turn
        // goes on.
        if (found == handlers->end()) co_return ai::unknown_tool_result(name);
        auto call = found->second(std::move(arguments));
        co_return co_await std::move(call);
    };
    auto feed = std::make_shared<SessionEventFeed>();
    agent.on_event = [feed](const json::Value& event) { feed->push(event); };
    agent.auto_mode = std::make_shared<ai::AutoModeSlot>();

    // The selection as the saved recipe places it, described before the session opens.
    auto selection_text = std::make_shared<std::optional<std::string>>();
    agent.prepare = [input, selection_text] { return describe_selection(input, selection_text); };

    MessageRequest base;
    base.headers = setup.headers;
    base.engine_kind = setup.kind;
    base.service = setup.service;
    base.vision = setup.vision;
    // The same slot as `agent.auto_mode`: a retry time put there is what `session_failure` reads.
    base.retry_state = agent.auto_mode;
    base.tool_context = context;
    base.events = feed;
    agent.send = [input, base = std::move(base), outcome, selection_text](const ai::OpenSession& session)
        -> asio::awaitable<std::expected<ai::EditResult, TurnFailure>> {
        // A copy, so that `base` stays as it was for a further call.
        MessageRequest request = base;
        if (request.vision) request.pictures = input->pictures;
        request.prompt = input->prompt;
        request.user_edit_note = input->user_edit_note;
        request.attached_files = input->attached_files;
        request.attached_outlines = input->attached_outlines;
        // Read now and not when the lambda was made, since `prepare` fills the slot in between.
        request.selection_text = *selection_text;
        auto sending = send_chat_message(session, std::move(request));
        auto result = co_await std::move(sending);
        if (!result) co_return std::unexpected(std::move(result.error()));
        ai::EditResult edit;
        // Copied and not moved, because the whole result goes into `outcome` below, after the
        // recipe has been written from it.
        edit.reply = result->reply;
        if (result->change) {
            edit.recipe.emplace();
            recipe::write_json(*edit.recipe, result->change->recipe);
        }
        *outcome = std::move(*result);
        co_return edit;
    };
    return agent;
}

}  // namespace quillmere::agent
