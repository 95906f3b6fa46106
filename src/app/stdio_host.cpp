/*
 * Serves the program's commands over text lines: JSON requests come in, and answers and events go
 * out through one LineOutput. run_stdio_host reads a line, turns it into a Call and dispatches it
 * with a reply that writes the answer under the request's id, so answers may come in another order
 * than the requests. A count of owed answers, shared by the loop and the replies, holds the
 * function back at the end of the input until the last one is written.
 */
#include "app/stdio_host.hpp"

#include <cctype>
#include <condition_variable>

#include "base64.hpp"
#include "app/dispatcher.hpp"
#include "app/line_reader.hpp"
#include "platform/shell/gate.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app {

namespace json = tl::json;

// The newline joins the text before the single write under the lock, so lines from different
// threads cannot mix. The flush lets a reader waiting on the pipe see the line at once.
void LineOutput::write_line(std::string line) {
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

EventSink LineOutput::events() {
    // The sink owns a share of the output, so it may outlive the caller's handle. The payload is
    // pasted in unescaped and must already be JSON; an empty one becomes null.
    return [self = shared_from_this()](std::string_view name, std::string payload) {
        std::string line = "{\"event\":";
        json::write_string(line, name);
        line += ",\"payload\":";
        line += payload.empty() ? "null" : payload;
        line += '}';
        self->write_line(std::move(line));
    };
}

// The id is also pasted as it stands, so it has to be JSON text: id 7 with the answer true gives
// {"id":7,"ok":true}. Base64 has no character that JSON must escape, but a failure sentence may,
// hence write_string there.
std::string answer_line(std::string_view id, const Answer& answer) {
    std::string line = "{\"id\":";
    line += id;
    if (const auto* ok = std::get_if<JsonAnswer>(&answer)) {
        line += ",\"ok\":";
        line += ok->text;
    } else if (const auto* bytes = std::get_if<BytesAnswer>(&answer)) {
        line += ",\"bytes\":\"";
        line += base64_encode(bytes->bytes);
        line += '"';
    } else {
        line += ",\"err\":";
        json::write_string(line, std::get<FailureAnswer>(answer).sentence);
    }
    line += '}';
    return line;
}

namespace {

// Answers still owed, so the end of the input can wait for them.
struct Owed {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t count = 0;
};

// The call a line asks for, or the sentence why it cannot be read.
std::expected<Call, std::string> read_call(const json::Value& line) {
    const json::Value* cmd = line.find("cmd");
    if (!cmd || !cmd->is_string())
        return std::unexpected(std::string("The line names no command (`cmd`)."));
    Call call;
    call.name = cmd->as_string();
    // A body takes precedence: when one is given, args is not looked at.
    if (const json::Value* body = line.find("body"); body && !body->is_null()) {
        if (!body->is_string())
            return std::unexpected(std::string("The body must be base64 text."));
        auto bytes = base64_decode(body->as_string());
        if (!bytes) return std::unexpected(std::string("The body must be base64 text."));
        RawBody raw{std::move(*bytes), {}};
        if (const json::Value* headers = line.find("headers"); headers && !headers->is_null()) {
            if (!headers->is_object())
                return std::unexpected(std::string("The headers must be an object of texts."));
            for (const auto& member : headers->as_object()) {
                if (!member.value.is_string())
                    return std::unexpected(std::string("The headers must be an object of texts."));
                std::string name = member.key;
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // With the names in lower case, "X-Name" and "x-name" are one header, and the
                // later value replaces the earlier.
                raw.headers[name] = member.value.as_string();
            }
        }
        call.args = std::move(raw);
        return call;
    }
    const json::Value* args = line.find("args");
    if (!args || args->is_null()) {
        call.args = json::Value::object();
    } else if (!args->is_object()) {
        return std::unexpected(std::string("The arguments (`args`) must be an object."));
    } else {
        call.args = *args;
    }
    return call;
}

}  // namespace

void run_stdio_host(const AppHandle& app, std::istream& input,
                    const std::shared_ptr<LineOutput>& output) {
    auto owed = std::make_shared<Owed>();
    LineReader reader(input);
    while (auto text = reader.next()) {
        // Blank lines get no answer. One marked too long goes on to read_request even if the text
        // kept of it is blank.
        if (!text->too_long && text->text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        auto request = read_request(*text);
        if (!request) {
            output->write_line(answer_line(request.error().id, failure(request.error().sentence)));
            continue;
        }
        const json::Value* line = &request->line;
        std::string id_text = std::move(request->id);
        auto call = read_call(*line);
        if (!call) {
            output->write_line(answer_line(id_text, failure(call.error())));
            continue;
        }
        // Copied now, because the call is moved into dispatch before the name may be needed for
        // the failure.
        std::string name = call->name;
        {
            // Counted before dispatch, since the reply may run on another thread before dispatch
            // returns.
            std::lock_guard lock(owed->mutex);
            ++owed->count;
        }
        // Must run exactly once per counted call: a missing reply leaves the final wait hanging,
        // and a second would take the unsigned count below zero. The line is written before the
        // count drops, so the wait cannot end ahead of it.
        auto reply = [owed, output, id_text](Answer answer) {
            output->write_line(answer_line(id_text, answer));
            std::lock_guard lock(owed->mutex);
            if (--owed->count == 0) owed->done.notify_all();
        };
        // An unknown command is answered through the same reply, which also settles its count.
        if (!dispatch(app, std::move(*call), reply))
            reply(failure(tl::platform::shell::command_not_found(echoed_name(name))));
    }
    // A sign-in waits for a code that nobody is left to enter, for as long as the code lives.
    app->desktop->engine->sign_in_slot().close();
    std::unique_lock lock(owed->mutex);
    owed->done.wait(lock, [&] { return owed->count == 0; });
}

}  // namespace quillmere::app
