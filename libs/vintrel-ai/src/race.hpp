// The first-of-two race the account client waits with, and a fair coin for its ties.
#pragma once

#include <sys/random.h>

#include "tl-runtime/race.hpp"

namespace vintrel {

using namespace boost::asio::experimental::awaitable_operators;
using tl::runtime::first_of;

// A fair coin, so that a race has no fixed order when both sides are ready at once.
inline bool coin() {
    unsigned char b = 0;
    return ::getrandom(&b, 1, 0) == 1 && (b & 1);
}

}  // namespace vintrel
