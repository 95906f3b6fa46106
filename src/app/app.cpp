/*
 * Hands out a held notice once, emptying its slot under one lock.
 */
#include "app/app.hpp"

namespace quillmere::app {

std::optional<std::string> Notice::take() {
    auto held = text.lock();
    return std::exchange(*held, std::nullopt);
}

}  // namespace quillmere::app
