// The gate every page request passes before anything runs: the per-launch key, then the grants
// for the shell's own operations. Pure apart from the one line it writes for a dropped
// request, so the real window, the headless hosts and the tests all decide alike.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl::platform::shell {

// One shell operation ("plugin:" extension "|" operation) the page may call from the
// application's own pages, in windows or web views whose labels match the patterns ("*" any
// run of characters, "?" one character).
struct Grant {
    std::string command;     // "plugin:event|listen"
    std::string permission;  // where the grant comes from: "core:event:allow-listen"
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

struct GateRequest {
    std::string_view key;   // the invoke key the request carries
    std::string_view name;  // the command's name as sent
    bool from_app_origin = false;
    std::string_view window_label;
    std::string_view webview_label;
};

enum class Route {
    dropped,     // no answer at all: wrong key, or not from the application's own pages
    refused,     // answered with `refusal` as the invocation's failure
    shell,       // a granted shell operation: the shell runs it
    dispatcher,  // one of the program's page commands
};

struct GateDecision {
    Route route;
    std::string refusal;  // set when refused
};

// Decides what happens to `request`. A dropped request is noted in one line on `notes`, which
// names neither the expected nor the given key. The keys are compared in constant time.
GateDecision gate(std::span<const Grant> grants, std::string_view launch_key,
                  const GateRequest& request, std::FILE* notes = stderr);

// A fresh per-launch invoke key: 128 random bits as 32 lower-case hex digits.
std::string new_launch_key();

// Whether `given` is the launch key, compared in constant time over the key's length; an empty
// launch key matches nothing.
bool keys_match(std::string_view launch_key, std::string_view given);

// The dispatcher's refusal of a name it does not serve.
std::string command_not_found(std::string_view name);

// Whether `label` matches `pattern` ("*" any run, "?" one character, everything else itself).
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tl::platform::shell
