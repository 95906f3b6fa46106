/*
 * Decides what becomes of a command request from a page: dropped, refused with a sentence, handled
 * by the shell or passed to the dispatcher. The key is checked first, then the origin, and only
 * then are the grants consulted. Grants name windows and webviews by glob patterns.
 */
#include "platform/shell/gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace tl::platform::shell {

namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return label_matches(p, label); });
}

}  // namespace

bool keys_match(std::string_view a, std::string_view b) {
    // Constant time over the expected key's length, so the answer time says nothing of how much
    // of a guess was right.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // Runs over all of `a` without an early exit, so the expected key belongs in `a` and the guess
    // in `b`.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char other = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(a[i]) ^ other;
    }
    // An empty expected key matches nothing, not even an empty guess.
    return diff == 0 && !a.empty();
}

std::string new_launch_key() {
    std::byte raw[16];
    random_bytes(raw);
    std::string hex;
    for (auto b : raw) hex += fmt::format("{:02x}", static_cast<unsigned>(b));
    return hex;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point, linear in practice and never recursive.
    std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    // With "a*c" against "abcc", the star first takes nothing, then "b", then "bc", and the last
    // "c" matches the pattern's end.
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes just
            // after it; earlier stars need no second try.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

GateDecision gate(std::span<const Grant> grants, std::string_view launch_key,
                  const GateRequest& request, std::FILE* notes) {
    // Both drops leave the refusal empty and write only to the notes, while a missing grant gives
    // a sentence for the caller.
    if (!keys_match(launch_key, request.key)) {
        std::fputs("Quillmere: dropped a page request that carried a wrong invoke key\n", notes);
        return {Route::dropped, {}};
    }
    if (!request.from_app_origin) {
        std::fputs("Quillmere: dropped a page request from outside the application's pages\n",
                   notes);
        return {Route::dropped, {}};
    }
    // Names without this prefix skip the grants entirely.
    if (!request.name.starts_with("plugin:")) return {Route::dispatcher, {}};
    for (const auto& g : grants) {
        if (g.command != request.name) continue;
        // Either a window or a webview match is enough; if neither fits, later grants for the same
        // command still get their turn.
        if (any_match(g.windows, request.window_label) ||
            any_match(g.webviews, request.webview_label))
            return {Route::shell, {}};
    }
    return {Route::refused, fmt::format("Command {} not allowed by ACL", request.name)};
}

}  // namespace tl::platform::shell
