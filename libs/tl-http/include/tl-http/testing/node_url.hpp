// Node's WHATWG `URL` as a reference parser for tests: the Copilot runtime reads addresses with
// it, so an address check of ours can be held against what that runtime would reach.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tl::http::testing {

// One line per input: what the JavaScript expression `write` (over the `URL` named u) makes of
// it in Node, or "!" when `URL` refuses the text. Empty when node cannot run.
std::vector<std::string> node_url_lines(std::span<const std::string> inputs, std::string_view write);

}  // namespace tl::http::testing
