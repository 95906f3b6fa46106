// The page commands that both hosts' tests serve: an echo, a big raw answer, an upload that
// reports what reached the command, an answer from another thread, a failure, and a request
// dropped unanswered.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell/gate.hpp"
#include "platform/shell/page_request.hpp"

namespace tl::platform::shell {

// `key_header` is the lower-case header that carries the host's launch key: the upload answer
// says whether it reached the command (it never should).
inline void serve_test_commands(PageRequest request, Responder answer, std::size_t big_size,
                                std::string_view key_header) {
    if (request.name == "echo") {
        answer.json(request.json_args);
    } else if (request.name == "big") {
        std::vector<std::uint8_t> data(big_size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        answer.bytes(std::move(data));
    } else if (request.name == "upload") {
        unsigned sum = 0;
        for (auto b : request.body) sum += b;
        answer.json("{\"raw\":" + std::string(request.raw ? "true" : "false") + ",\"size\":" +
                    std::to_string(request.body.size()) + ",\"sum\":" + std::to_string(sum) +
                    ",\"name\":\"" + request.headers["x-file-name"] + "\",\"key\":" +
                    (request.headers.contains(std::string(key_header)) ? "true" : "false") + "}");
    } else if (request.name == "later") {
        std::thread([answer] {
            g_usleep(20'000);
            answer.json("\"from a worker\"");
        }).detach();
    } else if (request.name == "fails") {
        answer.fail("That design is gone.");
    } else if (request.name == "forgets") {
        // dropped without an answer
    } else {
        answer.fail(command_not_found(request.name));
    }
}

}  // namespace tl::platform::shell
