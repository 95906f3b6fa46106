// Waits for the first of two operations and drops the other.
#pragma once

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tl::runtime {

// `a || b`, with both sides on one strand: the runtime's workers are many, and the loser's
// cancellation must not run beside the loser itself (spawned coroutines take their cancel
// through their own executor). The loser is cancelled and waited for; an operation that
// cannot be cancelled delays the answer until it ends.
using namespace boost::asio::experimental::awaitable_operators;

template <class A, class B>
auto first_of(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) -> decltype(std::move(a) || std::move(b)) {
    namespace asio = boost::asio;
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    // The race itself runs on the strand too: the winner's completion then reaches the group,
    // and the group cancels the loser, only after the loser's start has run on the strand. A
    // cancellation emitted before the loser has installed its handler is lost, and a loser
    // waiting for ever then never ends.
    auto race = [](asio::awaitable<A> a, asio::awaitable<B> b) -> decltype(std::move(a) || std::move(b)) {
        auto here = co_await asio::this_coro::executor;
        co_return co_await (asio::co_spawn(here, std::move(a), asio::use_awaitable) ||
                            asio::co_spawn(here, std::move(b), asio::use_awaitable));
    };
    co_return co_await asio::co_spawn(strand, race(std::move(a), std::move(b)), asio::use_awaitable);
}

}  // namespace tl::runtime
