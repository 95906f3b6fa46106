// Two awaitables of one call run at the same time, both awaited: the pieces of a tool reply
// (picture, print check, bounds) overlap instead of running one after another.
#pragma once

#include <tuple>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quillmere::agent {

// Both sides on one strand, as the runtime's races do: its workers are many, and neither side
// may run beside the other's resumption. Each side only waits for blocking jobs.
template <class A, class B>
boost::asio::awaitable<std::tuple<A, B>> side_by_side(boost::asio::awaitable<A> a,
                                                      boost::asio::awaitable<B> b) {
    namespace asio = boost::asio;
    using namespace asio::experimental::awaitable_operators;
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await (asio::co_spawn(strand, std::move(a), asio::use_awaitable) &&
                        asio::co_spawn(strand, std::move(b), asio::use_awaitable));
}

}  // namespace quillmere::agent
