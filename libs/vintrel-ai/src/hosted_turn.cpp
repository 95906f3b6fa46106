/*
 * Opens a turn on the service and sees to it that a turn still open when its owner goes away is
 * ended. start() races the request against a cancel signal and, if the request wins, yields a
 * HostedTurn. From then on end(), a move and the destructor share the open_ flag, so the
 * background end is sent just for a turn nobody has ended.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "race.hpp"
#include "vintrel/account_client.hpp"

namespace vintrel {

namespace asio = boost::asio;

namespace {

// Takes both arguments by value: the frame keeps them after the HostedTurn is destroyed. The
// result has no receiver left, so it is dropped.
asio::awaitable<void> end_in_background(std::shared_ptr<AccountClient> client, std::string turn_id) {
    (void)co_await client->end_turn(std::move(turn_id), TurnOutcome::Cancelled);
}

}  // namespace

asio::awaitable<HostedTurn::StartResult> HostedTurn::start(std::shared_ptr<AccountClient> client, std::string tier,
                                                             TurnKind kind,
                                                             std::function<asio::awaitable<void>()> cancelled) {
    auto executor = co_await asio::this_coro::executor;
    std::optional<std::expected<StartedTurn, AccountError>> started;
    // Neither side has priority: when both are ready at once, either may win.
    if (coin()) {
        auto first = client->start_turn(std::move(tier), kind);
        auto won = co_await first_of(std::move(first), cancelled());
        if (won.index() == 0) started = std::move(std::get<0>(won));
    } else {
        auto second = client->start_turn(std::move(tier), kind);
        auto won = co_await first_of(cancelled(), std::move(second));
        if (won.index() == 1) started = std::move(std::get<1>(won));
    }
    // started stays empty when cancelled() won the race.
    if (!started) co_return StartResult(std::in_place_index<2>, Cancelled::Yes);
    if (!*started) co_return StartResult(std::in_place_index<1>, std::move(started->error()));
    co_return StartResult(std::in_place_index<0>, HostedTurn(std::move(**started), std::move(client), executor));
}

// The source loses open_, so its destructor sends nothing.
HostedTurn::HostedTurn(HostedTurn&& other) noexcept
    : started_(std::move(other.started_)),
      client_(std::move(other.client_)),
      executor_(std::move(other.executor_)),
      open_(std::exchange(other.open_, false)) {}

HostedTurn::~HostedTurn() {
    if (!open_ || !client_ || !executor_) return;
    asio::co_spawn(executor_, end_in_background(client_, started_.turn_id), asio::detached);
}

asio::awaitable<std::expected<EndedTurn, AccountError>> HostedTurn::end(TurnOutcome outcome) {
    // Cleared before sending, so a failed request isn't followed by a second end from the
    // destructor.
    open_ = false;
    co_return co_await client_->end_turn(started_.turn_id, outcome);
}

}  // namespace vintrel
