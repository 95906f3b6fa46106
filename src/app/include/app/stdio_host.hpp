// The line-based host for tests and automation: one JSON command per line on the input,
// {"id": N, "cmd": "name", "args": {…}} or {"id": N, "cmd": "name", "body": "<base64>",
// "headers": {…}}, and one JSON object per line on the output: {"id": N, "ok": <answer>},
// {"id": N, "bytes": "<base64>"}, {"id": N, "err": "<sentence>"} (in completion order, each
// exactly once) and {"event": "name", "payload": <payload>}. At the end of the input it writes
// the answers still owed and returns. Nothing else goes to the output. Every line is answered:
// one that cannot be read (longer than the cap, not JSON, no integer id) gets
// {"id": N, "err": "<sentence>"} with the id it starts with, or {"id": null, …} when its id
// cannot be read (see line_reader.hpp).
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

#include "app/app.hpp"

namespace quillmere::app {

// Whole lines to the output, one writer at a time.
class LineOutput : public std::enable_shared_from_this<LineOutput> {
  public:
    explicit LineOutput(std::FILE* out) : out_(out) {}
    void write_line(std::string line);
    // The event sink of this output; it keeps the output alive. Make the output with
    // std::make_shared.
    EventSink events();

  private:
    std::mutex mutex_;
    std::FILE* out_;
};

// Serves `input` until its end; inline commands run on the calling thread.
void run_stdio_host(const AppHandle& app, std::istream& input,
                    const std::shared_ptr<LineOutput>& output);

// The output line of one answer.
std::string answer_line(std::string_view id, const Answer& answer);

}  // namespace quillmere::app
