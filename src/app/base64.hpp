// Base64 as the application's hosts use it: the shared core's coder.
#pragma once

#include "tl-base/base64.hpp"

namespace quillmere::app {

using tl::base64_decode;
using tl::base64_encode;

}  // namespace quillmere::app
