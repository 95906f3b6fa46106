// A signed-in Vintrel account against a scripted hosted service: the token exchange answers
// the ID token "ID1", the tier list fails (so the built-in tiers stand in), and the turn "t 1"
// starts with a balance of 10 and ends charged 4, leaving 6.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/credentials.hpp"
#include "tl-http/testing/fake_server.hpp"
#include "vintrel/account_client.hpp"

namespace quillmere::ai::testing {

struct HostedService {
    std::shared_ptr<tl::platform::MemoryVault> vault = std::make_shared<tl::platform::MemoryVault>();
    std::shared_ptr<tl::platform::CredentialStore> store = std::make_shared<tl::platform::CredentialStore>(vault);
    std::shared_ptr<vintrel::AccountClient> account;
    // How far the account client's clock is ahead of the real one.
    std::shared_ptr<std::atomic<std::int64_t>> clock_ahead = std::make_shared<std::atomic<std::int64_t>>(0);

    // Scripts the service's routes on `service` (other routes keep its fallback) and signs in;
    // `api_key` is the build's web API key.
    void open(tl::http::testing::FakeServer& service, std::optional<std::string> api_key = std::string("AIzaTestKey")) {
        using tl::http::testing::Reply;
        vintrel::ServiceConfig config{service.origin(), "https://web.example", std::move(api_key)};
        config.token_base = service.origin() + "/token";
        config.identity_base = service.origin() + "/identity";
        vintrel::Limits limits;
        limits.request = std::chrono::milliseconds(2000);
        limits.now = [ahead = clock_ahead] { return vintrel::Clock::now() + std::chrono::seconds(ahead->load()); };
        account = *vintrel::AccountClient::create(config, "quillmere", "1.2.0", store, limits);
        ASSERT_TRUE(account->save_stored_account({"R1", "u1", "d1"}));
        service.script("POST /token/v1/token",
                       {Reply::json(200, R"({"id_token":"ID1","refresh_token":"R1","expires_in":"3600"})")});
        service.script("GET /v1/tiers", {Reply(500)});
        service.script("POST /v1/turns", {Reply::json(200, R"({"turnId":"t 1","tier":"smart","model":"m","balanceMicros":10,"expiresAt":"later"})")});
        service.script("POST /v1/turns/t%201/end",
                       {Reply::json(200, R"({"turn":{"id":"t 1","product":"quillmere","kind":"design","tier":"smart","model":"m","status":"closed","chargedMicros":4},"balanceMicros":6})")});
    }

    // The body of the turn's end request, or "" when none came.
    static std::string end_body(const tl::http::testing::FakeServer& service) {
        std::string body;
        for (const auto& r : service.received())
            if (r.path() == "/v1/turns/t%201/end") body = r.body;
        return body;
    }
};

}  // namespace quillmere::ai::testing
