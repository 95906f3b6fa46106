// The address parser against Node's `URL`, which follows the same rules: the written form of
// the update feed's and the links' addresses, and the scheme and host of the odd addresses a
// model server's setting may hold.
#include "tl-http/web_address.hpp"
#include "tl-http/testing/node_url.hpp"

#include <gtest/gtest.h>
#include "test-support/missing.hpp"

#include <span>
#include <string>
#include <vector>

namespace tl::http {
namespace {

const char* const address_inputs[] = {
    "https://192.0.2.10/latest.json",
    "http://127.0.0.5:8080/m.json",
    "http://LOCALHOST/m.json",
    "http://[::1]:9000/m.json",
    "HTTPS://Updates.Example.COM:443/a/./b/../latest.json?x=1#top",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[2001:db8:0:0:1:0:0:1]:80/x",
    "https://example.com",
    "https://user:pw@example.com:8443/p q",
    "http://0x7f.1/",
    "ftp://localhost/m",
    "https:\\\\example.com\\a\\b",
    "not a url",
    "https://exa mple.com/",
    "http://example.com:99999/",
    "http://[::1/",
    "http:///",
    // As the link command opens them.
    "HTTPS://Example.COM:443/a/../b?q=1 2",
    "https://example.com/$(touch x);echo",
    "https://",
};

// The odd addresses of the model servers' checks.
const char* const odd_addresses[] = {
    "host:8080/v1", "127.0.0.1:8080/v1", "", "HTTP://LocalHost:1234/v1", "http://[::1]:8080/v1",
    "https://<resource>.openai.azure.com", "localhost:11434", "https://API.Example.com/v1/",
    "http://0x7f.1/v1", "a1:2", "1a:2", " https://x.test ",
};

std::vector<std::string> node_lines(std::span<const char* const> inputs, std::string_view write) {
    return tl::http::testing::node_url_lines(std::vector<std::string>(inputs.begin(), inputs.end()), write);
}

TEST(WebAddress, WritesWhatNodesUrlWrites) {
    auto expected = node_lines(address_inputs, "u.href");
    if (expected.empty()) QM_SKIP_MISSING() << "node is not installed";
    ASSERT_EQ(expected.size(), std::size(address_inputs));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto parsed = parse_web_address(address_inputs[i]);
        EXPECT_EQ(parsed ? parsed->href : std::string("!"), expected[i]) << address_inputs[i];
    }
}

TEST(WebAddress, ParsesTheOddCasesAsNodesUrlDoes) {
    auto expected = node_lines(odd_addresses, "u.protocol.slice(0, -1) + ' ' + u.hostname");
    if (expected.empty()) QM_SKIP_MISSING() << "node is not installed";
    ASSERT_EQ(expected.size(), std::size(odd_addresses));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto parsed = parse_web_address(odd_addresses[i]);
        std::string ours = parsed ? parsed->scheme + " " + parsed->host.value_or("") : "!";
        // Node writes an IPv6 hostname in brackets, as the parser does.
        EXPECT_EQ(ours, expected[i]) << odd_addresses[i];
    }
    EXPECT_EQ(expected[0], "host ");
    EXPECT_EQ(expected[1], "!");
}

TEST(WebAddress, KnowsThisComputer) {
    for (std::string_view host : {"localhost", "LocalHost", "127.0.0.1", "127.9.8.7", "[::1]", "::1", "[[::1]]"})
        EXPECT_TRUE(is_this_computer(host)) << host;
    for (std::string_view host : {"128.0.0.1", "192.168.1.2", "localhost.example.com", "[::2]", ""})
        EXPECT_FALSE(is_this_computer(host)) << host;
}

}  // namespace
}  // namespace tl::http
