// The GitHub Copilot sign-in with GitHub's device flow: the Copilot command-line program runs
// as `login --device-code --host https://github.com`, its output (both streams) is read for
// the device page and the one-time code, which go to the page once, and when the program has
// ended well the runtime is reset and asked, with a few tries, whether Copilot now answers.
//
// One sign-in at a time, through the engine's own slot (the maker account's is another);
// `Engine::cancel_sign_in` ends the running one with "Sign-in cancelled.". The login program
// never outlives the call: it is killed on cancel, at the time limit, and when the call ends
// in any other way while it still runs.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "ai/engine.hpp"
#include "ai/sign_in_output.hpp"

namespace quillmere::ai {

struct GitHubSignInLimits {
    std::chrono::milliseconds code_lifetime{960'000};  // the whole wait for the program
    std::chrono::milliseconds confirm_pause{2'000};    // between the access checks after it
    int confirm_tries = 4;                             // access checks in all
};

struct GitHubSignInHooks {
    // Whether an edit of any design is running; asked once, first.
    std::function<bool()> edit_running;
    // Shows the device page and code (the `login-code` event); called at most once.
    std::function<void(const DeviceLogin&)> show_code;
};

// The sign-in; the status once Copilot confirms it, else one sentence ("A sign-in is already
// in progress.", "Sign-in cancelled.", "The sign-in code expired. Start again.", "GitHub
// sign-in did not finish: {last three lines}", ...). A success empties the model-list cache
// and stops the runtime, so that the next check starts one that sees the new sign-in.
boost::asio::awaitable<std::expected<AuthStatus, std::string>> sign_in_github(
    Engine& engine, GitHubSignInHooks hooks, GitHubSignInLimits limits = {});

// "exit code: 1", or "exit code: 0x80000000" when the highest bit is set.
std::string exit_status_text(int code);

}  // namespace quillmere::ai
